#pragma once

#include <cstdint>

#include "library/base/qel-allocator.h"
#include "library/base/qel-collectioniterator.h"
#include "library/base/qel-element.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-monitor.h"

template <class T>
class QEL_UnsafeCollectionIterator;

// The interface of every sequence container: positional access, search,
// insertion and removal, bulk copy and comparison, and the container's own
// iterator. Lists (QEL_ListBase) and vectors (QEL_VectorBase) implement it.
//
// Every collection keeps its element slots in a node pool of its own and
// counts changes in mModCount, which its iterators compare to fail fast. What
// counts as a change is the container's business: lists count removals only,
// vectors every change.
//
// Threading: a collection is a QEL_Monitor but takes no lock in its own
// operations. Code that shares one between threads holds its monitor with a
// QEL_CollectionIteratorGuard or walks it with a QEL_LockedCollectionIterator.
// assign, containsAll and equals walk the other collection unlocked; the
// caller holds whatever locks are needed.
template <class T>
class QEL_Collection : public QEL_Monitor {
public:
    using Slot = QEL_Element<T>;

    QEL_Collection() : QEL_Monitor(), mAllocator(), mModCount(0) {}
    // A copy is a new container with a pool and a lock of its own; the
    // derived class copies the elements.
    QEL_Collection(const QEL_Collection&) : QEL_Monitor(), mAllocator(), mModCount(0) {}
    QEL_Collection& operator=(const QEL_Collection& other)
    {
        assign(other);
        return *this;
    }
    ~QEL_Collection() override = default;

    virtual void append(const T& value) = 0;
    virtual const T& get(int32_t index) const = 0;
    virtual T& get(int32_t index) = 0;

    // Replaces the contents by copies of the other's elements, in its
    // iteration order, each put in with append. When copying fails the
    // collection is left empty and the failure passes on. Assigning a
    // collection to itself leaves it as it is.
    virtual void assign(const QEL_Collection& other)
    {
        if (&other == this) {
            return;
        }
        clear();
        mAllocator.reserve(other.size());
        try {
            QEL_UnsafeCollectionIterator<T> iterator(other, true);
            while (iterator.next()) {
                append(iterator.current());
            }
        } catch (...) {
            clear();
            throw;
        }
    }

    virtual int32_t size() const = 0;
    virtual void clear() = 0;
    virtual bool contains(const T& value) const { return indexOf(value) != -1; }

    // Every element of the other collection is contained here; repetitions
    // and order do not matter.
    virtual bool containsAll(const QEL_Collection& other) const
    {
        QEL_UnsafeCollectionIterator<T> iterator(other, true);
        while (iterator.next()) {
            if (!contains(iterator.current())) {
                return false;
            }
        }
        return true;
    }

    // Each side contains every element of the other; sizes, order and
    // repetitions are not compared.
    virtual bool equals(const QEL_Collection& other) const { return containsAll(other) && other.containsAll(*this); }

    virtual const T& getFirst() const = 0;
    virtual T& getFirst() = 0;
    // Position of the first equal element, -1 when there is none.
    virtual int32_t indexOf(const T& value) const = 0;
    virtual bool add(const T& value)
    {
        append(value);
        return true;
    }
    virtual void insert(int32_t index, const T& value) = 0;
    virtual bool isEmpty() const { return size() == 0; }
    virtual const T& getLast() const = 0;
    virtual T& getLast() = 0;
    // True when an element was removed.
    virtual bool remove(const T& value) = 0;
    virtual void removeAll() { clear(); }
    virtual T removeAt(int32_t index) = 0;

    // A new inner iterator before the first element. A class without one
    // answers an empty pointer, on which every facade raises VQM9203E.
    // Walking is no change, so a read-only collection hands out iterators
    // too; changing an element or removing through one is the caller's
    // decision.
    virtual QEL_OnlyPointer<QEL_CollectionIterator<T>> createIterator() const { return {}; }

protected:
    // mutable: positional reads construct lazily made values on first touch.
    mutable QEL_Allocator<Slot> mAllocator;
    int32_t mModCount;
};

#include "library/base/qel-unsafecollectioniterator.h"
