#pragma once

#include <cstdint>
#include <new>
#include <utility>

// One slot of a collection's node pool: two links and room for one value,
// which is constructed in place only on demand. mpNext links the pool's free
// list while the slot is free and a linked list's forward chain while it is in
// use; mpPrevious is a linked list's backward link.
//
// Construction touches neither the links nor the value storage: a slot is a
// piece of pool memory until somebody puts a value into it.
//
// Threading: none; slots belong to one collection's pool.
template <class V>
class QEL_Element {
public:
    QEL_Element() noexcept : mConstructed(0) {}
    ~QEL_Element() { destroyValue(); }
    QEL_Element(const QEL_Element&) = delete;
    QEL_Element& operator=(const QEL_Element&) = delete;

    bool isConstructed() const noexcept { return mConstructed == 1; }

    template <class... Args>
    V& constructValue(Args&&... args)
    {
        ::new (static_cast<void*>(mValue)) V(std::forward<Args>(args)...);
        mConstructed = 1;
        return getValue();
    }

    void destroyValue()
    {
        if (mConstructed == 1) {
            mConstructed = 0;
            getValue().~V();
        }
    }

    V& getValue() noexcept { return *std::launder(reinterpret_cast<V*>(mValue)); }
    const V& getValue() const noexcept { return *std::launder(reinterpret_cast<const V*>(mValue)); }

    QEL_Element* mpNext;
    QEL_Element* mpPrevious;
    alignas(V) unsigned char mValue[sizeof(V)];
    uint8_t mConstructed;  // 1 while mValue holds a value
};
