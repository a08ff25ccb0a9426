#pragma once

#include <cstdint>

#include "library/base/qel-basictype.h"
#include "library/base/qel-collection.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-listbase.h"
#include "library/base/qel-vector.h"

// A linked list with a position index: a vector of node pointers rebuilt
// lazily, when get finds the list changed since the last rebuild, so that
// positional access after the first rebuild is one vector lookup. Every other
// operation is the linked list's and works on the linked order.
//
// The list's mModified flag is the mark that the index is out of date; every
// linking or unlinking sets it, get clears it after rebuilding. The index
// vector is a collection of its own whose monitor the list never uses.
//
// Threading: no operation locks, not even get, which may rebuild (and in a
// sorted list sort) the index; two threads that read one array list by
// position hold its monitor like writers do.
template <class T, class E>
class QEL_ArrayListBase : public QEL_ListBase<T, E> {
public:
    using Slot = QEL_Element<T>;
    using IndexEntry = QEL_BasicType<Slot*>;
    using Index = QEL_Vector<IndexEntry>;

    QEL_ArrayListBase() : QEL_ListBase<T, E>(), mIndex(0, 5) {}
    // The index is out of date afterwards unless the collection was empty.
    QEL_ArrayListBase(const QEL_Collection<T>& other) : QEL_ListBase<T, E>(other), mIndex(0, 5) {}
    QEL_ArrayListBase(const QEL_ArrayListBase& other) : QEL_ListBase<T, E>(other), mIndex(0, 5) {}
    QEL_ArrayListBase& operator=(const QEL_ArrayListBase& other)
    {
        this->assign(other);
        return *this;
    }
    ~QEL_ArrayListBase() override = default;

    // Reading by position brings the index up to date first; the index is
    // the list's cache, so a read-only list rebuilds it too.
    const T& get(int32_t index) const override { return self().entryValue(index, __LINE__); }
    T& get(int32_t index) override { return entryValue(index, __LINE__); }

    // Rebuilds the index from the linked order when the list changed; the
    // flag is left for the caller to clear.
    virtual void rebuildIndex()
    {
        if (!this->mModified) {
            return;
        }
        const int32_t n = this->size();
        mIndex.setSize(n);
        if (n == 0) {
            return;
        }
        Slot* pNode = this->mpFirst;
        for (int32_t k = 0; k < n; ++k, pNode = pNode->mpNext) {
            mIndex.get(k) = IndexEntry(pNode);
        }
    }

    // The element a node of the index designates, constructed first when its
    // slot holds no value.
    static T& elementOf(const IndexEntry& entry) { return QEL_ListBase<T, E>::valueOf(entry.mValue); }

protected:
    QEL_ArrayListBase& self() const { return const_cast<QEL_ArrayListBase&>(*this); }

    T& entryValue(int32_t index, int32_t line)
    {
        if (index < 0 || index >= this->mSize) {
            raiseIllegalAccess(__FILE__, line);
        }
        if (this->mModified) {
            rebuildIndex();
        }
        this->mModified = false;
        return elementOf(mIndex.get(index));
    }

    Index mIndex;  // entry i holds the node of element i while mModified is clear
};
