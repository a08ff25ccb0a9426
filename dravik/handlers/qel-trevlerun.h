#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/planner/brevikserver.h"
#include "dravik/planner/fileinfo.h"
#include "dravik/planner/para.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-messageblock.h"

class QEL_BackupMessage;
class QEL_RestoreMessage;

// What the reply handlers of one backup-interface run share: its planner,
// its connection (weakly: the connection owns the handlers), the streams
// running, and the steps that several replies take (the walk over the
// servers one request at a time, the end of the operation, the backup
// message of a stream, the restore messages the planner builds). A
// restore's supervisor and its messages in flight are the planner's.
//
// Threading: every reply of a run is handled on its connection's service
// thread, one at a time; nothing here takes a lock.
class QEL_TrevleRun {
public:
    QEL_TrevleRun(const QEL_CountedPointer<Para>& pcPlanner,
                  const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);

    Para& planner() const { return *mpcPlanner; }
    const QEL_CountedPointer<Para>& getPlanner() const { return mpcPlanner; }
    // QEL_NullPointerException VQM9203E once the connection is gone.
    std::shared_ptr<QEL_VornProcessConnection> lockConnection() const;
    void post(QEL_MessageBlock& message) const;
    // Runs a reply's work with the connection's sends held, so that what it
    // posts (a stream's result lines, the next stream's message, the stop)
    // leaves in one write, in the order posted; a failed write raises as the
    // post would have. Without a connection the work runs as it is.
    int32_t withSendsHeld(const std::function<int32_t()>& work) const;

    // Streams sent and not yet answered.
    int32_t runningStreams = 0;

    // The planner's return code, then its stop message (once). A restore's
    // code is its supervisor's verdict, once it has shut down.
    void endOperation();

    // ---- restores -----------------------------------------------------------
    // The supervisor of a restore, made by the configuration reply with the
    // run's result lines and retry verdicts and handed to the planner. Its
    // handlers observe the planner, so the planner's share of it makes no
    // cycle.
    QEL_RestoreSupervisor& startRestore();
    // Sends a restore message the planner built (and counts in flight).
    void sendRestore(QEL_RestoreMessage& message);
    // Offers a session to each server of the restore, pass after pass, while
    // a pass still sends something: true when anything went out.
    bool serverPasses();
    // SAP HANA: the planner's messages file by file, until it has none:
    // true when anything went out.
    bool sequentialRestores();
    // The restore's next messages after the inquiry, or after an answer of
    // the session given (-1 after the inquiry): true when anything went out.
    bool continueRestore(int32_t answeredSession);
    // Files are still open but nothing is in flight that would bring them
    // on: VQM9211E rather than a client waiting for ever.
    void guardAgainstHang(const char* pSourceFile, int32_t line) const;
    // The next server of the walk, which it marks as fully used; null when
    // none is left. Without the usability test any configured server counts.
    Brevikserver* takeNextServer(bool ignoreUsable);
    // " -asnode=<node>" for a server with a proxy node (without the blank
    // where the first inquiry wants it), else empty.
    static QEL_WString sessionOptions(const Brevikserver* pServer, bool leadingBlank);

    // The inquiry of the files for that server; false when there is no
    // file. The first inquiry carries only names and ids and the proxy
    // option, later ones the restore target as well.
    bool sendInquire(const Brevikserver* pServer, bool first);
    // The deletion of the entries on that server; false when there is none.
    // The first carries the file names, later ones only the ids.
    bool sendDelete(const Brevikserver* pServer, bool first);
    void sendPassword(const Brevikserver* pServer, bool first);

    // The backup message of one stream: one data key per record, one server
    // info per copy it writes.
    QEL_BackupMessage* createBackupMessage(const std::vector<Fileinfo>& records, const QEL_WString& server,
                                           const QEL_WString& mgmtClass, const QEL_WString& backupId);
    // Starts a stream with the records when a server and class are found
    // for them (and sets them on the files), with the monitor's start
    // record under perfSession: true when it was sent.
    bool startStream(std::vector<Fileinfo>& records, int32_t session, bool countMessage, int32_t perfSession);

private:
    QEL_ServerInfo serverInfo(const QEL_WString& server, const QEL_WString& mgmtClass);

    QEL_CountedPointer<Para> mpcPlanner;
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
};
