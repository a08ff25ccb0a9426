#pragma once

#include <cstdint>
#include <vector>

#include "library/base/qel-cstring.h"

// Whether a user may read a file, decided from the file's status the way
// the kernel decides an open for reading: root reads everything; for other
// users the owner bits apply when the user owns the file, else the group
// bits when one of the user's groups owns it, else the other bits. The
// client reads the files of its list itself, so the planner asks this for
// the client's user, not for its own.
//
// The groups are the user's primary group from the password database (and,
// for the daemon's own user, its effective group). The platform layer gives
// no supplementary groups yet; a user who may read a file only through a
// supplementary group is refused, so such a file is reported missing rather
// than failing later in the client.
//
// Threading: an immutable value; any thread.
class QEL_ReadAccess {
public:
    QEL_ReadAccess(uint32_t uid, std::vector<uint32_t> groups);

    // The daemon's own effective user.
    static QEL_ReadAccess forOwnUser();
    // A user known by id; a user the password database does not know has
    // no groups.
    static QEL_ReadAccess forUser(uint32_t uid);

    // The decision for a file's mode bits and owner.
    bool permits(uint32_t mode, uint32_t ownerUid, uint32_t ownerGid) const;

    struct Status {
        bool found = false;  // the status could be read
        bool readable = false;
        bool isDirectory = false;
        bool isRegular = false;
        int64_t size = 0;
    };
    // The status of a path (links followed) and the decision for it.
    Status examine(const QEL_CString& path) const;

    uint32_t getUid() const { return mUid; }

private:
    uint32_t mUid;
    std::vector<uint32_t> mGroups;
};
