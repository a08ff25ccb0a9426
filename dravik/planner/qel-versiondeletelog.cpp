#include "dravik/planner/qel-versiondeletelog.h"

#include <cerrno>
#include <cstdio>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-filelogwriter.h"
#include "library/thread/qel-multilogwriter.h"
#include "library/thread/qel-tlslogwriter.h"
#include "platform/korvane-files.h"
#include "platform/korvane-toolrunner.h"

namespace {

constexpr const char* kFileName = "/trevle_version_delete.log";
constexpr uint32_t kFileTypeMask = 0170000;
constexpr uint32_t kRegularFile = 0100000;

}  // namespace

QEL_VersionDeleteLog::QEL_VersionDeleteLog() = default;

QEL_VersionDeleteLog::~QEL_VersionDeleteLog()
{
    close();
}

QEL_CString QEL_VersionDeleteLog::pathIn(const QEL_CString& directory)
{
    return directory + kFileName;
}

void QEL_VersionDeleteLog::open(const QEL_CString& path)
{
    close();
    int error = 0;
    std::FILE* pFile = korvane::platform::openStreamNoFollow(path.data(), "a", error);
    if (pFile == nullptr) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
    // The link was refused by the open; a file someone else put under the
    // name, or a device or pipe, is not written to. In the sticky shared
    // directory nobody else can swap a file of ours between the two steps.
    korvane::platform::FileStatus status;
    const int statError = korvane::platform::statPath(path.data(), status);
    if (statError != 0 || (status.mode & kFileTypeMask) != kRegularFile ||
        status.uid != korvane::platform::effectiveUserId()) {
        std::fclose(pFile);
        throw QEL_ErrnoException(statError != 0 ? statError : EPERM, __FILE__, __LINE__);
    }
    mpcFile = std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, pFile, nullptr);
    mpcFanOut = std::make_shared<QEL_MultiLogWriter>();
    mpcFanOut->add(mpcFile);
    // Other threads see a silent writer: only this thread's messages belong
    // to the version delete.
    mpcThread = std::make_shared<QEL_TlsLogWriter>(nullptr);
    mpcThread->setThreadWriter(mpcFanOut);
    QEL_DefaultLog::create(mpcThread);
}

void QEL_VersionDeleteLog::addServerWriter(const WriterPtr& pcWriter)
{
    if (mpcFanOut && pcWriter) {
        mpcServer = pcWriter;
        mpcFanOut->add(pcWriter);
    }
}

QEL_VersionDeleteLog::WriterPtr QEL_VersionDeleteLog::close()
{
    if (mpcThread) {
        QEL_DefaultLog::remove(mpcThread);
        mpcThread->setThreadWriter(nullptr);
    }
    if (mpcFanOut) {
        mpcFanOut->removeAll();
    }
    mpcThread.reset();
    mpcFanOut.reset();
    mpcFile.reset();
    WriterPtr pcServer = mpcServer;
    mpcServer.reset();
    return pcServer;
}
