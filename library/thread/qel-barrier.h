#ifndef KORVANE_LIBRARY_THREAD_QEL_BARRIER_H
#define KORVANE_LIBRARY_THREAD_QEL_BARRIER_H

#include <cstdint>
#include <memory>

#include "library/thread/qel-condition.h"
#include "library/thread/qel-mutex.h"

// A party handle on a meeting point of a fixed number of parties. Each party
// either passes (arrives without waiting) or waits until every party has
// arrived. An armed handle that is destroyed marks the barrier bad, which ends
// every present and later wait with QEL_InterruptedException: a closer that
// waits for a pipeline stage is thereby released when the stage drops its
// party instead of passing it.
//
// Threading contract: the barrier (Impl) is shared by all handles and guards
// its fields with its own mutex; a handle guards its pointer and its flag with
// the handle's mutex. The two mutexes are never held together. One handle is
// used by one thread at a time, except that its operations may run while
// another thread destroys a different handle on the same barrier.
class QEL_Barrier {
public:
    class Impl {
    public:
        explicit Impl(uint64_t parties);
        virtual ~Impl();
        Impl(const Impl&) = delete;
        Impl& operator=(const Impl&) = delete;

        void pass();
        // Raises QEL_InterruptedException when the barrier is or becomes bad.
        void wait();
        // A completed barrier never becomes bad.
        void markBad();

        uint64_t getCount();
        bool isBad();

    private:
        QEL_Mutex mMutex;
        QEL_Condition mCondition;  // bound to mMutex
        uint64_t mCount;           // parties not yet arrived; guarded by mMutex
        bool mBad;                 // guarded by mMutex
    };

    QEL_Barrier(uint64_t parties, bool markBadOnDestroy);
    // A new handle on the other handle's barrier with its own flag.
    QEL_Barrier(QEL_Barrier& other, bool markBadOnDestroy);
    ~QEL_Barrier();

    QEL_Barrier(const QEL_Barrier&) = delete;
    // Self-assignment does nothing; any other raises QEL_IllegalAccessException.
    QEL_Barrier& operator=(const QEL_Barrier& other);

    // A new heap handle on the same barrier; owned by the caller.
    std::unique_ptr<QEL_Barrier> createParty(bool markBadOnDestroy);
    std::unique_ptr<QEL_Barrier> createParty();
    std::unique_ptr<QEL_Barrier> createGuardedParty();

    void wait();
    void passAndDetach();
    void passAndArm();
    void markBad();
    void arm();
    void disarm();

    // The barrier itself; every forwarding operation works on such a copy, so
    // the barrier outlives the operation even when the handle goes meanwhile.
    std::shared_ptr<Impl> getImpl();

private:
    void setMarkBadOnDestroy(bool value);

    QEL_Mutex mMutex;
    std::shared_ptr<Impl> mpcImpl;  // guarded by mMutex
    bool mMarkBadOnDestroy;         // guarded by mMutex
};

#endif
