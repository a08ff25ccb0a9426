#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/base/qel-cstring.h"
#include "platform/qel-platformfileidentity.h"

// Whether a user may read the files of a backup list. The client reads the
// files itself, so the planner asks for the client's user, not for its own:
// each path is looked up under that user's file-system identity (uid,
// primary and supplementary groups), so a directory the user cannot search
// hides the file as it would from the user, and the kernel decides whether
// the user could open it for reading. A file the user owns is decided by its
// owner bits without a second look-up, as the kernel would decide it.
//
// Threading: an immutable value; any thread. A look-up changes the calling
// thread's file-system ids for its length only; the threads that help with
// a long list are joined before it returns.
class QEL_ReadAccess {
public:
    explicit QEL_ReadAccess(QEL_PlatformFileIdentity identity);

    // The daemon's own effective user.
    static QEL_ReadAccess forOwnUser();
    // A user known by id, with the groups the databases give it.
    static QEL_ReadAccess forUser(uint32_t uid);

    // The decision from a file's mode bits and owner, as the kernel makes it
    // without access lists: root reads everything; the owner bits apply to
    // the owner, else the group bits when one of the user's groups owns the
    // file, else the other bits. Where the kernel cannot answer for another
    // identity, this decides.
    bool permits(uint32_t mode, uint32_t ownerUid, uint32_t ownerGid) const;

    struct Status {
        bool found = false;  // the status could be read
        bool readable = false;
        bool isDirectory = false;
        bool isRegular = false;
        int64_t size = 0;
    };
    // The status of each path (links followed) and the decision for it, all
    // under one change of identity per thread: a long list is split among
    // up to kMaxThreads threads, each looking up its part as the user.
    // Returns 0, or EPERM when this process cannot act for the user (a
    // daemon that is not root, for another user): every status is "not
    // found" then.
    int examine(const std::vector<QEL_CString>& paths, std::vector<Status>& statuses) const;
    // The threads a list of that many paths is looked up by, the calling
    // one included: 1 below 2 x kPathsPerThread.
    static size_t lookupThreads(size_t paths);
    static constexpr size_t kPathsPerThread = 2048;
    static constexpr size_t kMaxThreads = 4;

    uint32_t getUid() const { return mIdentity.getUid(); }
    const QEL_PlatformFileIdentity& getIdentity() const { return mIdentity; }

private:
    // Under the user's identity.
    Status examineOne(const QEL_CString& path) const;

    QEL_PlatformFileIdentity mIdentity;
};
