/*
 * Two hooks around an operation: the entry hook publishes the environment, remembers the back-end
 * command and runs the front-end one, and the exit hook runs what was remembered. The exit hook
 * relies on the entry hook having run first, as it gets no configuration of its own.
 */
#include "common/datamover/qel-runfrontendbackend.h"

#include "common/messages/qel-configmessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr uint32_t kTrace = 0x400;

// Runs one command line and says whether it ended with 0. The two info
// messages bracket it so that its own output sits between them in the log.
bool runCommand(const QEL_WString& command, int32_t startId, const char* pStart, int32_t endId, const char* pEnd,
                int32_t errorId, const char* pError)
{
    QEL_DefaultLog::info(QEL_MsgString(startId, pStart));
    // The call blocks until the command has ended, so the end message is written for a failed
    // command too, before the error.
    const int32_t result = QEL_System::system(command.toAscii());
    QEL_DefaultLog::info(QEL_MsgString(endId, pEnd));
    if (result != 0) {
        QEL_DefaultLog::error(QEL_MsgString(errorId, pError));
        return false;
    }
    return true;
}

}  // namespace

QEL_RunFrontendBackend::QEL_RunFrontendBackend(const QEL_InitMessage& initMessage)
{
    // Other kinds of init message carry no input file here, so mInputFile keeps its default value.
    if (const auto* pTrevle = dynamic_cast<const QEL_TrevleInitMessage*>(&initMessage)) {
        mInputFile = pTrevle->getInputFile();
    }
}

QEL_RunFrontendBackend::~QEL_RunFrontendBackend() = default;

bool QEL_RunFrontendBackend::onEntry(const QEL_ConfigMessage& config)
{
    // Set before the check for an empty front end, because a profile with only a back end needs
    // both variables as well.
    QEL_System::setenv("BACK_FILELIST", mInputFile.toAscii());
    QEL_System::setenv("BACK_RUNID", config.getBid().toAscii());
    // Stored before the front end runs, so a failing front end does not keep the back end from
    // running at exit.
    mBackend = config.getBackend();
    QEL_TRACE(kTrace, "QEL_CSTR(inFile)=" << mInputFile.toAscii().data());
    QEL_TRACE(kTrace, "QEL_CSTR(configMessage.getBid())=" << config.getBid().toAscii().data());
    QEL_TRACE(kTrace, "QEL_CSTR(backend)=" << mBackend.toAscii().data());

    const QEL_WString frontend = config.getFrontend();
    if (frontend.isEmpty()) {
        return true;
    }
    QEL_TRACE(kTrace, "QEL_CSTR(configMessage.getFrontend())=" << frontend.toAscii().data());
    return runCommand(frontend, 2013, "VQM2013I", 2014, "VQM2014I", 2010, "VQM2010E");
}

// The exit code is ignored: the back end runs after a failed operation just as after a good one.
bool QEL_RunFrontendBackend::onExit(int32_t /*code*/)
{
    if (mBackend.isEmpty()) {
        return true;
    }
    return runCommand(mBackend, 2015, "VQM2015I", 2016, "VQM2016I", 2011, "VQM2011E");
}
