#ifndef KORVANE_LIBRARY_THREAD_QEL_THREADSERVICEPOLICY_H
#define KORVANE_LIBRARY_THREAD_QEL_THREADSERVICEPOLICY_H

#include "library/thread/qel-mutex.h"
#include "library/thread/qel-service.h"
#include "library/thread/qel-thread.h"

// Runs a service on a library thread of its own, one service at a time; with
// Carrier::PARKED that thread is carried by a parked pool worker where one is
// free (see QEL_ThreadPool).
//
// Threading contract: mMutex guards mThread and is never held while joining.
class QEL_ThreadServicePolicy : public QEL_Service::Policy {
public:
    explicit QEL_ThreadServicePolicy(QEL_Thread::Carrier carrier = QEL_Thread::Carrier::OWN);
    // Neither stops nor joins a running thread.
    ~QEL_ThreadServicePolicy() override;
    QEL_ThreadServicePolicy(const QEL_ThreadServicePolicy&) = delete;
    // Self-assignment does nothing; any other raises QEL_IllegalAccessException.
    QEL_ThreadServicePolicy& operator=(const QEL_ThreadServicePolicy& other);

    // Raises QEL_IllegalStateException while the previous thread is active
    // (started and not yet joined).
    void start(QEL_Service* pService) override;
    bool isIdle() override;
    void join() override;

private:
    QEL_Mutex mMutex;
    QEL_Thread mThread;  // guarded by mMutex
    const QEL_Thread::Carrier mCarrier;
};

#endif
