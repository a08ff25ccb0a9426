#ifndef KORVANE_LIBRARY_THREAD_QEL_CONDITION_H
#define KORVANE_LIBRARY_THREAD_QEL_CONDITION_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

class QEL_Mutex;

// Condition variable bound to one QEL_Mutex, with an optional time limit.
//
// Threading contract: waiters hold the bound mutex when they call wait or
// waitFor; signallers change the predicate and call signal while holding it.
// signal wakes every thread waiting at that moment, and a signal given when no
// thread waits is not kept, so waiters always re-test their predicate in a loop.
// A time-out ends only the wait of the thread that timed out.
//
// mGeneration, guarded by mGenerationMutex, counts signals. A waiter notes it
// under mGenerationMutex before it gives up the bound mutex, so a signal given
// after the waiter has released the bound mutex is always seen. mGenerationMutex
// is only held for short steps and never while the bound mutex is taken, so it
// is the inner lock.
class QEL_Condition {
public:
    // The time limit that means "no limit".
    static constexpr uint32_t WAIT_INFINITE = 0xFFFFFFFFu;

    explicit QEL_Condition(QEL_Mutex* pMutex);
    // Must not run while a thread waits. Never throws.
    ~QEL_Condition();

    QEL_Condition(const QEL_Condition&) = delete;
    // Self-assignment does nothing; any other raises QEL_IllegalAccessException.
    QEL_Condition& operator=(const QEL_Condition& other);

    // Wakes every thread that waits now.
    void signal();

    // Releases the bound mutex (every level the caller holds), waits for a
    // signal for at most the given milliseconds and takes the mutex again at the
    // same hold count. A time-out raises QEL_TimeoutException, also with the
    // mutex held again.
    void waitFor(uint32_t milliseconds);
    void wait();

private:
    QEL_Mutex* mpMutex;
    std::mutex mGenerationMutex;
    std::condition_variable mWakeUp;
    uint64_t mGeneration;  // guarded by mGenerationMutex
};

#endif
