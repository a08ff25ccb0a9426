/*
 * Holds one socket handle, waits a bounded time for it to become ready, and shuts it down and
 * closes it. setSocket, shutdown and close exclude one another through mMutex. dataWaiting reads
 * handle and valid flag without that lock, so another thread can shut the socket down during a
 * wait. Until setSocket supplies a handle, waiting is an error, while shutdown and close do
 * nothing.
 */
#include "library/communication/qel-waits4data.h"

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr uint32_t kPlatformMask = 0x9000;
constexpr int64_t kSliceMicroseconds = 500000;
constexpr int64_t kExceptionMicroseconds = 500;

}  // namespace

QEL_Waits4Data::QEL_Waits4Data() : mHandle(QEL_PlatformSocket::INVALID_HANDLE), mValid(false) {}

QEL_Waits4Data::~QEL_Waits4Data()
{
    // An exception leaving a destructor would end the program, so a failed close is only traced.
    try {
        close();
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(TRACE_ALL, exception.getMessage().toAscii().data() << " ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

void QEL_Waits4Data::setSocket(QEL_PlatformSocket::Handle handle)
{
    QEL_MutexLock lock(&mMutex);
    // The handle is stored before the flag, so a thread that sees the flag turn true in
    // dataWaiting finds the handle in place. A handle held earlier is replaced, not closed.
    mHandle = handle;
    mValid = handle != QEL_PlatformSocket::INVALID_HANDLE;
}

bool QEL_Waits4Data::dataWaiting(int32_t mode)
{
    QEL_TRACE(COMM_MAX, "QEL_Waits4Data::dataWaiting(" << mode << ")");
    int64_t microseconds;
    if (mode == READ || mode == WRITE) {
        microseconds = kSliceMicroseconds;
    } else if (mode == EXCEPTION) {
        // Half a millisecond, against half a second for reading and writing.
        microseconds = kExceptionMicroseconds;
    } else {
        throw QEL_IllegalParameterException(QEL_CString("READ, WRITE, or EXCEPTION"), QEL_System::toString(mode),
                                            __FILE__, __LINE__);
    }
    if (!mValid.load()) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__),
                          "\nQEL_Waits4Data::dataWaiting called for uninitialized object. No socket available."));
    }
    const QEL_PlatformSocket::Handle handle = mHandle.load();
    QEL_TRACE(COMM_MAX, "poll( " << handle << ", " << mode << ", " << microseconds << " )");
    bool ready = false;
    const int32_t error = QEL_PlatformSocket::waitFor(handle, mode, microseconds, &ready);
    if (error != 0) {
        QEL_TRACE(TRACE_ALL, "select_error=" << error);
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
    // false means the time ran out without an error; the caller decides whether to wait again.
    return ready;
}

void QEL_Waits4Data::shutdown(int32_t how)
{
    QEL_MutexLock lock(&mMutex);
    if (!mValid.load()) {
        return;
    }
    QEL_TRACE(kPlatformMask, "shutdown( " << mHandle.load() << ", " << how << " )");
    // The handle stays valid after a shutdown, so close still has to release it.
    const int32_t error = QEL_PlatformSocket::shutdown(mHandle.load(), how);
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
}

void QEL_Waits4Data::close()
{
    QEL_MutexLock lock(&mMutex);
    if (!mValid.load()) {
        return;
    }
    // Cleared before the platform call: later waits are refused at once, and a close that fails is
    // not tried again on the same handle, not even by the destructor.
    mValid = false;
    const QEL_PlatformSocket::Handle handle = mHandle.load();
    QEL_TRACE(kPlatformMask, "close( " << handle << " )");
    const int32_t error = QEL_PlatformSocket::close(handle);
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
    mHandle = QEL_PlatformSocket::INVALID_HANDLE;
}
