#include "dravik/planner/qel-readaccess.h"

#include <algorithm>
#include <utility>

#include "platform/korvane-files.h"
#include "platform/korvane-toolrunner.h"

namespace {

constexpr uint32_t kOwnerRead = 0400;
constexpr uint32_t kGroupRead = 0040;
constexpr uint32_t kOtherRead = 0004;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kRegularType = 0100000;

}  // namespace

QEL_ReadAccess::QEL_ReadAccess(uint32_t uid, std::vector<uint32_t> groups) : mUid(uid), mGroups(std::move(groups)) {}

QEL_ReadAccess QEL_ReadAccess::forOwnUser()
{
    QEL_ReadAccess access = forUser(korvane::platform::effectiveUserId());
    const uint32_t gid = korvane::platform::effectiveGroupId();
    if (std::find(access.mGroups.begin(), access.mGroups.end(), gid) == access.mGroups.end()) {
        access.mGroups.push_back(gid);
    }
    return access;
}

QEL_ReadAccess QEL_ReadAccess::forUser(uint32_t uid)
{
    std::vector<uint32_t> groups;
    korvane::platform::UserIdentity identity;
    if (korvane::platform::lookupUser(uid, identity)) {
        groups.push_back(identity.gid);
    }
    return QEL_ReadAccess(uid, std::move(groups));
}

bool QEL_ReadAccess::permits(uint32_t mode, uint32_t ownerUid, uint32_t ownerGid) const
{
    if (mUid == 0) {
        return true;
    }
    if (ownerUid == mUid) {
        return (mode & kOwnerRead) != 0;
    }
    if (std::find(mGroups.begin(), mGroups.end(), ownerGid) != mGroups.end()) {
        return (mode & kGroupRead) != 0;
    }
    return (mode & kOtherRead) != 0;
}

QEL_ReadAccess::Status QEL_ReadAccess::examine(const QEL_CString& path) const
{
    Status result;
    korvane::platform::FileStatus status;
    if (korvane::platform::statPath(path.data(), status) != 0) {
        return result;
    }
    result.found = true;
    result.readable = permits(status.mode, status.uid, status.gid);
    result.isDirectory = status.isDirectory;
    result.isRegular = (status.mode & kTypeMask) == kRegularType;
    result.size = status.size;
    return result;
}
