#pragma once

#include "library/base/qel-collection.h"
#include "library/base/qel-collectioniterator.h"
#include "library/base/qel-onlypointer.h"

// Scope lock on a collection's monitor, which also makes iterators for the
// collection it holds. The monitor is recursive, so one thread may hold
// several guards and locked iterators on one collection.
//
// Threading: the guard is used by the thread that made it; the monitor is held
// from the constructor to the destructor.
template <class T>
class QEL_CollectionIteratorGuard {
public:
    // Locking is no change of the collection's contents, so a read-only
    // collection can be locked as well.
    explicit QEL_CollectionIteratorGuard(const QEL_Collection<T>& collection)
        : mpCollection(&const_cast<QEL_Collection<T>&>(collection))
    {
        mpCollection->lock();
    }

    virtual ~QEL_CollectionIteratorGuard() { mpCollection->unlock(); }

    QEL_CollectionIteratorGuard(const QEL_CollectionIteratorGuard&) = delete;
    QEL_CollectionIteratorGuard& operator=(const QEL_CollectionIteratorGuard&) = delete;

    QEL_OnlyPointer<QEL_CollectionIterator<T>> createIterator() const { return mpCollection->createIterator(); }

private:
    QEL_Collection<T>* mpCollection;  // not owned; must outlive the guard
};
