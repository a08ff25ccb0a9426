#ifndef KORVANE_LIBRARY_THREAD_QEL_SERVICE_H
#define KORVANE_LIBRARY_THREAD_QEL_SERVICE_H

#include <cstdint>
#include <memory>

#include "library/thread/qel-condition.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-thread.h"

class QEL_Exception;

// A unit of long-running work with a state, run by a dispatching policy. Its
// loop calls run again and again until run answers false, a stop is asked for,
// or handleException answers false for a failure of run. No exception leaves
// the loop.
//
// Threading contract: start, stop, join, the waits and the getters are called
// from owner threads; the loop, run, handleException and most onStateChanged
// calls run in the service's own thread. mStateMutex guards mServiceState and
// mpcPolicy; every state change also holds mStateChangeMutex, to which the
// state condition is bound, so a waiter that holds only mStateChangeMutex cannot
// miss a change between its test and its wait. Lock order: mStateMutex before
// mStateChangeMutex. onStateChanged runs with both held.
class QEL_Service : public QEL_Thread::Service {
public:
    // Bit values, so that several states can be tested at once.
    static constexpr int32_t STOPPED = 1;
    static constexpr int32_t READY = 2;
    static constexpr int32_t RUNNING = 4;
    static constexpr int32_t STOPPING = 8;

    // Decides where a service's loop runs.
    class Policy {
    public:
        virtual ~Policy();
        // Must arrange for the service's runThread to run.
        virtual void start(QEL_Service* pService) = 0;
        // Told after a stop request.
        virtual void stopRequested(QEL_Service* pService);
        // True when the policy runs no service.
        virtual bool isIdle() = 0;
        // Waits until isIdle answers true, asking once a second.
        virtual void join();
    };

    explicit QEL_Service(const std::shared_ptr<Policy>& pcPolicy = std::shared_ptr<Policy>());
    // Neither stops nor joins the service.
    ~QEL_Service() override;
    QEL_Service(const QEL_Service&) = delete;
    // Self-assignment does nothing; any other raises QEL_IllegalAccessException.
    QEL_Service& operator=(const QEL_Service& other);

    // The service loop.
    void runThread() override;
    // One iteration of work; true to go on.
    virtual bool run() = 0;
    // What to do with a failure of run; true to go on.
    virtual bool handleException(QEL_Exception& exception) = 0;
    virtual void onStateChanged(int32_t oldState, int32_t newState);

    // STOPPED to READY, then the policy's start. Any other state raises
    // QEL_IllegalStateException and changes nothing; when the policy's start
    // raises (an empty policy: QEL_NullPointerException) the service is
    // STOPPED again and the exception passed on.
    void start();
    void startWithPolicy(const std::shared_ptr<Policy>& pcPolicy);
    // READY, RUNNING or STOPPING to STOPPING, then tells the policy. No wait.
    void stop();
    void join();

    // Waits until the state is one of the mask's; returns it.
    int32_t waitForState(int32_t mask);
    // Waits for one state change; returns the state then.
    int32_t waitForStateChange();

    bool isInState(int32_t mask);
    int32_t getState();
    std::shared_ptr<Policy> getPolicy();
    void setPolicy(const std::shared_ptr<Policy>& pcPolicy);
    bool hasPolicy();
    bool isIdle();

protected:
    // Moves to toState when the state is in fromMask; returns whether it was.
    bool transition(int32_t fromMask, int32_t toState);
    void setState(int32_t newState);
    // One iteration; false when the loop is to end.
    bool runOnce();

private:
    // handleException inside an unwind bracket; a failure of the handler
    // counts as false.
    bool handleFailure(QEL_Exception& exception);

    QEL_Mutex mStateMutex;
    QEL_Mutex mStateChangeMutex;
    QEL_Condition mStateChanged;        // bound to mStateChangeMutex
    std::shared_ptr<Policy> mpcPolicy;  // guarded by mStateMutex
    int32_t mServiceState;              // guarded by mStateMutex; written holding both
};

#endif
