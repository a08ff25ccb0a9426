#include "platform/qel-platformfileidentity.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/korvane-toolrunner.h"

namespace {

// The group the kernel shows for an id it cannot map; it owns nothing.
constexpr uint32_t kOverflowGroup = 65534;
// Asks for the current id without changing it.
constexpr uint32_t kNoChange = static_cast<uint32_t>(-1);

std::vector<uint32_t> threadGroups()
{
    std::vector<uint32_t> groups;
    for (int round = 0; round < 8; ++round) {
        const int count = ::getgroups(0, nullptr);
        if (count <= 0) {
            return {};
        }
        groups.resize(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.data());
        if (got >= 0) {
            groups.resize(static_cast<size_t>(got));
            return groups;
        }
    }
    return {};
}

// The system call itself: only the calling thread's groups change.
int setThreadGroups(const std::vector<uint32_t>& groups)
{
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) {
        return errno;
    }
    return 0;
}

// setfsuid and setfsgid answer the previous id whatever happens; asking
// again with an id that cannot be set tells whether the change took.
bool setFileUser(uint32_t uid)
{
    ::setfsuid(uid);
    return static_cast<uint32_t>(::setfsuid(kNoChange)) == uid;
}

bool setFileGroup(uint32_t gid)
{
    ::setfsgid(gid);
    return static_cast<uint32_t>(::setfsgid(kNoChange)) == gid;
}

}  // namespace

QEL_PlatformFileIdentity::QEL_PlatformFileIdentity() : mUid(::geteuid()), mGid(::getegid()), mGroups(threadGroups()) {}

QEL_PlatformFileIdentity::QEL_PlatformFileIdentity(uint32_t uid, uint32_t gid, std::vector<uint32_t> groups)
    : mUid(uid),
      mGid(gid),
      mGroups(std::move(groups))
{}

QEL_PlatformFileIdentity QEL_PlatformFileIdentity::forUser(uint32_t uid)
{
    korvane::platform::UserIdentity user;
    if (!korvane::platform::lookupUser(uid, user)) {
        return QEL_PlatformFileIdentity(uid, kOverflowGroup, {});
    }
    std::vector<uint32_t> groups;
    if (korvane::platform::userGroups(user, groups) != 0) {
        groups.assign(1, user.gid);
    }
    return QEL_PlatformFileIdentity(uid, user.gid, std::move(groups));
}

bool QEL_PlatformFileIdentity::hasGroup(uint32_t gid) const
{
    return gid == mGid || std::find(mGroups.begin(), mGroups.end(), gid) != mGroups.end();
}

int QEL_PlatformFileIdentity::usableHere() const
{
    const uint32_t own = ::geteuid();
    return own == 0 || mUid == own || mUid == 0 ? 0 : EPERM;
}

uint32_t QEL_PlatformFileIdentity::currentFileUserId()
{
    return static_cast<uint32_t>(::setfsuid(kNoChange));
}

uint32_t QEL_PlatformFileIdentity::currentFileGroupId()
{
    return static_cast<uint32_t>(::setfsgid(kNoChange));
}

QEL_PlatformFileIdentity::Scope::Scope(const QEL_PlatformFileIdentity& identity)
{
    mError = identity.usableHere();
    // Root acts as root, and a daemon that is not root acts as itself for
    // its own user and for root.
    if (mError != 0 || identity.getUid() == 0 || ::geteuid() != 0) {
        return;
    }
    mSavedUid = currentFileUserId();
    mSavedGid = currentFileGroupId();
    mSavedGroups = threadGroups();
    mError = setThreadGroups(identity.getGroups());
    if (mError != 0) {
        return;
    }
    mSwitched = true;
    if (!setFileGroup(identity.getGid()) || !setFileUser(identity.getUid())) {
        mError = EPERM;
        restore();
    }
}

QEL_PlatformFileIdentity::Scope::~Scope()
{
    restore();
}

void QEL_PlatformFileIdentity::Scope::restore()
{
    if (!mSwitched) {
        return;
    }
    mSwitched = false;
    // A thread that cannot get the daemon's ids back would go on with
    // another user's rights, or lend its own to the next client: no state
    // to go on from.
    if (!setFileUser(mSavedUid) || !setFileGroup(mSavedGid) || setThreadGroups(mSavedGroups) != 0) {
        std::abort();
    }
}
