#pragma once

#include <cstdint>
#include <type_traits>

#include "library/base/qel-basictypehash.h"
#include "library/communication/qel-serializable.h"

// Hash policy that hashes a key through its base B: QEL_Serializable for
// serialisable keys (the hash of their serialised text, or what a key class
// gives instead), QEL_BasicTypeHash for plain numbers, which are their own
// hash.
template <class K, class B>
class QEL_ConstHashFunction {
public:
    static uint32_t hash(const K& key)
    {
        if constexpr (std::is_same_v<B, QEL_BasicTypeHash>) {
            return static_cast<uint32_t>(key);
        } else {
            static_assert(std::is_base_of_v<QEL_Serializable, B>, "hashed through a serialisable base");
            return serializableHash(static_cast<const B&>(key));
        }
    }
};
