#include "tests/library/communication/format-counter-test-support.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace {

// Per thread, so that other threads of a test leave a count alone.
thread_local int gCounting = 0;
thread_local int64_t gCalls = 0;

using Formatter = int (*)(char*, size_t, const char*, va_list);

int forward(char* pBuffer, size_t size, const char* pFormat, va_list arguments)
{
    // The next definition: the C library's, or a sanitizer's in front of it.
    static const Formatter next = reinterpret_cast<Formatter>(::dlsym(RTLD_NEXT, "vsnprintf"));
    if (gCounting > 0) {
        ++gCalls;
    }
    return next(pBuffer, size, pFormat, arguments);
}

}  // namespace

extern "C" {

int vsnprintf(char* pBuffer, size_t size, const char* pFormat, va_list arguments) noexcept
{
    return forward(pBuffer, size, pFormat, arguments);
}

int snprintf(char* pBuffer, size_t size, const char* pFormat, ...) noexcept
{
    va_list arguments;
    va_start(arguments, pFormat);
    const int result = forward(pBuffer, size, pFormat, arguments);
    va_end(arguments);
    return result;
}

}  // extern "C"

namespace socktest {

FormatCounter::FormatCounter() : mStart(gCalls)
{
    ++gCounting;
}

FormatCounter::~FormatCounter()
{
    --gCounting;
}

int64_t FormatCounter::calls() const
{
    return gCalls - mStart;
}

}  // namespace socktest
