#pragma once

#include <cstdint>

#include "library/base/qel-valhash.h"

// Hash policy of containers keyed by pointers to K: the hash of the K pointed
// to, so that equal objects at different addresses meet. A null key hashes
// to 0.
template <class K>
class QEL_PtrHash {
public:
    static uint32_t hash(const K* key) { return key == nullptr ? 0 : QEL_ValHash<K>::hash(*key); }
};
