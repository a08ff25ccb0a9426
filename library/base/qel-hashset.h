#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-hashcontainer.h"
#include "library/base/qel-map.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"

// Hash container that keeps at most one pair per key: storing under a present
// key replaces the stored pair in place, where it stands in its bucket. The
// bucket count is fixed at construction (47 for most maps of the system).
template <class K, class V, class H>
class QEL_HashSet : public QEL_HashContainer<K, V, H, true> {
    using Base = QEL_HashContainer<K, V, H, true>;

public:
    using HashSetIterator = typename Base::Iterator;

    explicit QEL_HashSet(int32_t bucketCount) : Base(bucketCount) {}
    QEL_HashSet(const QEL_Map<K, V, H>& other, int32_t bucketCount) : Base(other, bucketCount) {}
    QEL_HashSet(const QEL_HashSet& other) : Base(other) {}
    QEL_HashSet& operator=(const QEL_HashSet& other)
    {
        this->assign(other);
        return *this;
    }
};

extern template class QEL_HashContainer<QEL_CString, QEL_CString, QEL_ValHash<QEL_CString>, true>;
extern template class QEL_HashContainer<QEL_WString, uint32_t, QEL_ValHash<QEL_WString>, true>;
extern template class QEL_HashSet<QEL_CString, QEL_CString, QEL_ValHash<QEL_CString>>;
extern template class QEL_HashSet<QEL_WString, uint32_t, QEL_ValHash<QEL_WString>>;
