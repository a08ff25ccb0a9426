#pragma once

#include <cstdint>

#include "library/base/qel-onlypointer.h"

template <class K, class V, class H>
class QEL_MapIteratorGuard;

// The interface of every map iterator, and the facade that walks a map the
// caller has locked with a QEL_MapIteratorGuard.
//
// As with collections, a map hands out its inner iterator (createIterator) in
// a QEL_OnlyPointer and the facade forwards every call to it; for an inner
// iterator mpIterator stays empty and mExpectedModCount is its snapshot of
// the map's modification counter. A default-constructed facade raises
// QEL_NullPointerException VQM9203E on every forwarded call.
//
// Threading: an iterator is used by one thread at a time; this facade locks
// nothing itself.
template <class K, class V, class H>
class QEL_MapIterator {
public:
    QEL_MapIterator() : mExpectedModCount(0), mpIterator() {}

    // The caller holds the guard for the whole walk.
    QEL_MapIterator(const QEL_MapIteratorGuard<K, V, H>& guard, bool toStart) : QEL_MapIterator()
    {
        mpIterator = guard.createIterator();
        mpIterator->reset(toStart);
    }

    QEL_MapIterator(QEL_MapIterator&& other) noexcept = default;
    QEL_MapIterator(const QEL_MapIterator&) = delete;
    QEL_MapIterator& operator=(const QEL_MapIterator&) = delete;
    virtual ~QEL_MapIterator() = default;

    // A copy of the current pair's value.
    virtual V current() const { return inner().current(); }
    // The current pair's value inside the map.
    virtual V& current() { return mpIterator->current(); }
    virtual K currentKey() const { return inner().currentKey(); }
    virtual bool next() { return mpIterator->next(); }
    // Goes through this object's own next.
    virtual bool advance() { return next(); }
    virtual bool previous() { return mpIterator->previous(); }
    // Removes the current pair from the map.
    virtual void remove() { mpIterator->remove(); }
    // Restarts the walk on the pairs stored under one key.
    virtual void resetToKey(const K& key, bool toStart) { mpIterator->resetToKey(key, toStart); }
    virtual void reset(bool toStart) { mpIterator->reset(toStart); }
    virtual bool isValid() const { return inner().isValid(); }

protected:
    const QEL_MapIterator& inner() const { return *mpIterator; }

    int32_t mExpectedModCount;                    // used by inner iterators only
    QEL_OnlyPointer<QEL_MapIterator> mpIterator;  // empty in an inner iterator
};

#include "library/base/qel-mapiteratorguard.h"
