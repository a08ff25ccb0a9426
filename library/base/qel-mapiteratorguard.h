#pragma once

#include "library/base/qel-mapiterator.h"
#include "library/base/qel-onlypointer.h"

template <class K, class V, class H>
class QEL_Map;

// Scope lock on a map's monitor, which also makes iterators for the map it
// holds. Lock order: a map's monitor before any of its buckets' monitors.
//
// Threading: used by the thread that made it; the monitor is held from the
// constructor to the destructor.
template <class K, class V, class H>
class QEL_MapIteratorGuard {
public:
    // Locking is no change of the map's contents, so a read-only map can be
    // locked as well.
    explicit QEL_MapIteratorGuard(const QEL_Map<K, V, H>& map) : mpMap(&const_cast<QEL_Map<K, V, H>&>(map))
    {
        mpMap->lock();
    }

    virtual ~QEL_MapIteratorGuard() { mpMap->unlock(); }

    QEL_MapIteratorGuard(const QEL_MapIteratorGuard&) = delete;
    QEL_MapIteratorGuard& operator=(const QEL_MapIteratorGuard&) = delete;

    QEL_OnlyPointer<QEL_MapIterator<K, V, H>> createIterator() const { return mpMap->createIterator(); }

private:
    QEL_Map<K, V, H>* mpMap;  // not owned; must outlive the guard
};

#include "library/base/qel-map.h"
