#pragma once

#include <cstdint>

#include "common/storage/qel-object-description.h"
#include "library/base/qel-iteratorblocksort.h"
#include "library/base/qel-sortedarraylist.h"
#include "library/base/qel-valcompare.h"

// Orders lists of stored object descriptions by radix over the low bytes of
// their texts, three ways picked by the selector:
// 0  the description descending (it starts with the backup id, so the newest
//    backup comes first);
// 1  its first 16 characters (the backup id) descending, then the file name
//    ascending;
// 2  the file name ascending, then the description descending.
// At every depth a text that has ended comes first, so a prefix sorts first.
//
// The list compares its elements by address: a description has no value
// equality of its own.
//
// Threading: none of its own; the list sorts while its caller holds it.
class QEL_ObjectDescriptionPtrSort
    : public QEL_SortedArrayList<QEL_Object_Description*, QEL_ValCompare<QEL_Object_Description*>>::SortAlgorithm {
public:
    using List = QEL_SortedArrayList<QEL_Object_Description*, QEL_ValCompare<QEL_Object_Description*>>;

    class Iterator_BackupDescriptionNewFirst : public List::Position {
    public:
        Iterator_BackupDescriptionNewFirst(const List::Position& position) : List::Position(position) {}
        int32_t digit(uint64_t depth) const;
    };

    class Iterator_BackupDescriptionNewFirst_FilenameAsc : public List::Position {
    public:
        Iterator_BackupDescriptionNewFirst_FilenameAsc(const List::Position& position) : List::Position(position) {}
        int32_t digit(uint64_t depth) const;
    };

    class Iterator_FilenameAsc_BackupDescriptionNewFirst : public List::Position {
    public:
        Iterator_FilenameAsc_BackupDescriptionNewFirst(const List::Position& position) : List::Position(position) {}
        int32_t digit(uint64_t depth) const;
    };

    static constexpr int32_t BACKUP_DESCRIPTION_NEW_FIRST = 0;
    static constexpr int32_t BACKUP_DESCRIPTION_NEW_FIRST_FILENAME_ASC = 1;
    static constexpr int32_t FILENAME_ASC_BACKUP_DESCRIPTION_NEW_FIRST = 2;

    explicit QEL_ObjectDescriptionPtrSort(int32_t selector) : mSelector(selector) {}

    // Any selector but 0, 1 and 2 raises QEL_IllegalParameterException and
    // leaves the list as it was.
    void sort(List::Position begin) override;

private:
    QEL_IteratorBlockSort<List, Iterator_BackupDescriptionNewFirst> mNewFirst;
    QEL_IteratorBlockSort<List, Iterator_BackupDescriptionNewFirst_FilenameAsc> mNewFirstFilenameAsc;
    QEL_IteratorBlockSort<List, Iterator_FilenameAsc_BackupDescriptionNewFirst> mFilenameAscNewFirst;
    int32_t mSelector;
};
