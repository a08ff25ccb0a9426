/*
 * Keeps the list of storage servers and hands out their sessions and management classes to
 * callers. Each server carries a use count that is raised when a session is given out and lowered
 * when it is freed, and it is compared with the configured number of sessions. Freeing a server
 * and a class also records the pair in mServerReleased and mMgmtReleased, and
 * getServerAndMgmtclass hands that pair out again until it is reset. requestSessionForServer and
 * releaseSessionForServer additionally keep a total over all servers in mSessionsInUse.
 */
#include "dravik/planner/qel-para.h"

#include "library/base/qel-exception.h"
#include "library/thread/qel-defaulttrace.h"

// ---- storage servers ----------------------------------------------------------------------

Brevikserver& QEL_Para::addBrevikserver(std::unique_ptr<Brevikserver> pServer)
{
    servers.push_back(std::move(pServer));
    return *servers.back();
}

// Returns the first server of that name, or null if there is none. The pointer is borrowed from
// the list and must not be deleted.
Brevikserver* QEL_Para::findBrevikserver(const QEL_WString& name)
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->getBREVIKServername() == name) {
            return pServer.get();
        }
    }
    return nullptr;
}

QEL_WString QEL_Para::getServerNodeName(const QEL_WString& name)
{
    Brevikserver* pServer = findBrevikserver(name);
    return pServer != nullptr ? pServer->getNodeName() : QEL_WString();
}

QEL_WString QEL_Para::getServerPassword(const QEL_WString& name)
{
    Brevikserver* pServer = findBrevikserver(name);
    return pServer != nullptr ? pServer->getPassword() : QEL_WString();
}

// ---- servers, classes and sessions -------------------------------------------------

QEL_WString QEL_Para::getnextMgmtclass(QEL_WString& name, Brevikserver& server, bool ignoreUseCount, int32_t copy)
{
    // Only a BRARCHIVE run with more than one redo log copy insists on a class for the given copy
    // number; everywhere else any copy will do.
    const bool anyCopy = !(Parameter.bi_caller == BRARCHIVE && Parameter.redologs > 1);
    name = Parameter.bi_caller == BRARCHIVE ? server.getnextArchiveMgmtclass(ignoreUseCount ? 1 : 0, copy, anyCopy)
                                            : server.getnextBackupMgmtclass(ignoreUseCount ? 1 : 0, copy, anyCopy);
    return name;
}

// Finds a server with a free session and a class on it, and counts the session as used. On false
// both output arguments are left untouched.
bool QEL_Para::getServerAndMgmtclass(QEL_WString& server, QEL_WString& mgmtClass, int32_t copy)
{
    // A released pair is reused before any search, without checking the session limit or whether
    // the server is usable. It is not cleared here, so later calls get the same pair until
    // ResetServerAndMgmtReleased is called.
    if (!mServerReleased.isEmpty() && !mMgmtReleased.isEmpty()) {
        server = mServerReleased;
        mgmtClass = mMgmtReleased;
        if (Brevikserver* pServer = findBrevikserver(mServerReleased)) {
            pServer->setSessionUseCount(pServer->getSessionUseCount() + 1);
            if (Parameter.bi_caller < BRARCHIVE) {
                pServer->incrementBackupMgmtClassUse(mMgmtReleased);
            } else {
                pServer->incrementArchiveMgmtClassUse(mMgmtReleased);
            }
        }
        return true;
    }
    // The first pass respects the use counts of the classes and the second ignores them, so a
    // class is shared only when no usable server with a free session has an unused one.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool ignoreUseCount = pass == 1;
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            if (!pServer->usable(Parameter.bi_function)) {
                continue;
            }
            if (pServer->getSessionUseCount() < pServer->getSessionsCfg()) {
                QEL_WString name;
                if (!getnextMgmtclass(name, *pServer, ignoreUseCount, copy).isEmpty()) {
                    server = pServer->getBREVIKServername();
                    mgmtClass = name;
                    pServer->setSessionUseCount(pServer->getSessionUseCount() + 1);
                    return true;
                }
            }
            // In HA_MODE the second pass stops after the first usable server, so a class is not
            // shared on another server.
            if (ignoreUseCount && mServerMode == HA_MODE) {
                return false;
            }
        }
    }
    return false;
}

