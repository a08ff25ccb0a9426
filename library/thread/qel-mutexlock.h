#ifndef KORVANE_LIBRARY_THREAD_QEL_MUTEXLOCK_H
#define KORVANE_LIBRARY_THREAD_QEL_MUTEXLOCK_H

#include "library/thread/qel-mutex.h"

// Holds a QEL_Mutex for the length of a block; the level it took is given
// back on every exit of the block, exceptions included. The mutex is not
// owned and must outlive the guard.
class QEL_MutexLock {
public:
    explicit QEL_MutexLock(QEL_Mutex* pMutex) : mpMutex(pMutex) { mpMutex->lock(); }
    ~QEL_MutexLock() { mpMutex->unlock(); }

    QEL_MutexLock(const QEL_MutexLock&) = delete;
    QEL_MutexLock& operator=(const QEL_MutexLock&) = delete;

private:
    QEL_Mutex* mpMutex;
};

#endif
