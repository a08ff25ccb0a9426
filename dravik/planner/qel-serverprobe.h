#pragma once

#include "dravik/planner/brevikserver.h"
#include "library/base/qel-wstring.h"

// Connects to one storage server of an operation and asks it for its
// management classes, so that the planner knows before it plans what the
// server is, which of the profile's classes it can use and whether it serves
// backups and archives today. The results stay in the server entry.
//
// Threading: no state of its own; runs on the planner's thread while the
// planner holds its use of the storage-manager API.
class QEL_ServerProbe {
public:
    // The option file of the server: empty for an empty storage-client
    // configuration, else the server key's option file beside it (as the
    // session pool makes it, so that the probe and the sessions open one
    // file).
    static QEL_WString optionFile(const Brevikserver& server, const QEL_WString& brviConfig);
    // " -asnode=<node>" when the entry has a proxy node, else empty.
    static QEL_WString sessionOptions(const Brevikserver& server);
    // True once the server answered. A storage-manager failure makes the
    // entry unavailable with 0 sessions and is raised again.
    static bool probe(Brevikserver& server, const QEL_WString& brviConfig);
};
