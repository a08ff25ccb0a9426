#pragma once

#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "platform/qel-platformfileidentity.h"

// A path that a client named (a profile value, a list, a restore target, a
// shared file of its database) is used inside one of these: the thread has
// the client's file-system rights until the scope ends, however it ends, so
// the daemon does with the path only what the client's own user could. A
// daemon that cannot take the client's rights (it is not root, and the
// client is neither its user nor root) refuses instead of lending its own.
// The daemon's own files (its trace, the registry, the version-delete log)
// are never used inside one.
//
// Threading: made and destroyed on one thread, which starts no thread and
// takes no file of the daemon's own meanwhile.
class QEL_ClientFileScope {
public:
    // QEL_Exception VQM4018E naming the path when the daemon cannot act
    // with the client's rights.
    QEL_ClientFileScope(const QEL_PlatformFileIdentity& client, const QEL_CString& path);
    QEL_ClientFileScope(const QEL_ClientFileScope&) = delete;
    QEL_ClientFileScope& operator=(const QEL_ClientFileScope&) = delete;

    // The refusal for the path (VQM4018E).
    static QEL_MsgString refusal(const QEL_PlatformFileIdentity& client, const QEL_CString& path);

private:
    QEL_PlatformFileIdentity::Scope mScope;
};
