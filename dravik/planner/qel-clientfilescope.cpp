/*
 * Takes a client's file-system rights through a scope member for as long as the object lives, and
 * turns a failure to take them into an exception that names the path.
 */
#include "dravik/planner/qel-clientfilescope.h"

#include <cstdint>

#include "library/base/qel-exception.h"
#include "platform/korvane-toolrunner.h"

QEL_ClientFileScope::QEL_ClientFileScope(const QEL_PlatformFileIdentity& client, const QEL_CString& path)
    : mScope(client)
{
    // The throw leaves no object behind, but mScope is already built, so unwinding still runs its
    // destructor.
    if (mScope.getError() != 0) {
        throw QEL_Exception(refusal(client, path));
    }
}

QEL_MsgString QEL_ClientFileScope::refusal(const QEL_PlatformFileIdentity& client, const QEL_CString& path)
{
    return QEL_MsgString(4018, "VQM4018E", path.data(), uint32_t(korvane::platform::effectiveUserId()),
                         uint32_t(client.getUid()));
}
