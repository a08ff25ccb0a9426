#include "tests/library/base/memcmp-counter-test-support.h"

#include <dlfcn.h>

#include <cstddef>

namespace {

// Per thread, so that other threads of a test leave a count alone.
thread_local int gCounting = 0;
thread_local int64_t gCalls = 0;
thread_local int64_t gBytes = 0;

using Comparer = int (*)(const void*, const void*, size_t);

}  // namespace

extern "C" int memcmp(const void* pFirst, const void* pSecond, size_t size) noexcept
{
    // The next definition: the C library's, or a sanitizer's in front of it.
    static const Comparer next = reinterpret_cast<Comparer>(::dlsym(RTLD_NEXT, "memcmp"));
    if (gCounting > 0) {
        ++gCalls;
        gBytes += int64_t(size);
    }
    return next(pFirst, pSecond, size);
}

namespace basetest {

MemcmpCounter::MemcmpCounter() : mStart(gCalls), mStartBytes(gBytes)
{
    ++gCounting;
}

MemcmpCounter::~MemcmpCounter()
{
    --gCounting;
}

int64_t MemcmpCounter::calls() const
{
    return gCalls - mStart;
}

int64_t MemcmpCounter::bytes() const
{
    return gBytes - mStartBytes;
}

}  // namespace basetest
