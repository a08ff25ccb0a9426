#pragma once

#include <new>

#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"

// How a locked iterator facade starts, for collections and maps alike.
// Internal to the facades.
namespace qel_locked {

// Locks the container through a new guard, then takes the guard's inner
// iterator and moves it to the start or the end. When a step after locking
// throws (no inner iterator, say), the guard goes again, so the container is
// not left locked.
template <class Guard, class Container, class InnerPointer>
void lockAndStart(QEL_OnlyPointer<Guard>& pGuard, const Container& container, InnerPointer& pIterator, bool toStart)
{
    pGuard = new (std::nothrow) Guard(container);
    if (pGuard.get() == nullptr) {
        raiseOutOfMemory(__FILE__, __LINE__);
    }
    try {
        pIterator = pGuard->createIterator();
        pIterator->reset(toStart);
    } catch (...) {
        pGuard = nullptr;
        throw;
    }
}

}  // namespace qel_locked
