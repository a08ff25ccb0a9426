#pragma once

#include <cstdint>

// Hash policy: the key's own hash. Strings and counted pointers have hash;
// serialisable keys answer through their virtual hashCode.
template <class K>
class QEL_ValHash {
public:
    static uint32_t hash(const K& key)
    {
        if constexpr (requires { key.hash(); }) {
            return static_cast<uint32_t>(key.hash());
        } else {
            return static_cast<uint32_t>(key.hashCode());
        }
    }
};
