#ifndef KORVANE_LIBRARY_THREAD_QEL_MONITOR_H
#define KORVANE_LIBRARY_THREAD_QEL_MONITOR_H

#include "library/thread/qel-mutex.h"

// The lock of every collection and map: a recursive mutex of its own, or one
// borrowed from another object so that both are guarded as one.
//
// Threading contract: the monitor takes no lock by itself; lock and unlock act
// on the designated mutex with the rules of QEL_Mutex. mpMutex is fixed at
// construction. A borrowed mutex is never owned and must outlive the monitor.
class QEL_Monitor {
public:
    QEL_Monitor() : mpMutex(&mMutex) {}
    explicit QEL_Monitor(QEL_Mutex* pBorrowed) : mpMutex(pBorrowed) {}

    // A copy (of a collection, say) is a new object and gets a mutex of its
    // own; it never shares the other's lock.
    QEL_Monitor(const QEL_Monitor&) : mpMutex(&mMutex) {}

    virtual ~QEL_Monitor() = default;

    // Self-assignment returns the monitor unchanged; any other assignment
    // raises QEL_IllegalAccessException (VQM9201E).
    QEL_Monitor& operator=(const QEL_Monitor& other);

    void lock() { mpMutex->lock(); }
    // Returns true exactly when the thread gave up its last level.
    bool unlock() { return mpMutex->unlock(); }

private:
    QEL_Mutex* mpMutex;
    QEL_Mutex mMutex;  // constructed also when a borrowed mutex is used
};

#endif
