/*
 * Replaces the program's global operator new and delete with versions built on malloc and free,
 * and counts the calls of new per thread. The forms of new defined here share one helper, which
 * counts while at least one counter lives on the thread. A counter notes the running total when it
 * is made and subtracts it later, so counters may nest; each must be destroyed on the thread that
 * made it.
 */
#include "tests/dravik/planner/heap-counter-test-support.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that other threads of a test leave a count alone.
thread_local int gCounting = 0;
thread_local int64_t gAllocations = 0;

void* allocate(std::size_t size)
{
    if (gCounting > 0) {
        ++gAllocations;
    }
    // malloc may answer a size of zero with null, which would pass for a lack of memory here.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace plannertest {

HeapCounter::HeapCounter() : mStart(gAllocations)
{
    ++gCounting;
}

HeapCounter::~HeapCounter()
{
    --gCounting;
}

int64_t HeapCounter::allocations() const
{
    return gAllocations - mStart;
}

}  // namespace plannertest
