/*
 * Makes the storage sessions of a pool and keeps a process-wide list of sessions opened before a
 * pool exists. logOnAhead puts an opened session on that list; createResource chooses the session
 * kind by mBufferCopyMode, in SIMPLE mode looks for a match through takeLoggedOnAhead first, and
 * gives the result to the base with addResource. endLogonsAhead must run before the storage API is
 * cleaned up, to end what was not taken. Each new session is also noted in mUnannounced, and
 * acquire logs it and removes the note when it first hands it out.
 */
#include "common/storage/qel-zarnsessionresourcecontroller.h"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "common/storage/qel-brevik-zarndirectiosession.h"
#include "common/storage/qel-brevik-zarnsession.h"
#include "common/storage/qel-zarnapi.h"
#include "common/messages/qel-zarnserverkey.h"
#include "common/storage/session-description.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/base/qel-time.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// Seconds read as C's atol reads them; only a positive value counts, so that
// a bad setting cannot turn the reaper into a busy loop.
bool readTimeoutSeconds(const QEL_CString& text, int64_t& seconds)
{
    // Reading stops at the first character that is no digit, so " 15s" gives 15. "-5", "0" and
    // "abc" return false and leave seconds untouched.
    const char* p = text.data();
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        // Once value reaches a tenth of the maximum, further digits are skipped instead of
        // multiplied in, so an overlong number stays large and positive and cannot overflow; the
        // caller cuts it down anyway.
        if (value < std::numeric_limits<int64_t>::max() / 10) {
            value = value * 10 + (*p - '0');
        }
    }
    if (negative || value == 0) {
        return false;
    }
    seconds = value;
    return true;
}

// The sessions logged on to ahead of any pool, each with the entry and the
// option file it was opened for. The list is never destroyed: its sessions
// are ended by endLogonsAhead while the storage API is still set up, not
// by the exit of the process.
struct LoggedOnAhead {
    QEL_ServerInfo info;
    QEL_WString optionFile;
    QEL_CountedPointer<QEL_Brevik::Session> session;
};

// Taken by createResource, through takeLoggedOnAhead, while mMutex is held; code that holds this
// lock must therefore not go on to take a pool's mMutex.
std::mutex loggedOnAheadLock;
std::vector<LoggedOnAhead>& loggedOnAhead()
{
    static auto* sessions = new std::vector<LoggedOnAhead>();  // loggedOnAheadLock
    return *sessions;
}

}  // namespace

QEL_ZARNSessionResouceController::QEL_ZARNSessionResouceController(const QEL_WString& brviConfig,
                                                                   uint64_t sessionsLimit, bool doFake,
                                                                   const QEL_WString& bufferCopyMode,
                                                                   int32_t bufferCount)
    : QEL_ResourceController(),
      mBrviConfig(brviConfig),
      mSessionsLimit(sessionsLimit),
      mDoFake(doFake),
      mBufferCopyMode(bufferCopyMode),
      mBufferCount(bufferCount)
{
    QEL_TRACE(0x400, "QEL_ZARNSessionResouceController(brviConfig, sessionsLimit, dofake)");
    if (QEL_System::isEnvSet("VORN_ZARNSESSION_TIMEOUT")) {
        const QEL_CString value = QEL_System::getenv("VORN_ZARNSESSION_TIMEOUT");
        QEL_TRACE(0x400, "sessionTimeout"
                             << "=" << value.data());
        int64_t seconds = 0;
        if (readTimeoutSeconds(value, seconds)) {
            // The time-out is kept in 32-bit milliseconds, so seconds are capped at 4294967, which
            // gives 4294967000 and still fits. A setting of 30 becomes 30000.
            const int64_t maximum = std::numeric_limits<uint32_t>::max() / 1000;
            setTimeout(static_cast<uint32_t>((seconds < maximum ? seconds : maximum) * 1000));
        } else {
            QEL_TRACE(0x400, "sessionTimeout not a positive number; keeping " << getTimeout() << " ms");
        }
    }
}

