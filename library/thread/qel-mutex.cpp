#include "library/thread/qel-mutex.h"

#include "library/base/qel-exception.h"

QEL_Mutex& QEL_Mutex::operator=(const QEL_Mutex& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

uint64_t QEL_Mutex::currentThreadToken() noexcept
{
    // Tokens are never reused, unlike thread ids of ended threads, so a mutex
    // can never mistake a new thread for an old holder.
    static std::atomic<uint64_t> sNextToken{1};
    thread_local const uint64_t tToken = sNextToken.fetch_add(1, std::memory_order_relaxed);
    return tToken;
}

void QEL_Mutex::lock()
{
    const uint64_t self = currentThreadToken();
    if (mOwner.load(std::memory_order_relaxed) != self) {
        mNative.lock();
        mOwner.store(self, std::memory_order_relaxed);
    }
    ++mHoldCount;
}

bool QEL_Mutex::unlock()
{
    if (!isHeldByCurrentThread())
        return true;
    if (--mHoldCount > 0)
        return false;
    mOwner.store(0, std::memory_order_relaxed);
    mNative.unlock();
    return true;
}

bool QEL_Mutex::isHeldByCurrentThread() const noexcept
{
    // Only this thread ever stores its own token, so a relaxed read is exact.
    return mOwner.load(std::memory_order_relaxed) == currentThreadToken();
}

int32_t QEL_Mutex::getHoldCount() const noexcept
{
    return isHeldByCurrentThread() ? mHoldCount : 0;
}
