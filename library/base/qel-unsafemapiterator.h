#pragma once

#include "library/base/qel-map.h"
#include "library/base/qel-mapiterator.h"

// Facade that walks a map without locking it; for maps that are not shared,
// or inside a guard the caller holds.
template <class K, class V, class H>
class QEL_UnsafeMapIterator : public QEL_MapIterator<K, V, H> {
public:
    QEL_UnsafeMapIterator() = default;

    // A map whose createIterator answers nothing raises VQM9203E here.
    QEL_UnsafeMapIterator(const QEL_Map<K, V, H>& map, bool toStart)
    {
        this->mpIterator = map.createIterator();
        this->mpIterator->reset(toStart);
    }

    QEL_UnsafeMapIterator(QEL_UnsafeMapIterator&& other) noexcept = default;
};
