#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "common/pipeline/qel-scopedcount.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-queueclosedexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-timeoutexception.h"
#include "library/thread/qel-condition.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"

// A bounded first-in first-out queue between threads that owns what it holds.
// A queue can be closed with a reason: that is how a failure or an abort
// crosses from one thread of a pipeline to the next, because the thread on
// the other side meets QEL_QueueClosedException, carrying the reason's text
// and the reason itself, at its next put or get (getOrEnd gives an empty
// pointer instead where a closed queue has run empty). close keeps what is
// queued for the getters; abort discards it.
//
// The recorded reason is final once a closed queue has been drained: a close
// never replaces it, an abort only while elements are still queued.
//
// Time limits are milliseconds, 0 for none; each wait is bounded by the limit,
// and running out raises QEL_TimeoutException with the queue unchanged.
//
// A putter that waits without time limit is woken once the queue has
// drained to half its bound, not at every get: between a fast stage and a
// slow one the queue stays full, and a wake-up per element made the two
// threads take turns, each put a sleep and each get a wake-up of the putter.
// Such a putter also looks again after every slice of PUT_SLICE_MS, so a
// getter that stops taking before half is reached (its own successor holds
// it) still lets the putter into a free place. A putter with a time limit is
// woken at every get, so that its limit runs out only while the queue is
// really full. Either side is signalled only while one of its threads waits.
//
// A putter that streams data (WITH_OTHERS) wakes a waiting getter only once
// WAKE_BATCH elements are queued: a getter faster than its putter met an
// empty queue after every element and the two threads took turns, a wake-up
// per element. Every other put, close and abort wakes the getter at once, as
// does any put while a getter waits with a time limit. Once a queue has seen
// a streaming put, an untimed getter looks again after every slice of
// GET_SLICE_MS, so the elements of a stream that pauses before the batch is
// full still reach it.
//
// Threading: any number of threads put and get at once. mMutex guards every
// field; mNotEmpty (getters wait) and mNotFull (putters wait) are bound to it
// and wake every waiter, which tests its own predicate again. Elements are
// destroyed after mMutex is given up, so that what their destructors do (a
// barrier marked bad) never runs under the queue's lock.
template <class T>
class QEL_MessageQueue : public QEL_ConcurrentObject {
public:
    static constexpr uint32_t PUT_SLICE_MS = 10;
    static constexpr uint32_t GET_SLICE_MS = 10;
    static constexpr uint32_t WAKE_BATCH = 8;

    // Whom a put wakes: a waiting getter at once, or once a batch is queued.
    enum class Wake { AT_ONCE, WITH_OTHERS };

    // A bound below 1 raises VQM9206E.
    explicit QEL_MessageQueue(uint32_t queueLength)
        : mMutex(),
          mNotEmpty(&mMutex),
          mNotFull(&mMutex),
          mQueueLength(queueLength),
          mLowMark(queueLength / 2),
          mWakeBatch(queueLength < WAKE_BATCH ? queueLength : WAKE_BATCH),
          mElements(),
          mClosed(false),
          mpReason()
    {
        if (queueLength < 1) {
            throw QEL_IllegalParameterException("mQueueLength > 0", "mQueueLength < 0", __FILE__, __LINE__);
        }
    }

    QEL_MessageQueue(const QEL_MessageQueue&) = delete;

    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_MessageQueue& operator=(const QEL_MessageQueue& other)
    {
        if (this != &other) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        return *this;
    }

    ~QEL_MessageQueue() noexcept(false) override
    {
        QEL_TRACE(0x10400, "~QEL_MessageQueue");
        clear();
    }