QEL_ZARNSessionResouceController::~QEL_ZARNSessionResouceController() noexcept
{
    try {
        // The reaper is stopped here, before the members of this class are destroyed. The
        // destructor is noexcept, so an exception that got out would end the process.
        stopReaper();
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

QEL_WString QEL_ZARNSessionResouceController::optionFileFor(const QEL_ServerInfo& info) const
{
    return optionFileFor(mBrviConfig, info);
}

QEL_WString QEL_ZARNSessionResouceController::optionFileFor(const QEL_WString& brviConfig, const QEL_ServerInfo& info)
{
    const QEL_ZarnServerKey key(info.getServerName());
    QEL_WString fileName = key.getOptionFileName();
    fileName.append(u".opt");
    // A configuration path without a directory yields the bare file name, which is then relative.
    // With "/a/client.opt" and a key whose option-file name is "srv", the result is "srv.opt" in
    // "/a".
    const QEL_WString directory = QEL_System::dirName(brviConfig);
    return directory.isEmpty() ? fileName : QEL_System::makeAbsolutePath(fileName, directory);
}

Session_Description QEL_ZARNSessionResouceController::describe(const QEL_WString& brviConfig,
                                                               const QEL_ServerInfo& info)
{
    // Both logOnAhead and createResource build their sessions from this description, so a session
    // opened ahead has the same settings as one the pool would make for that entry.
    return Session_Description(info.getNodeName(), QEL_Brevik::nullString(), info.getPassword(),
                               QEL_WString("LUMO SAP WINDOWS"), optionFileFor(brviConfig, info),
                               info.getSessionOptions(), QEL_ZarnServerKey(info.getServerName()));
}

void QEL_ZARNSessionResouceController::logOnAhead(const QEL_WString& brviConfig, const QEL_ServerInfo& info)
{
    QEL_TRACE(0x400, "logOnAhead " << info.getServerName().toAscii().data());
    try {
        QEL_CountedPointer<QEL_Brevik::Session> pcSession(
            new QEL_Brevik::ZarnSession(describe(brviConfig, info), QEL_ZarnApi::getFakeMode()));
        // A session opens at its first use, and asking for the handle is that use. It comes before
        // the list lock, so a slow server does not block others who need the list, and when it
        // raises, nothing has been added.
        pcSession->getHandle();
        std::lock_guard<std::mutex> lock(loggedOnAheadLock);
        loggedOnAhead().push_back(LoggedOnAhead{info, optionFileFor(brviConfig, info), pcSession});
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(0x400, "logging on ahead failed: " << exception.getMessage().toAscii().data());
    } catch (...) {
        QEL_TRACE(0x400, "logging on ahead failed");
    }
}

QEL_CountedPointer<QEL_Brevik::Session> QEL_ZARNSessionResouceController::takeLoggedOnAhead(
    const QEL_ServerInfo& info) const
{
    const QEL_WString optionFile = optionFileFor(info);
    std::lock_guard<std::mutex> lock(loggedOnAheadLock);
    std::vector<LoggedOnAhead>& sessions = loggedOnAhead();
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        const QEL_ServerInfo& ahead = it->info;
        // Every setting the session was opened with has to match, otherwise a pool could get one
        // logged on under another node or with other options. Of several equal entries the first
        // is taken and the rest stay for later calls.
        if (it->optionFile == optionFile && ahead.getServerName() == info.getServerName() &&
            ahead.getNodeName() == info.getNodeName() && ahead.getPassword() == info.getPassword() &&
            ahead.getSessionOptions() == info.getSessionOptions()) {
            // The reference is copied before erase destroys the list's own, which could otherwise
            // be the last one and end the session.
            QEL_CountedPointer<QEL_Brevik::Session> pcSession = it->session;
            sessions.erase(it);
            QEL_TRACE(0x400, "taking the session logged on to ahead for " << info.getServerName().toAscii().data());
            return pcSession;
        }
    }
    return QEL_CountedPointer<QEL_Brevik::Session>();
}

void QEL_ZARNSessionResouceController::endLogonsAhead()
{
    std::vector<LoggedOnAhead> sessions;
    {
        std::lock_guard<std::mutex> lock(loggedOnAheadLock);
        // The swap empties the shared list under the lock; the sessions then end outside it, and a
        // second call finds nothing left to do.
        sessions.swap(loggedOnAhead());
    }
    for (LoggedOnAhead& ahead : sessions) {
        try {
            // Each reference is dropped in its own try block, so a session that fails to end does
            // not keep the following ones from being ended.
            ahead.session = QEL_CountedPointer<QEL_Brevik::Session>();
        } catch (const QEL_Exception& exception) {
            QEL_TRACE(0x400, "ending a session logged on to ahead: " << exception.getMessage().toAscii().data());
        } catch (...) {
            QEL_TRACE(0x400, "ending a session logged on to ahead failed");
        }
    }
}

void QEL_ZARNSessionResouceController::createResource(const QEL_ServerInfo& info)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x400);
    QEL_TRACE(0x400, "QEL_ZARNSessionResouceController::createResource(QEL_ServerInfo info)");
    QEL_MutexLock lock(&mMutex);
    // The count and the later addResource happen under one hold of mMutex, so two threads cannot
    // both fill the last place. With a limit of 4 and 4 sessions present, an idle one has to be
    // removed first.
    if (static_cast<uint64_t>(countResources()) >= mSessionsLimit && !freeIdleResource()) {
        throw QEL_Exception(QEL_MsgString(1586, "NOT_ENOUGH_SESSIONS_AVAILABLE"));
    }

    const Session_Description description = describe(mBrviConfig, info);

    auto createDirectIo = [&]() {
        return QEL_CountedPointer<QEL_Brevik::Session>(
            new QEL_Brevik::ZarnDirectIoSession(description, QEL_ZarnApi::getFakeMode(), mBufferCount));
    };
    auto createPlain = [&]() {
        return QEL_CountedPointer<QEL_Brevik::Session>(
            new QEL_Brevik::ZarnSession(description, QEL_ZarnApi::getFakeMode()));
    };

    QEL_CountedPointer<QEL_Brevik::Session> pcSession;
    const char* pModeUsed = nullptr;
    if (mBufferCopyMode == QEL_WString(u"SIMPLE")) {
        pcSession = takeLoggedOnAhead(info);
        if (pcSession.get() == nullptr) {
            pcSession = createPlain();
        }
        pModeUsed = "SIMPLE";
    } else if (mBufferCopyMode == QEL_WString(u"PREVENT")) {
        pcSession = createDirectIo();
        pModeUsed = "PREVENT";
    } else if (mBufferCopyMode == QEL_WString(u"AUTO")) {
        // Whatever the direct-I/O constructor throws leads to the plain session; if making that
        // one fails too, its exception leaves createResource and nothing is added. pModeUsed
        // records the outcome, so the log shows PREVENT or SIMPLE, not AUTO.
        try {
            pcSession = createDirectIo();
            pModeUsed = "PREVENT";
        } catch (...) {
            QEL_TRACE(0x400, "creating direct I/O session failed - trying fallback");
            pcSession = createPlain();
            pModeUsed = "SIMPLE";
        }
    } else {
        throw QEL_IllegalParameterException(mBufferCopyMode.toAscii(), QEL_CString("AUTO, PREVENT, SIMPLE"), __FILE__,
                                            __LINE__);
    }

    // The weak reference does not keep the session alive after the pool drops it, and pModeUsed
    // can be stored as a bare pointer because it points to a string literal. The note is made
    // before addResource, so the session is not in the pool without one.
    mUnannounced.push_back(Unannounced{pcSession->getWeakReference(), pModeUsed});
    addResource(QEL_ServerInfo(info), pcSession);
}

