#pragma once

#include <cstdint>

#include "library/base/qel-arraylistbase.h"
#include "library/base/qel-collection.h"
#include "library/base/qel-collectioniterator.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

// An array list whose index is ordered by an exchangeable sort algorithm
// whenever it is rebuilt, and whose nodes are re-linked in index order
// whenever an iterator is made, so that positional access and iteration both
// see the sorted order. Nothing is sorted while elements are added: the sort
// runs at the first positional access or iteration after a change.
//
// Between a change and the next createIterator the linked order (getFirst,
// getLast, indexOf, remove, insert) is still the order of addition, while get
// already answers in sorted order.
//
// C is the comparison policy, used as the equality policy; the order comes
// from the sort algorithm alone. Without an algorithm the list behaves as an
// array list.
//
// Threading: as QEL_ArrayListBase; the sort runs while the caller holds the
// list.
template <class T, class C>
class QEL_SortedArrayList : public QEL_ArrayListBase<T, C> {
    using Base = QEL_ArrayListBase<T, C>;

public:
    using IndexEntry = typename Base::IndexEntry;

    // A place in the index that a sort algorithm is handed: the index seen as
    // a collection of entries, and a position in it. The sorters' iterators
    // derive from it and add the digit of the element at the position.
    class Position {
    public:
        Position(QEL_Collection<IndexEntry>* pIndex, int64_t position) : mpIndex(pIndex), mPosition(position) {}

        // The element designated by the entry at the position, constructed
        // first when its slot holds no value.
        T& element() const { return Base::elementOf(mpIndex->get(static_cast<int32_t>(mPosition))); }

        QEL_Collection<IndexEntry>* mpIndex;  // not owned; its size is the end of the range
        int64_t mPosition;
    };

    // Orders the index entries from the position to the index's end in
    // place; it never adds or removes entries.
    class SortAlgorithm {
    public:
        virtual void sort(Position begin) = 0;
        virtual ~SortAlgorithm() = default;
    };

    QEL_SortedArrayList() = default;
    QEL_SortedArrayList(const QEL_Collection<T>& other) : Base(other) {}
    QEL_SortedArrayList(const QEL_SortedArrayList& other) : Base(other) {}
    QEL_SortedArrayList& operator=(const QEL_SortedArrayList& other)
    {
        this->assign(other);
        return *this;
    }
    ~QEL_SortedArrayList() override = default;

    // Takes the algorithm over; the one held before is deleted. The list is
    // marked out of date first, so even a refused (empty) algorithm leaves the
    // next get rebuilding the index.
    void setSortAlgorithm(QEL_OnlyPointer<SortAlgorithm> algorithm)
    {
        this->mModified = true;
        if (algorithm.get() == nullptr) {
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        mpSortAlgorithm = algorithm;
    }

    void rebuildIndex() override
    {
        if (this->mModified) {
            Base::rebuildIndex();
            sort();
        }
    }

    void sort()
    {
        if (mpSortAlgorithm.get() == nullptr) {
            return;
        }
        QEL_TRACE(APPLICATION_MIN, "sorting list");
        mpSortAlgorithm->sort(Position(&this->mIndex, 0));
    }

    // Sorts when the list changed and re-links the nodes in index order, so
    // the iterator walks the sorted order. That order is the list's own
    // bookkeeping, kept up to date for a read-only list too.
    QEL_OnlyPointer<QEL_CollectionIterator<T>> createIterator() const override
    {
        QEL_SortedArrayList& list = static_cast<QEL_SortedArrayList&>(this->self());
        list.rebuildIndex();
        list.relinkFromIndex();
        list.mModified = false;
        return Base::createIterator();
    }

    // Removes by value: of elements that compare equal, the first one in
    // linked order goes, which need not be the one at the index.
    T removeAt(int32_t index) override
    {
        T removed(this->get(index));
        this->remove(removed);
        return removed;
    }

    void relinkFromIndex()
    {
        const int32_t n = this->mSize;
        if (n == 0) {
            this->mpFirst = this->mpHead;
            this->mpLast = this->mpHead;
            this->mpHead->mpNext = nullptr;
            return;
        }
        auto* pPrevious = this->mpHead;
        for (int32_t k = 0; k < n; ++k) {
            auto* pNode = this->mIndex.get(k).mValue;
            pPrevious->mpNext = pNode;
            pNode->mpPrevious = pPrevious;
            pPrevious = pNode;
        }
        pPrevious->mpNext = nullptr;
        this->mpFirst = this->mIndex.get(0).mValue;
        this->mpLast = this->mIndex.get(n - 1).mValue;
    }

private:
    QEL_OnlyPointer<SortAlgorithm> mpSortAlgorithm;  // owned; empty until set
};
