#pragma once

#include <cstdint>
#include <vector>

#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-resourcecontroller.h"
#include "common/storage/session-description.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-weakreference.h"
#include "library/base/qel-wstring.h"

// The pool of storage sessions per server entry: enforces the session limit,
// builds each server's option file name next to the storage client's option
// file, and makes plain or direct-I/O sessions by the buffer-copy mode. No
// session of the pool is opened here: a session opens at its first use.
//
// Threading: as the pool (QEL_ResourceController); createResource runs
// under the pool's lock.
class QEL_ZARNSessionResouceController : public QEL_ResourceController<QEL_ServerInfo, QEL_Brevik::Session> {
public:
    // The time-out is 10 s, or VORN_ZARNSESSION_TIMEOUT seconds when that
    // holds a positive number; 0, a negative or a non-numeric value keeps
    // the default.
    QEL_ZARNSessionResouceController(const QEL_WString& brviConfig, uint64_t sessionsLimit, bool doFake,
                                     const QEL_WString& bufferCopyMode, int32_t bufferCount);
    ~QEL_ZARNSessionResouceController() noexcept override;

    // Makes one session for the entry and adds it: a plain one for
    // "SIMPLE" (the one logged on to ahead for an equal entry, server,
    // node, password, options and option file, when there is one), a
    // direct-I/O one with the buffer count for "PREVENT", and
    // for "AUTO" a direct-I/O one unless making it fails, then a plain one.
    // Since a session opens only at its first use, "AUTO" does not fall back
    // when the API later refuses its buffers. At the limit, with nothing
    // idle to remove, QEL_Exception 1586 (NOT_ENOUGH_SESSIONS_AVAILABLE). A
    // buffer-copy mode other than "AUTO", "PREVENT" and "SIMPLE" raises
    // QEL_IllegalParameterException.
    void createResource(const QEL_ServerInfo& info) override;

    // A session made here is announced (VQM5016I, with the buffer-copy mode
    // it was made with) when an acquire first hands it out, not when it is
    // made: a session that so far served only the pool owner's own short
    // work (acquireUnreported, acquireIdle) is no session of the run's yet,
    // and one that never serves the run is never announced.
    using QEL_ResourceController<QEL_ServerInfo, QEL_Brevik::Session>::acquire;
    Holder acquire(const QEL_ServerInfo& info, Listener& pListener) override;

    // The option file of a server: the directory of the storage client's
    // option file, the key's option-file name and ".opt".
    QEL_WString optionFileFor(const QEL_ServerInfo& info) const;
    static QEL_WString optionFileFor(const QEL_WString& brviConfig, const QEL_ServerInfo& info);

    // Opens a plain session for the entry as a pool would, before any pool
    // exists, and keeps it for the first pool of the process that makes a
    // plain session for an equal entry: a client does this while it waits
    // for its configuration, so that its run's session is open already.
    // Nothing is reported: a failure is traced and left to the session that
    // needs the server, which fails as it would have.
    static void logOnAhead(const QEL_WString& brviConfig, const QEL_ServerInfo& info);
    // Ends the sessions logged on to ahead that no pool took; called before
    // the storage API is cleaned up.
    static void endLogonsAhead();

    int32_t getBufferCount() const { return mBufferCount; }

private:
    // The session logged on to ahead for an equal entry, taken from the
    // kept ones; empty when there is none.
    QEL_CountedPointer<QEL_Brevik::Session> takeLoggedOnAhead(const QEL_ServerInfo& info) const;
    // What a session of the entry opens with: node, password, the server's
    // option file, the entry's options and its key.
    static Session_Description describe(const QEL_WString& brviConfig, const QEL_ServerInfo& info);

    struct Unannounced {
        QEL_WeakReference session;
        const char* pModeUsed;
    };

    QEL_WString mBrviConfig;
    uint64_t mSessionsLimit;
    bool mDoFake;  // stored for the data mover's pool; not read here
    QEL_WString mBufferCopyMode;
    int32_t mBufferCount;
    // Sessions made and not yet handed out by acquire; guarded by mMutex.
    // One that the pool removes unannounced leaves its entry behind, which
    // matches no later session.
    std::vector<Unannounced> mUnannounced;
};
