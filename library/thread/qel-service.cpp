/*
 * Drives a unit of work through STOPPED, READY, RUNNING and STOPPING. startWithPolicy claims the
 * service by moving it to READY and hands it to the policy, which gets runThread going; that
 * repeats runOnce, which wraps each run in READY to RUNNING and back. stop only marks STOPPING and
 * tells the policy; the loop finds the mark at its next transition and ends by setting STOPPED.
 * State changes pass through setState, the one place that takes both mutexes, calls onStateChanged
 * and signals.
 */
#include "library/thread/qel-service.h"

#include <chrono>
#include <thread>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-unknownexception.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {
const char* const kSourceFile = "qel-service";

// The message of an exception for a trace line, narrowed by keeping the low
// byte of each character.
QEL_CString traceText(const QEL_Exception& exception)
{
    return exception.getMessage().toAscii();
}
}  // namespace

QEL_Service::Policy::~Policy() = default;

void QEL_Service::Policy::stopRequested(QEL_Service*) {}

void QEL_Service::Policy::join()
{
    // Tested before the first sleep, so an idle policy returns at once; a busy one may be noticed
    // about a second after it went idle.
    while (!isIdle())
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

QEL_Service::QEL_Service(const std::shared_ptr<Policy>& pcPolicy)
    : mStateMutex(),
      mStateChangeMutex(),
      mStateChanged(&mStateChangeMutex),
      mpcPolicy(pcPolicy),
      mServiceState(STOPPED)
{}

QEL_Service::~QEL_Service() = default;

QEL_Service& QEL_Service::operator=(const QEL_Service& other)
{
    if (this != &other)
        raiseIllegalAccess(kSourceFile, __LINE__);
    return *this;
}

void QEL_Service::onStateChanged(int32_t, int32_t) {}

void QEL_Service::start()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    startWithPolicy(getPolicy());
}

void QEL_Service::startWithPolicy(const std::shared_ptr<Policy>& pcPolicy)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // Test and move are one step under mStateMutex, so two threads that both find the service
    // STOPPED cannot both start it.
    if (!transition(STOPPED, READY))
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(kSourceFile), int32_t(__LINE__)),
                                        0);
    try {
        // Stored before the null test, so a failed start with an empty policy also leaves the
        // service without one.
        setPolicy(pcPolicy);
        if (!pcPolicy)
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(kSourceFile), int32_t(__LINE__)), 0);
        pcPolicy->start(this);
    } catch (...) {
        setState(STOPPED);
        throw;
    }
}

void QEL_Service::stop()
{
    // The result is ignored: a STOPPED service stays as it is, yet its policy is still told.
    transition(READY | RUNNING | STOPPING, STOPPING);
    const std::shared_ptr<Policy> pcPolicy = getPolicy();
    if (pcPolicy)
        pcPolicy->stopRequested(this);
}

void QEL_Service::join()
{
    const std::shared_ptr<Policy> pcPolicy = getPolicy();
    if (pcPolicy)
        pcPolicy->join();
}

int32_t QEL_Service::waitForState(int32_t mask)
{
    QEL_TRACE(0x20400, "mask"
                           << "=" << mask);
    QEL_MutexLock lock(&mStateChangeMutex);
    // Tested again after each wake-up, since the signal can stand for a state outside the mask; a
    // mask of 0 would wait forever.
    while ((mServiceState & mask) == 0) {
        mStateChanged.wait();
        QEL_TRACE(0x20400, "serviceState"
                               << "=" << mServiceState);
    }
    return mServiceState;
}

int32_t QEL_Service::waitForStateChange()
{
    QEL_MutexLock lock(&mStateChangeMutex);
    mStateChanged.wait();
    QEL_TRACE(0x20400, "serviceState"
                           << "=" << mServiceState);
    return mServiceState;
}

bool QEL_Service::isInState(int32_t mask)
{
    return (getState() & mask) != 0;
}

