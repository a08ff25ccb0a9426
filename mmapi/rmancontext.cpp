/*
 * Fills and empties the state that the calls of a session share. Application objects are made by
 * the first call that asks for their kind and stay until the destructor, while the piece and the
 * error are replaced by later calls.
 */
#include "mmapi/rmancontext.h"

#include "library/base/qel-exception.h"
#include "library/thread/qel-defaulttrace.h"

RMANContext::RMANContext() = default;

RMANContext::~RMANContext() noexcept(false)
{
    QEL_TRACE(APPLICATION_MIN, "~RMANContext()");
    QEL_TRACE(APPLICATION_MIN, "deleting the ZARN file ...");
    // Dropped here by hand, because the member's own destruction would come only after the
    // applications are gone.
    pcZarnFile = QEL_CountedPointer<QEL_SbtPieceFile>();
    // Removal, information, restore, backup: the reverse of the kinds.
    for (int32_t kind = QEL_SbtApplication::Remove; kind >= QEL_SbtApplication::Backup; --kind) {
        mApplications[kind].reset();
    }
}

void RMANContext::setZarnFile(const QEL_CountedPointer<QEL_SbtPieceFile>& pcFile)
{
    if (pcFile.get() != pcZarnFile.get()) {
        pcZarnFile = pcFile;
    }
}

QEL_SbtApplication& RMANContext::getApplication(QEL_SbtApplication::Kind kind)
{
    std::unique_ptr<QEL_SbtApplication>& pcApplication = mApplications[kind];
    if (pcApplication.get() == nullptr) {
        pcApplication = QEL_SbtApplication::create(kind);
        // The flag is raised only after setLogFile returns, so if that throws, the next kind to be
        // made tries again.
        if (!mLogFileSet) {
            pcApplication->setLogFile();
            mLogFileSet = true;
        }
    }
    return *pcApplication;
}

void RMANContext::setError(const QEL_Exception& exception)
{
    setError(SBT_ERROR_FAILED, exception.getMessage().toAscii());
}

void RMANContext::setError(uint32_t code, const QEL_CString& text)
{
    mErrorCode = code;
    mErrorText = text;
}