    // Takes the element in every case; one that is not queued (closed queue,
    // time-out) is destroyed.
    void put(QEL_OnlyPointer<T> pElement, int32_t timeLimit = 0, Wake wake = Wake::AT_ONCE)
    {
        QEL_TRACE(DEADLOCK_MAX, "QEL_MessageQueue::put(timeLimit = " << timeLimit << ")");
        QEL_MutexLock lock(&mMutex);
        if (mClosed) {
            raiseClosed();
        }
        while (mElements.size() + 1 > mQueueLength) {
            if (timeLimit > 0) {
                QEL_ScopedCount waiting(mTimedPutters);
                waitOn(mNotFull, timeLimit);
            } else {
                QEL_ScopedCount waiting(mPutters);
                try {
                    mNotFull.waitFor(PUT_SLICE_MS);
                } catch (const QEL_TimeoutException&) {
                    // The slice is over: the loop looks for a free place.
                }
            }
            if (mClosed) {
                break;
            }
        }
        if (mClosed) {
            raiseClosed();
        }
        mElements.push_back(std::move(pElement));
        // The first streaming put wakes a getter that waits without slices,
        // so that it waits in slices from now on. A batch is complete when
        // the queue reaches its size: a getter woken for it takes everything
        // before it waits again.
        const bool firstBatched = wake == Wake::WITH_OTHERS && !mBatched;
        if (wake == Wake::WITH_OTHERS) {
            mBatched = true;
        }
        if (mTimedGetters > 0 ||
            (mGetters > 0 && (wake == Wake::AT_ONCE || firstBatched || mElements.size() == mWakeBatch))) {
            ++mGetterWakeUps;
            mNotEmpty.signal();
        }
    }

    // The oldest element. A closed queue hands out what it still holds and
    // raises once it is empty.
    QEL_OnlyPointer<T> get(int32_t timeLimit = 0)
    {
        QEL_TRACE(DEADLOCK_MAX, "QEL_MessageQueue::get(timeLimit = " << timeLimit << ")");
        return take(timeLimit, true);
    }

    // The same, but a closed queue once empty gives an empty pointer: the
    // regular end of a stream, which a getter meets at the end of every
    // stream, costs no exception. What to do with the reason is the
    // caller's (findReason).
    QEL_OnlyPointer<T> getOrEnd(int32_t timeLimit = 0)
    {
        QEL_TRACE(DEADLOCK_MAX, "QEL_MessageQueue::getOrEnd(timeLimit = " << timeLimit << ")");
        return take(timeLimit, false);
    }

    // No more puts, like a close without reason; a queue that is closed
    // already raises QEL_QueueClosedException with its reason, as a put
    // would have.
    void end()
    {
        QEL_TRACE(0x10400, "QEL_MessageQueue::end()");
        QEL_MutexLock lock(&mMutex);
        if (mClosed) {
            raiseClosed();
        }
        mClosed = true;
        mNotEmpty.signal();
        mNotFull.signal();
    }

    // A copy of the recorded reason, or an empty pointer when none is.
    QEL_OnlyPointer<QEL_Exception> findReason()
    {
        QEL_MutexLock lock(&mMutex);
        return QEL_OnlyPointer<QEL_Exception>(mpReason.get() != nullptr ? mpReason->clone() : nullptr);
    }

    // No more puts; the reason (may be empty) is recorded unless the queue
    // was closed already.
    void close(QEL_OnlyPointer<QEL_Exception> pReason)
    {
        QEL_TRACE(0x10400, "QEL_MessageQueue::close(" << (pReason.get() != nullptr ? 1 : 0) << ")");
        QEL_MutexLock lock(&mMutex);
        if (!mClosed) {
            mpReason = pReason;
        }
        mClosed = true;
        mNotEmpty.signal();
        mNotFull.signal();
    }

    // Close and discard every element still queued.
    void abort(QEL_OnlyPointer<QEL_Exception> pReason)
    {
        QEL_TRACE(0x10400, "QEL_MessageQueue::abort(" << (pReason.get() != nullptr ? 1 : 0) << ")");
        std::deque<QEL_OnlyPointer<T>> discarded;
        {
            QEL_MutexLock lock(&mMutex);
            if (!mElements.empty() || !mClosed) {
                mpReason = pReason;
            }
            mClosed = true;
            mNotEmpty.signal();
            discarded.swap(mElements);
            mNotFull.signal();
        }
    }