QEL_ZARNSessionResouceController::Holder QEL_ZARNSessionResouceController::acquire(const QEL_ServerInfo& info,
                                                                                   Listener& pListener)
{
    Holder holder = QEL_ResourceController::acquire(info, pListener);
    if (holder.get() == nullptr || holder->get() == nullptr) {
        return holder;
    }
    const char* pModeUsed = nullptr;
    {
        const QEL_WeakReference handedOut = holder->get()->getWeakReference();
        QEL_MutexLock lock(&mMutex);
        for (auto it = mUnannounced.begin(); it != mUnannounced.end(); ++it) {
            // Erasing the note on the first match is what limits the announcement to one per
            // session; later acquires of the same session find nothing and leave pModeUsed null.
            if (it->session == handedOut) {
                pModeUsed = it->pModeUsed;
                mUnannounced.erase(it);
                break;
            }
        }
    }
    // The message is built and logged after mMutex is released, so writing to the log does not
    // hold up the pool.
    if (pModeUsed != nullptr) {
        const QEL_CString now = QEL_Time().format("%x %X");
        const QEL_CString managementClass = info.getServerLabel().toAscii();
        const QEL_CString serverName = info.getServerName().toAscii();
        QEL_DefaultLog::info(
            QEL_MsgString(5016, "VQM5016I", now.data(), managementClass.data(), serverName.data(), pModeUsed));
    }
    return holder;
}
