#include "library/base/qel-exceptionindestructorhandler.h"

#include <atomic>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-reporter.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

namespace {

// Installed at program start, if ever; read by every destructor that follows
// the convention.
std::atomic<QEL_ExceptionInDestructorHandler*> installedHandler{nullptr};

}  // namespace

QEL_ExceptionInDestructorHandler::~QEL_ExceptionInDestructorHandler() = default;

bool QEL_ExceptionInDestructorHandler::shouldRethrow()
{
    QEL_Reporter::error(QEL_MsgString(9214, "VQM9214E"));
    QEL_Reporter::reportCallStack();
    return true;
}

QEL_ExceptionInDestructorHandler::QEL_ExceptionInDestructorHandler(const QEL_ExceptionInDestructorHandler& /*other*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_ExceptionInDestructorHandler& QEL_ExceptionInDestructorHandler::operator=(
    const QEL_ExceptionInDestructorHandler& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

void QEL_ExceptionInDestructorHandler::setHandler(QEL_ExceptionInDestructorHandler* handler)
{
    delete installedHandler.exchange(handler);
}

bool QEL_ExceptionInDestructorHandler::onException()
{
    try {
        QEL_ExceptionInDestructorHandler* handler = installedHandler.load();
        if (handler != nullptr) {
            return handler->shouldRethrow();
        }
        QEL_ExceptionInDestructorHandler defaultHandler;
        return defaultHandler.shouldRethrow();
    } catch (...) {
        return true;
    }
}

bool QEL_ExceptionInDestructorHandler::decide(const char* sourceFile, int32_t line, bool mayRethrow)
{
    // Called from the handler of guardDestruction, so the caught exception is
    // the current one.
    try {
        throw;
    } catch (const QEL_Exception& e) {
        try {
            if (traceEnabled(APPLICATION_MIN)) {
                QEL_MutexLock lock(&traceLock);
                traceLine(APPLICATION_MIN, sourceFile, line) << "QEL_CSTR(e.getMessage())"
                                                             << "=" << e.getMessage().toAscii().data() << std::endl;
                traceLine(APPLICATION_MIN, sourceFile, line) << "QEL_CSTR(e.getStackTrace())"
                                                             << "=" << e.getStackTrace().toAscii().data() << std::endl;
            }
        } catch (...) {
            // Tracing a failure must not turn into a second one.
        }
    } catch (...) {
    }
    const bool rethrow = onException();
    // A throw leaving a noexcept destructor, or any destructor while another
    // exception unwinds the stack, terminates the process.
    return rethrow && mayRethrow && std::uncaught_exceptions() == 0;
}
