#include "dravik/planner/qel-passwordrunfile.h"

#include <string>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-files.h"
#include "platform/korvane-toolrunner.h"
#include "platform/qel-platformfileidentity.h"

namespace {

constexpr uint32_t kTraceMask = DRAVIK_MIN;

[[noreturn]] void raiseSaveFailure(const QEL_CString& path, const std::string& reason)
{
    throw QEL_Exception(QEL_MsgString(1014, "VQM1014E", path.data(), reason.c_str()));
}

std::string errorText(int error)
{
    const QEL_CString text = QEL_ErrnoException::systemErrorText(error);
    return std::string(text.data(), text.length());
}

void removeQuietly(const QEL_CString& path)
{
    korvane::platform::removeFile(path.data());
}

// The platform layer has no owner change of its own, so chown runs like any
// tool: an argument vector, "-h" so that a link put in the file's place is
// changed itself and never what it points to. A child gets the process's
// ids, not the thread's: acting for a client, the tool runs as the client's
// user, so it may change only what the client could.
void giveOwner(const QEL_CString& stagingPath, uint32_t uid, uint32_t gid, const QEL_CString& path)
{
    korvane::platform::ToolCommand command;
    const uint32_t fileUser = QEL_PlatformFileIdentity::currentFileUserId();
    if (fileUser != korvane::platform::effectiveUserId()) {
        korvane::platform::UserIdentity client;
        if (!korvane::platform::lookupUser(fileUser, client)) {
            raiseSaveFailure(path, "the owner cannot be kept: no user " + std::to_string(fileUser));
        }
        command.user = client.name;
    }
    command.program = "chown";
    command.arguments = {"-h", std::to_string(uid) + ":" + std::to_string(gid), "--",
                         std::string(stagingPath.data(), stagingPath.length())};
    command.environment = korvane::platform::environmentEntries();
    int32_t exitCode = 0;
    std::string output;
    const int error = korvane::platform::runTool(command, exitCode, &output);
    if (error != 0) {
        raiseSaveFailure(path, "the owner cannot be kept: " + errorText(error));
    }
    if (exitCode != 0) {
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
            output.pop_back();
        }
        raiseSaveFailure(path, "the owner cannot be kept: " + output);
    }
}

}  // namespace

QEL_OnlyPointer<QEL_VqmFile> QEL_PasswordRunFile::load(const QEL_CString& path)
{
    if (!QEL_File::exists(path, 1) || QEL_File::getSize(path) == 0) {
        QEL_TRACE(kTraceMask, "no server entries yet in " << path.data());
        return QEL_OnlyPointer<QEL_VqmFile>(new QEL_VqmFile());
    }
    return QEL_VqmFile::loadVqmfile(path);
}

QEL_CString QEL_PasswordRunFile::stagingName(const QEL_CString& path)
{
    return path + QEL_CString(".owner");
}

void QEL_PasswordRunFile::save(const QEL_VqmFile& file, const QEL_CString& path)
{
    QEL_VqmFile::Lock lock(path);
    if (!QEL_File::exists(path, 1)) {
        QEL_VqmFile::saveVqmfile(file, path);
        return;
    }
    const QEL_File::Status status = QEL_File::getStat(path);
    // The ids new files get: the client's, when the daemon acts for one.
    const uint32_t fileUser = QEL_PlatformFileIdentity::currentFileUserId();
    if (status.uid == fileUser && status.gid == QEL_PlatformFileIdentity::currentFileGroupId()) {
        QEL_VqmFile::saveVqmfile(file, path);
        return;
    }
    QEL_TRACE(kTraceMask, "keeping owner " << status.uid << ":" << status.gid << " of " << path.data());
    const QEL_CString staging = stagingName(path);
    const QEL_CString stagingLock = QEL_VqmFile::Lock::lockFileName(staging);
    try {
        QEL_VqmFile::saveVqmfile(file, staging);
        giveOwner(staging, status.uid, status.gid, path);
        const int error = korvane::platform::renameFile(staging.data(), path.data());
        if (error != 0) {
            raiseSaveFailure(path, errorText(error));
        }
    } catch (const QEL_Exception&) {
        removeQuietly(staging);
        removeQuietly(stagingLock);
        throw;
    }
    removeQuietly(stagingLock);
}
