#pragma once

#include "library/base/qel-collection.h"
#include "library/base/qel-collectioniterator.h"
#include "library/base/qel-collectioniteratorguard.h"
#include "library/base/qel-lockediteration.h"
#include "library/base/qel-onlypointer.h"

// Facade that keeps the collection's monitor locked for its whole life, so
// that a walk of a shared collection sees no other thread's changes. Other
// threads that lock the collection wait until the facade is gone.
template <class T>
class QEL_LockedCollectionIterator : public QEL_CollectionIterator<T> {
public:
    QEL_LockedCollectionIterator() = default;

    QEL_LockedCollectionIterator(const QEL_Collection<T>& collection, bool toStart)
    {
        qel_locked::lockAndStart(mpGuard, collection, this->mpIterator, toStart);
    }

    QEL_LockedCollectionIterator(QEL_LockedCollectionIterator&& other) noexcept = default;

    // The collection is unlocked before the inner iterator is deleted.
    ~QEL_LockedCollectionIterator() override { mpGuard = nullptr; }

private:
    QEL_OnlyPointer<QEL_CollectionIteratorGuard<T>> mpGuard;
};
