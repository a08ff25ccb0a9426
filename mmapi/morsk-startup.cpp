// The library's start-up and clean-up: the catalogue and the default log at
// load, their release before the library's process-wide objects go.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/datamover/qel-datamoverapplication.h"
#include "library/base/qel-application.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "mmapi/korvane-sbt.h"
#include "mmapi/morsk-library.h"

namespace {

std::mutex stateLock;
bool startupDone = false;  // stateLock
bool cleanupDone = false;  // stateLock

// VORN_NLS_CATALOG_PATH, else where the daemon's program finds it.
QEL_CString catalogueDirectory()
{
    // The daemon's entry is read only when it is needed: without one the
    // variable alone finds the catalogue.
    const QEL_CString variable = QEL_System::getenv("VORN_NLS_CATALOG_PATH");
    if (!variable.isEmpty()) {
        return variable;
    }
    const QEL_CString program = QEL_DatamoverApplication::getDravikDirectory().toAscii();
    const std::string directory =
        QEL_NlsWrapper_catalogueDirectory(std::string(program.data(), program.length()), "zarnerp.cat");
    return QEL_CString(directory.data(), directory.size());
}

void runCleanup()
{
    __fini_Lib();
}

}  // namespace

extern "C" void __init_Lib(void)
{
    {
        std::lock_guard<std::mutex> lock(stateLock);
        if (startupDone) {
            return;
        }
        startupDone = true;
    }
    try {
        QEL_StackTraceMark::initialize();
        QEL_NlsWrapper_init("zarnerp.cat", catalogueDirectory().data(), 0, nullptr);
        QEL_DefaultLog::create(QEL_Application::getTlsLogWriter());
    } catch (const QEL_Exception& exception) {
        morsk::setStartupError(exception.getMessage().toAscii());
    } catch (...) {
    }
    // Registered last, so that it runs before the objects made above go,
    // whether the library is unloaded or the process ends.
    std::atexit(runCleanup);
    errno = 0;
}

extern "C" void __fini_Lib(void)
{
    {
        std::lock_guard<std::mutex> lock(stateLock);
        if (cleanupDone) {
            return;
        }
        cleanupDone = true;
    }
    try {
        const int error = errno;
        QEL_TRACE(APPLICATION_MIN, "errno"
                                       << "=" << error);
        if (error != 0) {
            QEL_TRACE(APPLICATION_MIN, std::strerror(error));
        }
        QEL_Application::releaseLogWriters();
        QEL_DefaultLog::destroy();
        QEL_Serializable::deleteRegisteredClasses();
        stopTrace();
        QEL_StackTraceMark::release();
    } catch (...) {
    }
    errno = 0;
}
