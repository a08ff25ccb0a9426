#include "dravik/planner/qel-readaccess.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/korvane-files.h"

namespace {

constexpr uint32_t kOwnerRead = 0400;
constexpr uint32_t kGroupRead = 0040;
constexpr uint32_t kOtherRead = 0004;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kRegularType = 0100000;

}  // namespace

QEL_ReadAccess::QEL_ReadAccess(QEL_PlatformFileIdentity identity) : mIdentity(std::move(identity)) {}

QEL_ReadAccess QEL_ReadAccess::forOwnUser()
{
    return QEL_ReadAccess(QEL_PlatformFileIdentity());
}

QEL_ReadAccess QEL_ReadAccess::forUser(uint32_t uid)
{
    return QEL_ReadAccess(QEL_PlatformFileIdentity::forUser(uid));
}

bool QEL_ReadAccess::permits(uint32_t mode, uint32_t ownerUid, uint32_t ownerGid) const
{
    if (mIdentity.getUid() == 0) {
        return true;
    }
    if (ownerUid == mIdentity.getUid()) {
        return (mode & kOwnerRead) != 0;
    }
    if (mIdentity.hasGroup(ownerGid)) {
        return (mode & kGroupRead) != 0;
    }
    return (mode & kOtherRead) != 0;
}

size_t QEL_ReadAccess::lookupThreads(size_t paths)
{
    return std::clamp<size_t>(paths / kPathsPerThread, 1, kMaxThreads);
}

int QEL_ReadAccess::examine(const std::vector<QEL_CString>& paths, std::vector<Status>& statuses) const
{
    statuses.assign(paths.size(), Status());
    // A look-up is mostly the kernel's time, and lists of many files are
    // common: parts of a long list are looked up by threads of their own,
    // each in a scope of its own. They are started before any scope is
    // taken, since a thread started inside one would keep the client's ids.
    const size_t parts = lookupThreads(paths.size());
    std::vector<int> errors(parts, 0);
    const auto examinePart = [&](size_t part) {
        const QEL_PlatformFileIdentity::Scope scope(mIdentity);
        if (scope.getError() != 0) {
            errors[part] = scope.getError();
            return;
        }
        const size_t end = paths.size() * (part + 1) / parts;
        for (size_t i = paths.size() * part / parts; i < end; ++i) {
            statuses[i] = examineOne(paths[i]);
        }
    };
    {
        std::vector<std::thread> helpers;
        struct Joiner {
            std::vector<std::thread>& threads;
            ~Joiner()
            {
                for (std::thread& thread : threads) {
                    thread.join();
                }
            }
        } joiner{helpers};
        size_t started = 1;
        for (; started < parts; ++started) {
            try {
                helpers.emplace_back(examinePart, started);
            } catch (const std::system_error&) {
                break;  // this thread looks up what no helper took
            }
        }
        examinePart(0);
        for (size_t part = started; part < parts; ++part) {
            examinePart(part);
        }
    }
    for (const int error : errors) {
        if (error != 0) {
            statuses.assign(paths.size(), Status());
            return error;
        }
    }
    return 0;
}

QEL_ReadAccess::Status QEL_ReadAccess::examineOne(const QEL_CString& path) const
{
    Status result;
    korvane::platform::FileStatus status;
    if (korvane::platform::statPath(path.data(), status) != 0) {
        return result;
    }
    result.found = true;
    result.isDirectory = status.isDirectory;
    result.isRegular = (status.mode & kTypeMask) == kRegularType;
    result.size = status.size;
    // Root and the owner are decided by the bits alone; access lists name
    // neither.
    if (mIdentity.getUid() == 0 || status.uid == mIdentity.getUid()) {
        result.readable = permits(status.mode, status.uid, status.gid);
        return result;
    }
    const int error = korvane::platform::checkReadableByThread(path.data());
    result.readable = error == ENOSYS ? permits(status.mode, status.uid, status.gid) : error == 0;
    return result;
}
