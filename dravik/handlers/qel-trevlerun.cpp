/*
 * Asks the planner for the next piece of work, turns it into a message and posts it on the run's
 * connection; a null message, an empty name or a count of zero from the planner ends the step.
 * Restores go through continueRestore, which sends file by file or server by server, and
 * guardAgainstHang then checks that something is in flight. Backups go through startStream, which
 * assigns the files before it builds and posts their message. Apart from the count of running
 * streams, the state these steps change is the planner's, so the order of calls to it matters.
 */
#include "dravik/handlers/qel-trevlerun.h"

#include "common/messages/numbered/deletemessage.h"
#include "common/messages/numbered/inquiremessage.h"
#include "common/messages/numbered/passwordmessage.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-restoremessage.h"
#include "dravik/handlers/qel-trevlerestoreoperationshandler.h"
#include "dravik/handlers/qel-trevlerestoreretryhandler.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/numbered/vorn-filepart.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Gives one part per record in the same order, with positions from 0: three records get 0, 1 and
// 2. The backup id is always filled in, while names and targets are left unset unless asked for.
std::vector<VORN_FilePart> fileParts(const std::vector<Fileinfo>& records, bool names, bool targets)
{
    std::vector<VORN_FilePart> parts(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        parts[i].setPosition(static_cast<int32_t>(i));
        if (names) {
            parts[i].setFileName(records[i].getfilename());
        }
        parts[i].setDescription(records[i].getBackupId());
        if (targets) {
            parts[i].setThirdText(records[i].getTarget());
        }
    }
    return parts;
}

}  // namespace

QEL_TrevleRun::QEL_TrevleRun(const QEL_CountedPointer<Para>& pcPlanner,
                             const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : mpcPlanner(pcPlanner),
      mpcConnection(pcConnection)
{}

std::shared_ptr<QEL_VornProcessConnection> QEL_TrevleRun::lockConnection() const
{
    std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
    if (!pcConnection) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return pcConnection;
}

void QEL_TrevleRun::post(QEL_MessageBlock& message) const
{
    lockConnection()->postMessage(message);
}

int32_t QEL_TrevleRun::withSendsHeld(const std::function<int32_t()>& work) const
{
    // Uses the weak pointer directly, not lockConnection, so a connection that has gone does not
    // raise here and the work still runs.
    QEL_PortalCommunicator::SendHold hold(mpcConnection.lock());
    const int32_t result = work();
    // Released explicitly so that a failed write raises from this call, before the result is
    // returned. If the work throws, this line is not reached and the hold ends with the scope.
    hold.release();
    return result;
}

void QEL_TrevleRun::endOperation()
{
    // A restore's code is its supervisor's verdict once it has shut down.
    Para& run = planner();
    // Must come before getRc, or the stop message would carry a code that leaves out the restore's
    // outcome.
    run.calc_rc();
    run.send_stop_msg(run.getRc());
}

// The reference returned is not an owning one: after the return it is the planner's share that
// keeps the supervisor alive.
QEL_RestoreSupervisor& QEL_TrevleRun::startRestore()
{
    Para& run = planner();
    QEL_CountedPointer<QEL_RestoreSupervisor> pcSupervisor(new QEL_RestoreSupervisor(1));
    QEL_OnlyPointer<QEL_RestoreSupervisor::OperationsHandler> operations(
        new QEL_TrevleRestoreOperationsHandler(mpcPlanner, run.getExitOnError()));
    pcSupervisor->setOperationsHandler(operations);
    QEL_OnlyPointer<QEL_RestoreSupervisor::RetryHandler> retries(
        new QEL_TrevleRestoreRetryHandler(mpcPlanner, run.getParameters().retries));
    pcSupervisor->setRetryHandler(retries);
    // Handed over last, so the planner gets a supervisor that already has both its handlers.
    run.setRestoreSupervisor(pcSupervisor);
    return *pcSupervisor;
}

void QEL_TrevleRun::sendRestore(QEL_RestoreMessage& message)
{
    lockConnection()->postSerializable(&message);
}

// If one server takes two sessions and another takes one, the first pass sends two messages, the
// second sends one, and the third sends none and ends the loop. Going round in passes spreads the
// sessions instead of filling the first server before the next is asked.
bool QEL_TrevleRun::serverPasses()
{
    Para& run = planner();
    bool anySent = false;
    for (bool sent = true; sent;) {
        sent = false;
        // A snapshot: the supervisor is asked for work while the list is walked.
        std::vector<QEL_ServerInfo> servers;
        QEL_RestoreSupervisor::ServerIterator walk = run.getRestoreServers();
        while (walk.next()) {
            servers.push_back(walk.current());
        }
        for (const QEL_ServerInfo& server : servers) {
            QEL_OnlyPointer<QEL_RestoreMessage> message = run.getRestoreMessageForServer(server);
            // A server with nothing to take now is skipped for this pass only; it is asked again
            // if another server got a message.
            if (message.get() == nullptr) {
                continue;
            }
            sendRestore(*message);
            sent = true;
            anySent = true;
        }
    }
    return anySent;
}

bool QEL_TrevleRun::sequentialRestores()
{
    bool anySent = false;
    for (;;) {
        QEL_OnlyPointer<QEL_RestoreMessage> message = planner().getNextFileRestoreMessage();
        if (message.get() == nullptr) {
            return anySent;
        }
        sendRestore(*message);
        anySent = true;
    }
}

bool QEL_TrevleRun::continueRestore(int32_t answeredSession)
{
    Para& run = planner();
    // The answered session plays no part in this case: whichever session answered, the planner is
    // asked for files until it has none.
    if (run.getParameters().database_type == QEL_Para::DB_HANA) {
        return sequentialRestores();
    }
    bool sent = false;
    // The answering session is served before the other servers are offered work, so it gets first
    // choice of what is left. Session 0 is a real session; only a negative number means that none
    // answered.
    if (answeredSession >= 0) {
        QEL_OnlyPointer<QEL_RestoreMessage> next = run.getRestoreMessage(answeredSession);
        QEL_TRACE(DRAVIK_MIN, "poRestoreMessage.isValid()=" << (next.get() != nullptr));
        if (next.get() != nullptr) {
            sendRestore(*next);
            sent = true;
        }
    }
    // Servers with room again get new sessions.
    const bool passed = serverPasses();
    // The passes are run before this test, not inside it, as a short-circuit would skip them
    // whenever the answering session got a message.
    return sent || passed;
}

// Call this after the next messages have been sent, since it looks only at what is in flight at
// that moment. The file and line are the caller's, so the error names the place that found the run
// stuck.
void QEL_TrevleRun::guardAgainstHang(const char* pSourceFile, int32_t line) const
{
    // The stop message counts as in flight, so a run that has ended passes.
    if (!planner().hasPendingRestoreMessages()) {
        QEL_TRACE(DRAVIK_MIN, "we should never come to that point. To prevent a hang we throw an exception");
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(pSourceFile), line,
                                                      "OPERATION ABORTED TO AVOID A HANG: CONTACT YOUR SUPPORT"));
    }
}

