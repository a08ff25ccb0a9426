#pragma once

#include <cstdint>

#include "library/base/qel-onlypointer.h"

// The interface of every collection iterator, and the plain facade.
//
// A container hands out its own inner iterator (createIterator) in a
// QEL_OnlyPointer; callers hold a facade that owns the inner iterator and
// forwards every call to it. Inner iterators derive from this class too and
// override every operation; for them mpIterator stays empty and
// mExpectedModCount is the snapshot of the container's modification counter
// that makes them fail fast.
//
// A default-constructed facade holds no inner iterator: every forwarded call
// raises QEL_NullPointerException VQM9203E from the owning pointer.
//
// Threading: an iterator is used by one thread at a time. The plain facade
// locks nothing; see QEL_LockedCollectionIterator for one that does.
template <class T>
class QEL_CollectionIterator {
public:
    QEL_CollectionIterator() : mpIterator(), mExpectedModCount(0) {}
    // Facades are handed on by construction in place or by transfer, never
    // copied: they own their inner iterator.
    QEL_CollectionIterator(QEL_CollectionIterator&& other) noexcept = default;
    QEL_CollectionIterator(const QEL_CollectionIterator&) = delete;
    QEL_CollectionIterator& operator=(const QEL_CollectionIterator&) = delete;
    virtual ~QEL_CollectionIterator() = default;

    // A copy of the current element.
    virtual T current() const { return inner().current(); }
    // The current element inside the container.
    virtual T& current() { return mpIterator->current(); }
    // True when the iterator now stands on an element.
    virtual bool next() { return mpIterator->next(); }
    // Goes through this object's own next, so a facade subclass that changes
    // next changes advance too.
    virtual bool advance() { return next(); }
    virtual bool previous() { return mpIterator->previous(); }
    // Removes the current element from the container.
    virtual void remove() { mpIterator->remove(); }
    // true: before the first element; false: after the last.
    virtual void reset(bool toStart) { mpIterator->reset(toStart); }
    // False once the container's counter no longer matches the snapshot.
    virtual bool isValid() const { return inner().isValid(); }

protected:
    const QEL_CollectionIterator& inner() const { return *mpIterator; }

    QEL_OnlyPointer<QEL_CollectionIterator> mpIterator;  // empty in an inner iterator
    int32_t mExpectedModCount;                           // used by inner iterators only
};
