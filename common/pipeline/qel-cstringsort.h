#pragma once

#include <cstdint>

#include "common/pipeline/qel-simplesessionfactory.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-iteratorblocksort.h"
#include "library/base/qel-sortedarraylist.h"
#include "library/base/qel-valcompare.h"

// Orders lists of meta-information stubs by their description, ascending
// byte by byte as unsigned values; a description that is a prefix of another
// comes first.
//
// Threading: none of its own; the list sorts while its caller holds it.
class QEL_CStringSort
    : public QEL_SortedArrayList<QEL_SimpleSessionFactory::MetaInfoKey, QEL_ValCompare<QEL_CString>>::SortAlgorithm {
public:
    using List = QEL_SortedArrayList<QEL_SimpleSessionFactory::MetaInfoKey, QEL_ValCompare<QEL_CString>>;

    // Byte d of the description, 1 to 255; its terminating 0 ends the key.
    class Iterator : public List::Position {
    public:
        Iterator(const List::Position& position) : List::Position(position) {}
        int32_t digit(uint64_t depth) const;
    };

    void sort(List::Position begin) override { mSort.sort(begin); }

private:
    QEL_IteratorBlockSort<List, Iterator> mSort;
};