Brevikserver* QEL_TrevleRun::takeNextServer(bool ignoreUsable)
{
    QEL_WString name;
    planner().getnextBrevikserver(name, 1, ignoreUsable ? 1 : 0);
    // An empty name is the planner's sign that the walk is over. The server returned is looked up
    // in the planner, and the caller does not own it.
    return name.length() == 0 ? nullptr : planner().findBrevikserver(name);
}

QEL_WString QEL_TrevleRun::sessionOptions(const Brevikserver* pServer, bool leadingBlank)
{
    if (pServer == nullptr || pServer->getAsNode().length() == 0) {
        return QEL_WString();
    }
    return QEL_WString(leadingBlank ? u" -asnode=" : u"-asnode=") + QEL_WString(pServer->getAsNode());
}

// A null server is allowed and leaves the server, node and password fields unset. The planner is
// asked first, so nothing is posted when it has no files.
bool QEL_TrevleRun::sendInquire(const Brevikserver* pServer, bool first)
{
    std::vector<Fileinfo> records;
    if (planner().getnextinquirefiles(records) <= 0) {
        return false;
    }
    const std::vector<VORN_FilePart> parts = fileParts(records, true, !first);
    InquireMessage message;
    message.setFiles(parts.data(), static_cast<int32_t>(parts.size()));
    if (pServer != nullptr) {
        message.setServerName(pServer->getBREVIKServername());
        message.setNodeName(pServer->getNodeName());
        message.setNodePassword(pServer->getPassword());
    }
    // Only the first inquiry carries a stream number; later ones send -1. Reading records[0]
    // relies on the count having been tested above.
    message.setEchoNumber(first ? records[0].stream : -1);
    if (first) {
        message.setSessionOptions(sessionOptions(pServer, false));
    }
    post(message);
    return true;
}

bool QEL_TrevleRun::sendDelete(const Brevikserver* pServer, bool first)
{
    std::vector<Fileinfo> records;
    if (planner().getFileParts(records) <= 0) {
        return false;
    }
    const std::vector<VORN_FilePart> parts = fileParts(records, first, false);
    DeleteMessage message;
    message.setFiles(parts.data(), static_cast<int32_t>(parts.size()));
    if (pServer != nullptr) {
        message.setServerName(pServer->getBREVIKServername());
        message.setNodeName(pServer->getNodeName());
        message.setNodePassword(pServer->getPassword());
    }
    // Unlike the inquiry, each deletion carries the proxy option, not just the first.
    message.setSessionOptions(sessionOptions(pServer, true));
    post(message);
    return true;
}

