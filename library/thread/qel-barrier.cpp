/*
 * Lets threads meet by counting arrivals down to zero under one mutex, with a condition that wakes
 * the waiters at zero or when the barrier is marked bad. Handles share the counting object through
 * a shared pointer and forward to it, while each keeps its own flag that decides whether its
 * destruction marks the barrier bad. Arrivals are not tied to handles, so each party must arrive
 * once only.
 */
#include "library/thread/qel-barrier.h"

#include <new>

#include "library/base/qel-exception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

// With zero parties the barrier is complete from the start: wait returns at once and markBad has
// no effect.
QEL_Barrier::Impl::Impl(uint64_t parties) : mMutex(), mCondition(&mMutex), mCount(parties), mBad(false)
{
    QEL_TRACE(DEADLOCK_MAX, "QEL_Barrier::Ctor " << static_cast<const void*>(this) << " mCount=" << mCount);
}

QEL_Barrier::Impl::~Impl() = default;

void QEL_Barrier::Impl::pass()
{
    QEL_TRACE(DEADLOCK_MAX, "QEL_Barrier::pass " << static_cast<const void*>(this));
    QEL_MutexLock lock(&mMutex);
    QEL_TRACE(DEADLOCK_MAX, "mCount=" << mCount);
    // Testing for zero first keeps a surplus pass from wrapping the unsigned count round to a huge
    // value.
    if (mCount > 0 && --mCount == 0)
        mCondition.signal();
}

void QEL_Barrier::Impl::wait()
{
    QEL_TRACE(DEADLOCK_MAX, "QEL_Barrier::wait " << static_cast<const void*>(this));
    QEL_MutexLock lock(&mMutex);
    QEL_TRACE(DEADLOCK_MAX, "mCount=" << mCount);
    QEL_TRACE(DEADLOCK_MAX, "mBad"
                                << "=" << mBad);
    // Tested before the count, because passes can still bring a bad barrier down to zero and its
    // waits must fail even then.
    if (mBad)
        throw QEL_InterruptedException(__FILE__, __LINE__, 0);
    if (mCount == 0)
        return;
    // The waiter is itself an arrival. With two parties, a first wait takes the count from 2 to 1
    // and blocks; a pass or second wait takes it to 0 and signals, and the first returns.
    if (--mCount == 0) {
        mCondition.signal();
        return;
    }
    // The condition gives up the mutex while it waits, so both the bad mark and the count are read
    // afresh after each wake-up.
    while (mCount > 0) {
        mCondition.wait();
        if (mBad)
            throw QEL_InterruptedException(__FILE__, __LINE__, 0);
    }
}

void QEL_Barrier::Impl::markBad()
{
    QEL_TRACE(DEADLOCK_MAX, "QEL_Barrier::markBad " << static_cast<const void*>(this));
    QEL_MutexLock lock(&mMutex);
    if (mCount > 0) {
        mBad = true;
        mCondition.signal();
    }
}

uint64_t QEL_Barrier::Impl::getCount()
{
    QEL_MutexLock lock(&mMutex);
    return mCount;
}

bool QEL_Barrier::Impl::isBad()
{
    QEL_MutexLock lock(&mMutex);
    return mBad;
}

QEL_Barrier::QEL_Barrier(uint64_t parties, bool markBadOnDestroy)
    : mMutex(),
      mpcImpl(std::make_shared<Impl>(parties)),
      mMarkBadOnDestroy(markBadOnDestroy)
{}

QEL_Barrier::QEL_Barrier(QEL_Barrier& other, bool markBadOnDestroy)
    : mMutex(),
      mpcImpl(other.getImpl()),
      mMarkBadOnDestroy(markBadOnDestroy)
{}

QEL_Barrier::~QEL_Barrier()
{
    // Flag and pointer are copied in a scope of their own, so that the handle's mutex is free
    // again before markBad takes the barrier's.
    bool markBad;
    std::shared_ptr<Impl> pcImpl;
    {
        QEL_MutexLock lock(&mMutex);
        markBad = mMarkBadOnDestroy;
        pcImpl = mpcImpl;
    }
    // Runs during stack unwinding too (a dropped pipeline message), so nothing
    // may leave it.
    if (markBad && pcImpl) {
        QEL_StackTraceMark::Level* pSaved = nullptr;
        QEL_StackTraceMark::enterUnwind(&pSaved);
        try {
            pcImpl->markBad();
        } catch (...) {
        }
        QEL_StackTraceMark::leaveUnwind(pSaved);
    }
}

QEL_Barrier& QEL_Barrier::operator=(const QEL_Barrier& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

std::shared_ptr<QEL_Barrier::Impl> QEL_Barrier::getImpl()
{
    std::shared_ptr<Impl> pcImpl;
    {
        QEL_MutexLock lock(&mMutex);
        pcImpl = mpcImpl;
    }
    if (!pcImpl)
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)), 0);
    return pcImpl;
}

// Adds a handle, not a party: the count stays as it was, so the number of parties given at
// construction must already include whoever uses the new handle.
std::unique_ptr<QEL_Barrier> QEL_Barrier::createParty(bool markBadOnDestroy)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DEADLOCK_MAX);
    QEL_Barrier* pParty = new (std::nothrow) QEL_Barrier(*this, markBadOnDestroy);
    if (pParty == nullptr)
        raiseOutOfMemory(__FILE__, __LINE__);
    return std::unique_ptr<QEL_Barrier>(pParty);
}

std::unique_ptr<QEL_Barrier> QEL_Barrier::createParty()
{
    return createParty(false);
}

std::unique_ptr<QEL_Barrier> QEL_Barrier::createGuardedParty()
{
    return createParty(true);
}

void QEL_Barrier::wait()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DEADLOCK_MAX);
    getImpl()->wait();
}

void QEL_Barrier::passAndDetach()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DEADLOCK_MAX);
    // The flag is cleared after the arrival is counted, so an exception from this call leaves an
    // armed handle armed.
    getImpl()->pass();
    setMarkBadOnDestroy(false);
}

// For a party that has arrived but whose loss must still release the others. With three parties
// the pass leaves 2, and destroying the handle then ends their waits; once the count is 0,
// destroying it changes nothing.
void QEL_Barrier::passAndArm()
{
    getImpl()->pass();
    setMarkBadOnDestroy(true);
}

void QEL_Barrier::markBad()
{
    getImpl()->markBad();
}

void QEL_Barrier::arm()
{
    setMarkBadOnDestroy(true);
}

void QEL_Barrier::disarm()
{
    setMarkBadOnDestroy(false);
}

void QEL_Barrier::setMarkBadOnDestroy(bool value)
{
    QEL_MutexLock lock(&mMutex);
    mMarkBadOnDestroy = value;
}
