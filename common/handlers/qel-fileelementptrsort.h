#pragma once

#include <cstdint>

#include "common/handlers/fileelement.h"
#include "library/base/qel-iteratorblocksort.h"
#include "library/base/qel-sortedarraylist.h"
#include "library/base/qel-valcompare.h"

// Orders lists of requested files by their backup ids, ascending by the low
// bytes of the characters, a shorter id first.
//
// Threading: none of its own; the list sorts while its caller holds it.
class QEL_FileElementPtrSort : public QEL_SortedArrayList<FileElement*, QEL_ValCompare<FileElement*>>::SortAlgorithm {
public:
    using List = QEL_SortedArrayList<FileElement*, QEL_ValCompare<FileElement*>>;

    class Iterator_BackupIdAsc : public List::Position {
    public:
        Iterator_BackupIdAsc(const List::Position& position) : List::Position(position) {}
        int32_t digit(uint64_t depth) const;
    };

    void sort(List::Position begin) override { mSort.sort(begin); }

private:
    QEL_IteratorBlockSort<List, Iterator_BackupIdAsc> mSort;
};
