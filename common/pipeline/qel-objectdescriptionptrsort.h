#pragma once

#include <cstdint>

#include "common/storage/qel-object-description.h"
#include "library/base/qel-sortedarraylist.h"
#include "library/base/qel-valcompare.h"

// Orders lists of stored object descriptions by a key made of the low bytes
// of their texts, three ways picked by the selector:
// 0  the description descending (it starts with the backup id, so the newest
//    backup comes first);
// 1  its first 16 characters (the backup id) descending, then the file name
//    ascending;
// 2  the file name ascending, then the description descending.
// A descending byte b is 255 - b. A character whose low byte is 0 ends a
// description's part of the key, and in selector 1 a file name's too; in
// selector 2 the file name's bytes all count and a 0 follows them, so "A"
// and its descriptions come before "AB". A description shorter than 16
// characters ends selector 1's key before the file name. Keys compare byte
// by byte; a key that ends sorts before every key that continues it.
//
// Descriptions of one key are ordered as the radix sort that once sorted
// these lists left them, which callers rely on: kept in their order of
// addition when the key has an odd number of bytes, reversed when it has an
// even number.
//
// The list compares its elements by address: a description has no value
// equality of its own.
//
// Threading: none of its own; the list sorts while its caller holds it.
class QEL_ObjectDescriptionPtrSort
    : public QEL_SortedArrayList<QEL_Object_Description*, QEL_ValCompare<QEL_Object_Description*>>::SortAlgorithm {
public:
    using List = QEL_SortedArrayList<QEL_Object_Description*, QEL_ValCompare<QEL_Object_Description*>>;

    static constexpr int32_t BACKUP_DESCRIPTION_NEW_FIRST = 0;
    static constexpr int32_t BACKUP_DESCRIPTION_NEW_FIRST_FILENAME_ASC = 1;
    static constexpr int32_t FILENAME_ASC_BACKUP_DESCRIPTION_NEW_FIRST = 2;

    explicit QEL_ObjectDescriptionPtrSort(int32_t selector) : mSelector(selector) {}

    // Reads each entry of the index once and writes each once, after every
    // key is ordered: a failure (out of memory) leaves the index as it was.
    // Any selector but 0, 1 and 2 raises QEL_IllegalParameterException and
    // leaves the list as it was.
    void sort(List::Position begin) override;

private:
    int32_t mSelector;
};
