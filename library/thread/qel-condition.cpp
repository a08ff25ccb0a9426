#include "library/thread/qel-condition.h"

#include <chrono>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-timeoutexception.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"

namespace {

const char* const kSourceFile = "qel-condition";

// Gives up every level the calling thread holds on the mutex and returns how
// many there were, so that exactly that hold can be restored.
int32_t releaseAllHolds(QEL_Mutex* pMutex)
{
    const int32_t holds = pMutex->getHoldCount();
    for (int32_t i = 0; i < holds; ++i)
        pMutex->unlock();
    return holds;
}

void restoreHolds(QEL_Mutex* pMutex, int32_t holds)
{
    for (int32_t i = 0; i < holds; ++i)
        pMutex->lock();
}

}  // namespace

QEL_Condition::QEL_Condition(QEL_Mutex* pMutex) : mpMutex(pMutex), mGeneration(0)
{
    QEL_TRACE(DEADLOCK_MAX, "creating condition " << static_cast<const void*>(this));
}

QEL_Condition::~QEL_Condition()
{
    try {
        QEL_TRACE(DEADLOCK_MAX, "deleting condition " << static_cast<const void*>(this));
    } catch (...) {
    }
}

QEL_Condition& QEL_Condition::operator=(const QEL_Condition& other)
{
    if (this != &other)
        raiseIllegalAccess(kSourceFile, __LINE__);
    return *this;
}

void QEL_Condition::signal()
{
    QEL_TRACE(DEADLOCK_MAX, "signaling condition " << static_cast<const void*>(this));
    {
        std::lock_guard<std::mutex> guard(mGenerationMutex);
        ++mGeneration;
    }
    mWakeUp.notify_all();
}

void QEL_Condition::wait()
{
    waitFor(WAIT_INFINITE);
}

void QEL_Condition::waitFor(uint32_t milliseconds)
{
    // Waiting without the bound mutex could miss the signal that the caller
    // waits for, so it is refused.
    if (!mpMutex->isHeldByCurrentThread())
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(kSourceFile), int32_t(__LINE__)),
                                        0);
    QEL_TRACE(DEADLOCK_MAX, "waiting on condition " << static_cast<const void*>(this));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool signalled = true;
    int32_t holds = 0;
    {
        std::unique_lock<std::mutex> generationLock(mGenerationMutex);
        const uint64_t generation = mGeneration;
        holds = releaseAllHolds(mpMutex);
        const auto wasSignalled = [&] { return mGeneration != generation; };
        if (milliseconds == WAIT_INFINITE)
            mWakeUp.wait(generationLock, wasSignalled);
        else
            signalled = mWakeUp.wait_until(generationLock, deadline, wasSignalled);
    }
    // Taken again only after mGenerationMutex is given up: a signaller holds the
    // bound mutex while it takes mGenerationMutex.
    restoreHolds(mpMutex, holds);
    if (!signalled) {
        QEL_TRACE(DEADLOCK_MAX, "timeout");
        throw QEL_TimeoutException(kSourceFile, __LINE__, 0);
    }
}