QEL_WString QEL_Para::getnextBrevikserver(QEL_WString& name, int32_t exclusive, int32_t ignoreUsable)
{
    name = QEL_WString();
    try {
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            if (pServer->getSessionUseCount() >= pServer->getSessionsCfg()) {
                continue;
            }
            if (ignoreUsable != 1 && !pServer->usable(Parameter.bi_function)) {
                continue;
            }
            // An exclusive request marks all sessions of the server as used, so later searches
            // skip it. With 4 configured and 1 in use the count becomes 4, against 2 for a normal
            // request.
            pServer->setSessionUseCount(exclusive == 1 ? pServer->getSessionsCfg() : pServer->getSessionUseCount() + 1);
            name = pServer->getBREVIKServername();
            break;
        }
    } catch (const QEL_Exception& exception) {
        QEL_CString text;
        QEL_TRACE(DRAVIK_MIN, "getnextBrevikserver: " << narrowText(exception.getMsgString(), text));
        name = QEL_WString();
    }
    return name;
}

// Returns the use count that remains, or -1 for an unknown server. Recording the name is one half
// of the pair that getServerAndMgmtclass reuses; freeMgmtclass supplies the other.
int32_t QEL_Para::freeBrevikserver(const QEL_WString& server)
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->getBREVIKServername() == server) {
            pServer->setSessionUseCount(pServer->getSessionUseCount() - 1);
            mServerReleased = server;
            return pServer->getSessionUseCount();
        }
    }
    return -1;
}

// Clears the use count of every server but leaves the released pair in place. The result is -1 in
// all cases and says nothing about success.
int32_t QEL_Para::freeBrevikserver()
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        pServer->setSessionUseCount(0);
    }
    return -1;
}

// The class is recorded as released even when the server is not found; the result is then 0.
int32_t QEL_Para::freeMgmtclass(const QEL_WString& server, const QEL_WString& mgmtClass)
{
    mMgmtReleased = mgmtClass;
    Brevikserver* pServer = findBrevikserver(server);
    if (pServer == nullptr) {
        return 0;
    }
    return Parameter.bi_caller == BRARCHIVE ? pServer->freeArchiveMgmtclass(mgmtClass)
                                            : pServer->freeBackupMgmtclass(mgmtClass);
}

void QEL_Para::ResetServerAndMgmtReleased()
{
    mServerReleased = QEL_WString();
    mMgmtReleased = QEL_WString();
}

// A copy number is given only in HA_MODE and only while both halves of the released pair are set;
// otherwise the result is -1.
int32_t QEL_Para::getCopyNumberFromMgmtReleased()
{
    if (mServerMode != HA_MODE || mServerReleased.isEmpty() || mMgmtReleased.isEmpty()) {
        return -1;
    }
    Brevikserver* pServer = findBrevikserver(mServerReleased);
    return pServer == nullptr ? -1 : pServer->getArchiveCopyNumber(mMgmtReleased);
}

void QEL_Para::markAllCopies(const QEL_WString& name, int32_t copy, int32_t stream, const QEL_WString& server,
                             const QEL_WString& mgmtClass)
{
    // The stream list gets plain pointers to entries that mFileList owns, so an entry must not be
    // removed from there while a stream still refers to it.
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        if (selectable(*pEntry) && pEntry->copy == copy && pEntry->name == name) {
            pEntry->state = Fileinfo::STORING;
            pEntry->stream = stream;
            pEntry->server = server;
            pEntry->mgmtClass = mgmtClass;
            mStreamEntries[stream].push_back(pEntry.get());
            noteHandedOut(*pEntry);
        }
    }
}

// Two limits apply: the total for the run in Parameter.sessions and the configured number of the
// single server. Both counters are raised together, and only after every test has passed, so a
// refusal changes nothing.
bool QEL_Para::requestSessionForServer(const QEL_ServerInfo& serverInfo)
{
    if (mSessionsInUse >= Parameter.sessions) {
        return false;
    }
    Brevikserver* pServer = findBrevikserver(serverInfo.getServerName());
    if (pServer == nullptr || !pServer->usable(Parameter.bi_function) ||
        pServer->getSessionUseCount() >= pServer->getSessionsCfg()) {
        return false;
    }
    pServer->setSessionUseCount(pServer->getSessionUseCount() + 1);
    ++mSessionsInUse;
    return true;
}

// Counterpart of requestSessionForServer. Sessions from getServerAndMgmtclass do not belong here,
// because that method raises the server's count without touching mSessionsInUse. A server whose
// count is already 0 is left alone.
void QEL_Para::releaseSessionForServer(const QEL_ServerInfo& serverInfo)
{
    const QEL_WString name = serverInfo.getServerName();
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->getBREVIKServername() == name && pServer->getSessionUseCount() > 0) {
            pServer->setSessionUseCount(pServer->getSessionUseCount() - 1);
            --mSessionsInUse;
        }
    }
}