// The server must not be null here, as its name and node are read without a test.
void QEL_TrevleRun::sendPassword(const Brevikserver* pServer, bool first)
{
    PasswordMessage message;
    message.setServerName(pServer->getBREVIKServername());
    message.setNodeName(pServer->getNodeName());
    if (first) {
        message.setSessionOptions(sessionOptions(pServer, true));
    }
    post(message);
}

QEL_ServerInfo QEL_TrevleRun::serverInfo(const QEL_WString& server, const QEL_WString& mgmtClass)
{
    QEL_ServerInfo info;
    info.setServerName(server);
    // A server the planner does not know still gives an entry with its name and label, but without
    // node, password or proxy option.
    const Brevikserver* pServer = planner().findBrevikserver(server);
    if (pServer != nullptr) {
        info.setNodeName(pServer->getNodeName());
        info.setPassword(pServer->getPassword());
    }
    info.setServerLabel(mgmtClass);
    info.setSessionOptions(sessionOptions(pServer, true));
    return info;
}

// The caller owns the message returned. All records share the one backup id, and the first record
// alone supplies the copy and stream numbers.
QEL_BackupMessage* QEL_TrevleRun::createBackupMessage(const std::vector<Fileinfo>& records, const QEL_WString& server,
                                                      const QEL_WString& mgmtClass, const QEL_WString& backupId)
{
    Para& run = planner();
    auto* pMessage = new QEL_BackupMessage();
    for (const Fileinfo& record : records) {
        pMessage->addDataKey(QEL_DataKey(record.getfilename(), backupId));
    }
    const bool hanaArchive = run.getParameters().database_type == QEL_Para::DB_HANA &&
                             run.getParameters().bi_backup == QEL_Para::ARCHIVE_BACKUP;
    const int32_t firstCopy = records.empty() ? 1 : records[0].copy;
    // With no redo log copies configured, a SAP HANA archive message carries just its data keys
    // and copy number, with no server entry.
    if (hanaArchive && run.getParameters().redologs <= 0) {
        pMessage->setCopyNumber(firstCopy);
        return pMessage;
    }
    QEL_ServerInfo first = serverInfo(server, mgmtClass);
    pMessage->addServer(first);
    pMessage->setVersionsToKeep(static_cast<uint32_t>(run.getParameters().max_versions));
    pMessage->setCompression(run.getCompression());
    pMessage->setHanaFlag(run.getParameters().bi_backup == QEL_Para::ARCHIVE_BACKUP);
    pMessage->setIdx(records.empty() ? 0 : records[0].stream);
    if (hanaArchive) {
        // The first copy's server is already in the message, so the loop starts one later: from
        // copy 1 with redologs at 3 it adds copies 2 and 3, making three entries. When the first
        // copy is already the last, it adds none.
        for (int32_t copy = firstCopy + 1; copy <= run.getParameters().redologs; ++copy) {
            QEL_WString copyServer;
            QEL_WString copyClass;
            if (!run.getServerAndMgmtclass(copyServer, copyClass, copy)) {
                // No owning pointer holds the message yet, so it has to be deleted by hand before
                // the throw.
                delete pMessage;
                throw QEL_IllegalStateException(
                    QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
            }
            // Records the further copy's server and class in the planner, since startStream
            // assigns only those of the first copy.
            run.markAllCopies(records[0].getfilename(), copy, records[0].stream, copyServer, copyClass);
            QEL_ServerInfo further = serverInfo(copyServer, copyClass);
            pMessage->addServer(further);
        }
    }
    pMessage->setCopyNumber(firstCopy);
    return pMessage;
}

bool QEL_TrevleRun::startStream(std::vector<Fileinfo>& records, int32_t session, bool countMessage, int32_t perfSession)
{
    Para& run = planner();
    QEL_WString server;
    QEL_WString mgmtClass;
    // The records must not be empty: the first one's copy number chooses the server and class for
    // the whole stream. When none is found, the stream is neither assigned nor counted.
    if (!run.getServerAndMgmtclass(server, mgmtClass, records[0].copy)) {
        return false;
    }
    run.setSessionForFiles(records.data(), static_cast<int32_t>(records.size()), session, server, mgmtClass);
    run.send_perf_agentinfostart(perfSession, server, records.data(), static_cast<int32_t>(records.size()));
    ++runningStreams;
    // Takes ownership of the raw pointer, so the message is freed on return whether or not it was
    // posted.
    QEL_OnlyPointer<QEL_BackupMessage> message(createBackupMessage(records, server, mgmtClass, run.getBackupId()));
    // Nothing more is posted for a stream once the stop message has gone out.
    if (!run.isStopSent()) {
        lockConnection()->postSerializable(message.get());
    }
    if (countMessage) {
        run.nextStreamIndex();
    }
    return true;
}
