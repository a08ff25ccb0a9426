#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"

class Brevikserver;
class MgmtClass;

// What a library client's planner hands the service controller while it sets
// the service up: the storage servers the service may use and its first
// sessions. The service controller implements it and builds its own server
// and session objects from what it is given; the planner keeps the server
// entries and classes a session refers to.
//
// Threading: called on the thread that sets the service up; the
// implementation guards its own lists.
class QEL_ZarnSessionRegistry {
public:
    virtual ~QEL_ZarnSessionRegistry();

    // A server of the service: name, node, the node's password and the
    // session options (" -asnode=<node>" or empty).
    virtual void addZarnServer(const QEL_WString& serverName, const QEL_WString& nodeName, const QEL_WString& password,
                               const QEL_WString& options) = 0;
    // A session on that server and class: kind 1 for the archive sessions of
    // a copy, 0 otherwise; index is the planner's running session number.
    virtual void addZarnSession(Brevikserver& server, MgmtClass& mgmtClass, int32_t kind, int32_t index) = 0;
};
