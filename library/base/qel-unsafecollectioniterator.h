#pragma once

#include "library/base/qel-collection.h"
#include "library/base/qel-collectioniterator.h"

// Facade that walks a collection without locking it. It is fine where the
// collection is not shared, or where the caller holds the collection's
// monitor (a QEL_CollectionIteratorGuard) around the whole walk.
//
// The fail-fast check of the inner iterator is no synchronisation: an unsafe
// iterator running while another thread changes the collection is wrong even
// when it does not fail.
template <class T>
class QEL_UnsafeCollectionIterator : public QEL_CollectionIterator<T> {
public:
    QEL_UnsafeCollectionIterator() = default;

    // A collection whose createIterator answers nothing raises VQM9203E here.
    QEL_UnsafeCollectionIterator(const QEL_Collection<T>& collection, bool toStart)
    {
        this->mpIterator = collection.createIterator();
        this->mpIterator->reset(toStart);
    }

    QEL_UnsafeCollectionIterator(QEL_UnsafeCollectionIterator&& other) noexcept = default;
};
