#pragma once

#include "library/base/qel-lockediteration.h"
#include "library/base/qel-map.h"
#include "library/base/qel-mapiterator.h"
#include "library/base/qel-mapiteratorguard.h"
#include "library/base/qel-onlypointer.h"

// Facade that keeps the map's monitor locked for its whole life. Other
// threads that lock the map wait until the facade is gone.
template <class K, class V, class H>
class QEL_LockedMapIterator : public QEL_MapIterator<K, V, H> {
public:
    QEL_LockedMapIterator() = default;

    QEL_LockedMapIterator(const QEL_Map<K, V, H>& map, bool toStart)
    {
        qel_locked::lockAndStart(mpGuard, map, this->mpIterator, toStart);
    }

    QEL_LockedMapIterator(QEL_LockedMapIterator&& other) noexcept = default;

    // The map is unlocked before the inner iterator is deleted.
    ~QEL_LockedMapIterator() override { mpGuard = nullptr; }

private:
    QEL_OnlyPointer<QEL_MapIteratorGuard<K, V, H>> mpGuard;
};