int32_t QEL_Service::getState()
{
    QEL_MutexLock lock(&mStateMutex);
    return mServiceState;
}

std::shared_ptr<QEL_Service::Policy> QEL_Service::getPolicy()
{
    QEL_MutexLock lock(&mStateMutex);
    return mpcPolicy;
}

void QEL_Service::setPolicy(const std::shared_ptr<Policy>& pcPolicy)
{
    // Declared before the lock so that it is destroyed after it: if this was the last reference,
    // the old policy's destructor runs with this hold on mStateMutex already given up.
    std::shared_ptr<Policy> pcOld;
    QEL_MutexLock lock(&mStateMutex);
    pcOld = mpcPolicy;
    mpcPolicy = pcPolicy;
}

bool QEL_Service::hasPolicy()
{
    QEL_MutexLock lock(&mStateMutex);
    return static_cast<bool>(mpcPolicy);
}

bool QEL_Service::isIdle()
{
    const std::shared_ptr<Policy> pcPolicy = getPolicy();
    return !pcPolicy || pcPolicy->isIdle();
}

bool QEL_Service::transition(int32_t fromMask, int32_t toState)
{
    QEL_MutexLock lock(&mStateMutex);
    if ((mServiceState & fromMask) == 0)
        return false;
    // A move to the same state succeeds without callback or signal: a second stop finds STOPPING
    // (8) in its mask 2 | 4 | 8 = 14 and gets true.
    if (mServiceState != toState)
        setState(toState);
    return true;
}

void QEL_Service::setState(int32_t newState)
{
    QEL_MutexLock stateLock(&mStateMutex);
    QEL_MutexLock changeLock(&mStateChangeMutex);
    const int32_t oldState = mServiceState;
    if (newState != oldState) {
        // The hook runs before the state is written, so getState inside it still answers the old
        // one. What it throws is dropped, so that the change and the signal still happen.
        try {
            onStateChanged(oldState, newState);
        } catch (...) {
        }
    }
    mServiceState = newState;
    mStateChanged.signal();
}

bool QEL_Service::handleFailure(QEL_Exception& exception)
{
    // The marks of the failed iteration stay visible in call stacks taken by
    // the handler.
    QEL_StackTraceMark::Level* pSaved = nullptr;
    QEL_StackTraceMark::enterUnwind(&pSaved);
    bool goOn = false;
    try {
        // Inside the try so that its level is popped before leaveUnwind, which needs the top of
        // the stack where enterUnwind put it.
        QEL_StackTraceMark mark(QEL_CString("caught here"), __FILE__, __LINE__);
        goOn = handleException(exception);
    } catch (...) {
        goOn = false;
    }
    QEL_StackTraceMark::leaveUnwind(pSaved);
    return goOn;
}

bool QEL_Service::runOnce()
{
    bool goOn = false;
    // Fails when a stop came in since the last iteration; run is then skipped and the service goes
    // to STOPPED.
    if (transition(READY, RUNNING)) {
        try {
            goOn = run();
        } catch (QEL_Exception& e) {
            goOn = handleFailure(e);
        } catch (...) {
            goOn = false;
            try {
                QEL_UnknownException unknown(
                    QEL_MsgString(9204, "VQM9204E", QEL_sourceName(kSourceFile), int32_t(__LINE__), "(...)"), 0);
                goOn = handleFailure(unknown);
            } catch (...) {
            }
        }
        // Changes nothing when a stop came during run: READY written over STOPPING would hide the
        // request from the test below.
        transition(RUNNING, READY);
    }
    if (getState() != STOPPING && goOn)
        return true;
    setState(STOPPED);
    return false;
}

void QEL_Service::runThread()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    try {
        while (runOnce()) {
        }
    } catch (const QEL_Exception& e) {
        QEL_TRACE(0x400, traceText(e));
    } catch (...) {
        QEL_TRACE(0x400, "(...)");
    }
}
