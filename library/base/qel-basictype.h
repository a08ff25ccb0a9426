#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// A plain value (a pointer, a 32-bit number or a small 32-bit value class)
// with a virtual equality and hash, so that it can be a container's element or
// value and the hash policy of containers keyed by such values.
//
// Threading: none; a value.
template <class T>
class QEL_BasicType {
public:
    // Starts from T's zero value.
    QEL_BasicType() : mValue() {}
    QEL_BasicType(const T& value) : mValue(value) {}
    virtual ~QEL_BasicType() = default;
    QEL_BasicType(const QEL_BasicType&) = default;
    QEL_BasicType& operator=(const QEL_BasicType&) = default;

    // At the full width of T.
    virtual bool equals(const QEL_BasicType& other) const { return mValue == other.mValue; }

    // The low 32 bits of the value.
    virtual uint32_t hash() const { return lowBits(mValue); }

    // The hash-policy form: the key wrapped and asked for its hash.
    static uint32_t hash(const T& key) { return QEL_BasicType(key).hash(); }

    bool operator==(const QEL_BasicType& other) const { return equals(other); }

    T mValue;

private:
    static uint32_t lowBits(const T& value)
    {
        if constexpr (std::is_pointer_v<T>) {
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            return static_cast<uint32_t>(static_cast<uint64_t>(value));
        } else {
            static_assert(std::is_trivially_copyable_v<T> && sizeof(T) == sizeof(uint32_t),
                          "a value class wrapped here is a plain 32-bit value");
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            return bits;
        }
    }
};
