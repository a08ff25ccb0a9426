/*
 * Lets the processes of one backup agree on a single backup id through a small file beside the
 * database. The constructor checks the two names and derives the paths; run() then takes the
 * process-wide lock and the file lock, reads the id file and runs the caller's step. A stored id
 * is given to the planner before the step; with none stored, the id the planner holds after the
 * step is written. Both locks are held from before the read until run() leaves, so no other
 * exchange for the same base comes between reading and writing.
 */
#include "dravik/handlers/qel-hanabackupidexchange.h"

#include <optional>
#include <string>
#include <vector>

#include "dravik/acceptor/qel-filemutex.h"
#include "dravik/planner/qel-clientfilescope.h"
#include "dravik/planner/qel-para.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-mutexlock.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-files.h"
#include "platform/korvane-privatefiles.h"

namespace {

// Orders the exchanges of the daemon's connections; the file lock orders
// the processes.
bool isSid(const QEL_WString& sid)
{
    if (sid.length() != 3) {
        return false;
    }
    for (size_t i = 0; i < sid.length(); ++i) {
        const char16_t c = sid[i];
        const bool letterOrDigit = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (!letterOrDigit) {
            return false;
        }
    }
    return true;
}

// Refuses ".." anywhere in the name, so "a..b" fails as well; a single dot, as in "a.b", passes.
bool isFileName(const QEL_CString& name)
{
    if (name.length() == 0 || name.contains("..")) {
        return false;
    }
    for (size_t i = 0; i < name.length(); ++i) {
        // Unsigned, because with a signed char the bytes from 0x80 up would be negative and fail
        // the test for control characters.
        const auto c = static_cast<unsigned char>(name.data()[i]);
        if (c == '/' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void raiseFileError(int error, const QEL_CString& path, int32_t line)
{
    QEL_TRACE(DRAVIK_MIN, "HANA backup-id exchange: " << path.data() << ": error " << error);
    throw QEL_ErrnoException(error, __FILE__, line);
}

}  // namespace

QEL_HanaBackupIdExchange::QEL_HanaBackupIdExchange(const QEL_WString& sid, const QEL_CString& hanaBid)
    : mHanaBid(hanaBid)
{
    if (!isSid(sid)) {
        throw QEL_IllegalParameterException(QEL_WString(u"SID"), sid, __FILE__, __LINE__);
    }
    if (!isFileName(hanaBid)) {
        throw QEL_IllegalParameterException(QEL_CString("HANA backup id"), hanaBid, __FILE__, __LINE__);
    }
    // For SID "ABC" and id "x1" under the default root, the base becomes
    // "/usr/sap/ABC/SYS/global/hdb/opt/hdbconfig/.erpshared/x1"; run() appends ".lock" and ".bid"
    // to it.
    const QEL_CString shared = sid.toAscii() + QEL_CString("/SYS/global/hdb/opt/hdbconfig/.erpshared");
    mDirectory = QEL_System::makeAbsolutePath(shared, sapRoot());
    mBase = QEL_System::makeAbsolutePath(hanaBid, mDirectory);
}

QEL_CString QEL_HanaBackupIdExchange::sapRoot()
{
    std::string root;
    // A variable that is set but empty counts as not set.
    if (korvane::platform::getVariable("DRAVIK_SAP_ROOT", root) && !root.empty()) {
        return QEL_CString(root.c_str());
    }
    return QEL_CString("/usr/sap/");
}

void QEL_HanaBackupIdExchange::makeSharedDirectory() const
{
    const int made = korvane::platform::makePrivateDirectory(mDirectory.data());
    if (made == 0) {
        // Only a directory made by this call gets its mode set; one that was already there keeps
        // its own.
        const int changed = korvane::platform::changeMode(mDirectory.data(), 0755);
        if (changed != 0) {
            raiseFileError(changed, mDirectory, __LINE__);
        }
        return;
    }
    // Making the directory also fails when it already exists, so a failure is accepted if a real
    // directory, not a link, stands there. Otherwise the error of the making is raised, not that
    // of the lookups.
    bool isLink = false;
    const int looked = korvane::platform::linkStatus(mDirectory.data(), isLink);
    if (looked != 0) {
        raiseFileError(made, mDirectory, __LINE__);
    }
    korvane::platform::FileStatus status;
    if (isLink || korvane::platform::statPath(mDirectory.data(), status) != 0 || !status.isDirectory) {
        // Something else than the shared directory stands at its path.
        raiseFileError(made, mDirectory, __LINE__);
    }
}

int32_t QEL_HanaBackupIdExchange::run(QEL_Para& planner, const std::function<int32_t()>& step,
                                      const std::function<void()>& registerProcess)
{
    QEL_TRACE(DRAVIK_MIN, "externalHanaBid.data()=" << mHanaBid.data());
    // The shared files belong to the client's database: they are used with
    // the client's rights (the lock only while it is taken, the id file while
    // it is read and written), and the step in between has scopes of its own.
    std::optional<QEL_ClientFileScope> asClient(std::in_place, planner.getClientIdentity(), mDirectory);
    makeSharedDirectory();
    planner.setHanaSharedBase(mBase);
    planner.setExternalHanaBid(mHanaBid);

    QEL_TRACE(DRAVIK_MIN, "Acquiring trevle lock");
    // The planner's order: its process-wide lock, then the file lock. The
    // run counter's update inside takes both again (both are re-entrant).
    QEL_MutexLock exchange(&QEL_Para::getPlannerMutex());
    QEL_TRACE(DRAVIK_MIN, "Got trevle lock");
    QEL_FileMutex fileLock(mBase + QEL_CString(".lock"));
    QEL_TRACE(DRAVIK_MIN, "Acquiring file lock");
    fileLock.lock();
    QEL_TRACE(DRAVIK_MIN, "Got file lock");
    // Destroyed before the two locks declared above it, so the file lock is released first and the
    // process-wide lock last, on return as on an exception. The destructor swallows exceptions,
    // since one leaving it would end the process.
    struct Unlock {
        QEL_FileMutex& lock;
        ~Unlock()
        {
            try {
                lock.unlock();
            } catch (...) {
            }
        }
    } unlock{fileLock};

    const QEL_CString idFile = mBase + QEL_CString(".bid");
    // Opened without following a link; a missing file is made empty and
    // counts as absent, like an empty one.
    int fd = -1;
    const int opened = korvane::platform::openLockFile(idFile.data(), 0644, fd);
    if (opened != 0) {
        raiseFileError(opened, idFile, __LINE__);
    }
    QEL_CString stored;
    {
        int error = 0;
        std::FILE* pFile = korvane::platform::openDescriptorStream(fd, "r", error);
        if (pFile == nullptr) {
            raiseFileError(error, idFile, __LINE__);
        }
        // Only the first line counts, and at most 511 bytes of it.
        char buffer[512];
        if (std::fgets(buffer, sizeof(buffer), pFile) != nullptr) {
            stored = QEL_CString(buffer).trim(QEL_CString::both);
        }
        std::fclose(pFile);
    }
    asClient.reset();
    // No stored id makes this process the writer. A second process meanwhile waits in
    // fileLock.lock() and afterwards finds the id that was written below.
    const bool write = stored.length() == 0;
    if (!write) {
        planner.set_bid(QEL_WString(stored));
        QEL_TRACE(DRAVIK_MIN, "Read BID: '" << stored.data() << "' from file");
    }
    // If the step throws, neither the write nor the registration happens; the id file stays empty
    // and the next process becomes the writer.
    const int32_t result = step();
    if (write) {
        const QEL_CString full = planner.getFullBackupId();
        QEL_TRACE(DRAVIK_MIN, "Wrote BID: '" << full.data() << "' into file");
        const QEL_ClientFileScope asClientAgain(planner.getClientIdentity(), idFile);
        const int replaced = korvane::platform::replaceFileContents(
            std::string(mDirectory.data()), ".bid-", std::string(idFile.data()), full.data(), full.length(), 0644);
        if (replaced != 0) {
            raiseFileError(replaced, idFile, __LINE__);
        }
    }
    // Comes after the write, so a process whose id could not be stored is not registered. An empty
    // function would throw when called, hence the test.
    if (registerProcess) {
        registerProcess();
    }
    return result;
}
