#pragma once

#include <new>

#include "library/base/qel-collection.h"
#include "library/base/qel-collectioniterator.h"
#include "library/base/qel-collectioniteratorguard.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"

// Facade that keeps the collection's monitor locked for its whole life, so
// that a walk of a shared collection sees no other thread's changes. Other
// threads that lock the collection wait until the facade is gone.
template <class T>
class QEL_LockedCollectionIterator : public QEL_CollectionIterator<T> {
public:
    QEL_LockedCollectionIterator() = default;

    // When a step after locking throws (no inner iterator, say), the guard
    // goes again, so the collection is not left locked.
    QEL_LockedCollectionIterator(const QEL_Collection<T>& collection, bool toStart)
    {
        mpGuard = new (std::nothrow) QEL_CollectionIteratorGuard<T>(collection);
        if (mpGuard.get() == nullptr) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        try {
            this->mpIterator = mpGuard->createIterator();
            this->mpIterator->reset(toStart);
        } catch (...) {
            mpGuard = nullptr;
            throw;
        }
    }

    QEL_LockedCollectionIterator(QEL_LockedCollectionIterator&& other) noexcept = default;

    // The collection is unlocked before the inner iterator is deleted.
    ~QEL_LockedCollectionIterator() override { mpGuard = nullptr; }

private:
    QEL_OnlyPointer<QEL_CollectionIteratorGuard<T>> mpGuard;
};
