#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The rights with which a thread uses the file system, over Linux's
// per-thread file-system ids (setfsuid, setfsgid) and the raw setgroups
// system call, which changes only the calling thread's groups (the C
// library's setgroups would change every thread's).
//
// The daemon serves several local users and runs as root: a path that a
// client names is used inside a Scope of that client's identity, so the
// kernel decides what the client's own user could do (its uid, primary and
// supplementary groups), never more. A daemon that is not root cannot take
// another identity: its own user and root then act as the daemon, every
// other identity is refused (EPERM), so the daemon's rights are never lent.
//
// Threading: an identity is an immutable value for any thread. A Scope
// changes only the thread that makes it and is destroyed on that thread; a
// thread started inside a Scope would keep the identity, so none is.
class QEL_PlatformFileIdentity {
public:
    // This process's own effective identity: a Scope of it changes nothing.
    QEL_PlatformFileIdentity();
    QEL_PlatformFileIdentity(uint32_t uid, uint32_t gid, std::vector<uint32_t> groups);

    // The user's primary group from the password database and its groups
    // from the group database; a user that the password database does not
    // know gets the overflow group and no other.
    static QEL_PlatformFileIdentity forUser(uint32_t uid);

    uint32_t getUid() const { return mUid; }
    uint32_t getGid() const { return mGid; }
    // Supplementary groups; the primary group may be among them.
    const std::vector<uint32_t>& getGroups() const { return mGroups; }
    bool hasGroup(uint32_t gid) const;

    // 0 when a Scope of the identity works in this process (root, or the
    // identity is this process's user or root), else EPERM.
    int usableHere() const;

    // The file-system ids the calling thread uses now.
    static uint32_t currentFileUserId();
    static uint32_t currentFileGroupId();

    // The calling thread uses the identity from construction to destruction,
    // however the scope is left; the ids it had before come back in reverse
    // order (user first, so root's rights return before the groups are set).
    class Scope {
    public:
        explicit Scope(const QEL_PlatformFileIdentity& identity);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // 0 when the thread now acts with the identity's rights (or needed
        // no change); EPERM for an identity this process cannot take, or the
        // errno of the switch that failed: nothing is changed then.
        int getError() const { return mError; }

    private:
        void restore();

        int mError = 0;
        bool mSwitched = false;
        uint32_t mSavedUid = 0;
        uint32_t mSavedGid = 0;
        std::vector<uint32_t> mSavedGroups;
    };

private:
    uint32_t mUid;
    uint32_t mGid;
    std::vector<uint32_t> mGroups;
};