    // Deletes every queued element and wakes the putters.
    void clear()
    {
        std::deque<QEL_OnlyPointer<T>> discarded;
        {
            QEL_MutexLock lock(&mMutex);
            discarded.swap(mElements);
            mNotFull.signal();
        }
    }

    // How often a put has woken waiting getters, and how many wait now
    // (with or without a time limit).
    uint64_t getterWakeUps()
    {
        QEL_MutexLock lock(&mMutex);
        return mGetterWakeUps;
    }
    uint32_t waitingGetters()
    {
        QEL_MutexLock lock(&mMutex);
        return mGetters + mTimedGetters;
    }
    // How often a put, get or end has raised QEL_QueueClosedException.
    uint64_t closedRaises()
    {
        QEL_MutexLock lock(&mMutex);
        return mClosedRaises;
    }

    // A copy of the recorded reason, which the queue keeps; VQM9203E when
    // none is recorded.
    QEL_OnlyPointer<QEL_Exception> getReason()
    {
        QEL_MutexLock lock(&mMutex);
        if (mpReason.get() == nullptr) {
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        return QEL_OnlyPointer<QEL_Exception>(mpReason->clone());
    }

private:
    void waitOn(QEL_Condition& condition, int32_t timeLimit)
    {
        if (timeLimit > 0) {
            condition.waitFor(static_cast<uint32_t>(timeLimit));
        } else {
            condition.wait();
        }
    }

    // get and getOrEnd: at the end of a closed queue either raise or give
    // an empty pointer.
    QEL_OnlyPointer<T> take(int32_t timeLimit, bool raiseAtEnd)
    {
        QEL_MutexLock lock(&mMutex);
        if (mClosed && mElements.empty()) {
            if (raiseAtEnd) {
                raiseClosed();
            }
            return QEL_OnlyPointer<T>();
        }
        if (!mClosed) {
            while (mElements.empty()) {
                if (timeLimit > 0) {
                    QEL_ScopedCount waiting(mTimedGetters);
                    waitOn(mNotEmpty, timeLimit);
                } else if (mBatched) {
                    QEL_ScopedCount waiting(mGetters);
                    try {
                        mNotEmpty.waitFor(GET_SLICE_MS);
                    } catch (const QEL_TimeoutException&) {
                        // The slice is over: the loop looks for an element.
                    }
                } else {
                    QEL_ScopedCount waiting(mGetters);
                    mNotEmpty.wait();
                }
                if (mClosed) {
                    break;
                }
            }
        }
        if (mElements.empty()) {
            if (raiseAtEnd) {
                raiseClosed();
            }
            return QEL_OnlyPointer<T>();
        }
        QEL_OnlyPointer<T> pElement = std::move(mElements.front());
        mElements.pop_front();
        if (mTimedPutters > 0 || (mPutters > 0 && mElements.size() <= mLowMark)) {
            mNotFull.signal();
        }
        return pElement;
    }

    // Called with mMutex held.
    [[noreturn]] void raiseClosed()
    {
        ++mClosedRaises;
        throw QEL_QueueClosedException(mpReason, __FILE__, __LINE__);
    }

    QEL_Mutex mMutex;
    QEL_Condition mNotEmpty;
    QEL_Condition mNotFull;
    const uint32_t mQueueLength;
    const uint32_t mLowMark;     // untimed putters are woken at this size or below
    const uint32_t mWakeBatch;   // a streaming put wakes the getter at this size
    uint32_t mGetters = 0;       // threads waiting in get without time limit
    uint32_t mTimedGetters = 0;  // threads waiting in get with a time limit
    uint64_t mGetterWakeUps = 0;
    uint64_t mClosedRaises = 0;  // QEL_QueueClosedException raised by put, get or end
    bool mBatched = false;       // a put asked to wake with others: getters wait in slices
    uint32_t mPutters = 0;       // threads waiting in put without time limit
    uint32_t mTimedPutters = 0;  // threads waiting in put with a time limit
    std::deque<QEL_OnlyPointer<T>> mElements;
    bool mClosed;
    QEL_OnlyPointer<QEL_Exception> mpReason;
};
