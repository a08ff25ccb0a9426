#ifndef KORVANE_LIBRARY_THREAD_QEL_MUTEX_H
#define KORVANE_LIBRARY_THREAD_QEL_MUTEX_H

#include <atomic>
#include <cstdint>
#include <mutex>

// Recursive mutex over std::mutex, with the exact hold count that callers
// rely on to give up a hold completely and take it back later.
//
// The constructor is constexpr and every member starts as zero, so a mutex in
// static storage is constant-initialised: static objects of any source file
// can lock the process-wide mutexes of another during their own dynamic
// initialisation, whatever order the initialisers run in.
//
// Threading contract: any thread may lock; only the holding thread unlocks.
// mHoldCount is read and written only by the holding thread (the native lock
// protects it); mOwner is written only by the holding thread and read by any
// thread, which only ever compares it with its own token.
class QEL_Mutex {
public:
    constexpr QEL_Mutex() noexcept {}
    ~QEL_Mutex() = default;

    // Mutexes are never copied. Self-assignment returns the mutex unchanged;
    // any other assignment raises QEL_IllegalAccessException (VQM9201E).
    QEL_Mutex(const QEL_Mutex&) = delete;
    QEL_Mutex& operator=(const QEL_Mutex& other);

    // Blocks without time limit; a thread that already holds the mutex only
    // counts one level more.
    void lock();

    // Gives up one level. Returns true exactly when the thread holds no level
    // after the call, that is when this call gave up the last one. A thread
    // that does not hold the mutex changes nothing and gets true, so a loop
    // that unlocks until true always ends.
    bool unlock();

    // True when the calling thread holds the mutex.
    bool isHeldByCurrentThread() const noexcept;

    // Levels the calling thread holds; 0 when it does not hold the mutex.
    int32_t getHoldCount() const noexcept;

private:
    static uint64_t currentThreadToken() noexcept;

    std::mutex mNative;
    std::atomic<uint64_t> mOwner{0};  // token of the holding thread, 0 when free
    int32_t mHoldCount = 0;           // levels held; only the holder touches it
};

// The scope guard is the normal way to hold a mutex, so it comes with it.
#include "library/thread/qel-mutexlock.h"

#endif
