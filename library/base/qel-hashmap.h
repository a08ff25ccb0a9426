#pragma once

#include <cstdint>

#include "library/base/qel-hashcontainer.h"
#include "library/base/qel-map.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"

// Hash container that keeps every pair it is given, several per key if so
// put: get and getPair answer the first pair stored under a key, remove(key)
// removes that one, removeAllOf every one. The bucket count is fixed at
// construction (47 for most maps of the system).
template <class K, class V, class H>
class QEL_HashMap : public QEL_HashContainer<K, V, H, false> {
    using Base = QEL_HashContainer<K, V, H, false>;

public:
    using HashMapIterator = typename Base::Iterator;

    explicit QEL_HashMap(int32_t bucketCount) : Base(bucketCount) {}
    QEL_HashMap(const QEL_Map<K, V, H>& other, int32_t bucketCount) : Base(other, bucketCount) {}
    QEL_HashMap(const QEL_HashMap& other) : Base(other) {}
    QEL_HashMap& operator=(const QEL_HashMap& other)
    {
        this->assign(other);
        return *this;
    }
};

extern template class QEL_HashContainer<QEL_WString, QEL_WString, QEL_ValHash<QEL_WString>, false>;
extern template class QEL_HashMap<QEL_WString, QEL_WString, QEL_ValHash<QEL_WString>>;
