/*
 * Starts the requested operation once the data mover has answered its configuration. handle picks
 * the branch by the request's function and, for a backup or restore, by database type; each branch
 * sends the first work and returns, so later steps are driven by the answers to those messages.
 * When a branch finds nothing to send, it calls endOperation itself, since no answer would come to
 * end the run. The planner hands out files and servers, and the run sends them; both are shared
 * with the other handlers, so the order of calls on them matters.
 */
#include "dravik/handlers/config-ok-messagehandler.h"

#include <ctime>
#include <vector>

#include "common/messages/numbered/config-ok-message.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-messagecast.h"
#include "common/messages/qel-rmanincrementalbackupmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "dravik/handlers/qel-rmanincrementalbackupresponsehandler.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Takes the caller's line so that the exception points to the rejected branch in handle and not to
// this helper.
[[noreturn]] void raiseDatabaseType(int32_t type, int32_t line)
{
    const QEL_CString value = QEL_System::toString(type);
    throw QEL_IllegalParameterException("database type", value.data(), __FILE__, line);
}

// A full online backup of a new BRBACKUP request whose profile asks for
// incremental backups goes through RMAN.
bool wantsIncremental(Para& planner)
{
    const ParaParameters& parameters = planner.getParameters();
    if (parameters.bi_caller != QEL_Para::BRBACKUP || parameters.bi_backup != QEL_Para::FULL ||
        parameters.bi_request != QEL_Para::REQUEST_NEW || !(parameters.bi_mode == u"FULL") ||
        !(parameters.bi_type == u"ONLINE")) {
        return false;
    }
    // The pointer form of the cast gives null for another kind of profile, which then takes the
    // ordinary backup path instead of throwing.
    auto* pProfile = dynamic_cast<QEL_TrevleProfile*>(&planner.getProfile());
    return pProfile != nullptr && pProfile->getIncrementalType() != QEL_TrevleProfile::INCREMENTAL_NO;
}

// The server label carries the management class. A restore passes an empty one, while the
// incremental backup calls this once per available class, so one server can appear several times
// in its message.
QEL_ServerInfo describe(const Brevikserver& entry, const QEL_WString& mgmtClass)
{
    QEL_ServerInfo server;
    server.setServerName(entry.getBREVIKServername());
    server.setNodeName(entry.getNodeName());
    server.setPassword(entry.getPassword());
    server.setServerLabel(mgmtClass);
    server.setSessionOptions(QEL_TrevleRun::sessionOptions(&entry, true));
    return server;
}

}  // namespace

Config_OK_MessageHandler::Config_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : Backup_BaseMessageHandler(NUMBER, pcRun),
      mpcRun(pcRun)
{}

Config_OK_MessageHandler::~Config_OK_MessageHandler() = default;

int32_t Config_OK_MessageHandler::handle(QEL_MessageBlock& block)
{
    Config_OK_Message reply;
    block.readNested(reply);
    Para& planner = run().planner();
    if (planner.isStopSent()) {
        return 0;
    }
    const ParaParameters& parameters = planner.getParameters();
    switch (parameters.bi_function) {
    case QEL_Para::BACKUP:
        // Has to come before dobackup or doIncrementalBackup, which start taking files and servers
        // from the planner.
        planner.ResetServerAndMgmtReleased();
        if (parameters.database_type == QEL_Para::DB_TREVLE) {
            if (wantsIncremental(planner)) {
                doIncrementalBackup();
            } else {
                dobackup();
            }
        } else if (parameters.database_type == QEL_Para::DB_HANA) {
            dobackup();
        } else {
            raiseDatabaseType(parameters.database_type, __LINE__);
        }
        break;
    case QEL_Para::RESTORE:
        if (parameters.database_type != QEL_Para::DB_TREVLE && parameters.database_type != QEL_Para::DB_HANA) {
            raiseDatabaseType(parameters.database_type, __LINE__);
        }
        dorestore();
        break;
    case QEL_Para::INQUIRE:
    case QEL_Para::INQUIRE_DETAIL:
        // The inquiry starts with one server; when sendInquire reports false, no answer is awaited
        // and the operation ends here.
        if (!run().sendInquire(run().takeNextServer(false), true)) {
            run().endOperation();
        }
        break;
    case QEL_Para::DELETE: {
        // The deletion list is read once, before the first request. Delete_OK_MessageHandler sends
        // the requests for further servers and does not read it again.
        planner.readdeletefile();
        if (!run().sendDelete(run().takeNextServer(false), true)) {
            run().endOperation();
        }
        break;
    }
    case QEL_Para::PASSWORD: {
        const Brevikserver* pServer = run().takeNextServer(false);
        // The null check stands here because sendPassword's result is not used to end the
        // operation, unlike those of sendInquire and sendDelete.
        if (pServer == nullptr) {
            run().endOperation();
        } else {
            run().sendPassword(pServer, true);
        }
        break;
    }
    default:
        planner.error(QEL_WString(u"unknown function"), 2, true);
        break;
    }
    return 0;
}

void Config_OK_MessageHandler::dobackup()
{
    Para& planner = run().planner();
    // Sessions count from 1 and are filled in order until the planner has no more files. With four
    // sessions and files for two, sessions 1 and 2 get a stream, session 3 gets a count of 0, and
    // the loop returns without trying session 4.
    for (int32_t session = 1; session <= planner.getSessions(); ++session) {
        std::vector<Fileinfo> records;
        // Empty server and class names mean that no earlier choice is carried over, and -1 that no
        // failed stream's index is kept; Backup_Err_MessageHandler passes the real index there.
        const int32_t count = planner.getnextbackupfiles(records, QEL_WString(), QEL_WString(), session, -1);
        if (count <= 0) {
            // An empty first session means no stream was started, so nothing would answer and end
            // the run. For a later session the streams already running do that.
            if (session == 1) {
                run().endOperation();
            }
            return;
        }
        // The planner has already handed out these files, so a stream that does not start is
        // raised as an error with the file count instead of being skipped.
        if (!run().startStream(records, session, true, session)) {
            const QEL_CString files = QEL_System::toString(count);
            throw QEL_IllegalStateException(
                QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), files.data()));
        }
    }
}

void Config_OK_MessageHandler::dorestore()
{
    Para& planner = run().planner();
    // The supervisor is created before the file list is known, because the same list is checked by
    // it, sent, and then added to it.
    QEL_RestoreSupervisor& supervisor = run().startRestore();
    QEL_InquireMessage inquire(1, 1);
    for (const std::unique_ptr<Brevikserver>& pServer : planner.getBrevikservers()) {
        inquire.addServer(describe(*pServer, QEL_WString()));
    }
    std::vector<Fileinfo> records;
    // Without files no inquiry is posted, so the operation has to end here.
    if (planner.getnextinquirefiles(records) <= 0) {
        run().endOperation();
        return;
    }
    for (const Fileinfo& record : records) {
        inquire.addDataKey(QEL_DataKey(record.getfilename(), record.getBackupId()));
    }
    // A refused list (VQM1024E) never reaches the data mover. The data
    // mover's inquiry of a long list keeps it busy a while: the supervisor
    // resolves every file's destination meanwhile. The answer is read on
    // this connection's thread, after this handler.
    supervisor.checkInquireData(records.data(), static_cast<int32_t>(records.size()));
    run().lockConnection()->postSerializable(&inquire);
    supervisor.addInquireData(records.data(), static_cast<int32_t>(records.size()));
}

void Config_OK_MessageHandler::doIncrementalBackup()
{
    Para& planner = run().planner();
    QEL_TrevleProfile& profile = QEL_castTo<QEL_TrevleProfile>(planner.getProfile(), __FILE__, __LINE__);
    QEL_RMANIncrementalBackupMessage message(planner.getBackupId().toAscii());
    std::tm now{};
    QEL_System::getCurrentLocalTime(now);
    const int64_t level = profile.getIncrementalLevel(now);
    message.setLevel(static_cast<int32_t>(level));
    // Only a level-0 backup is a full backup whose old versions may go.
    if (planner.getParameters().max_versions != 0) {
        // With max_versions 3, a level 0 run sets versioning to true and a level 1 run sets it to
        // false. With max_versions 0 the planner's setting is left as it is.
        planner.setVersioning(level == 0);
    }
    message.setChannels(profile.getIncrementalChannels());
    message.setIncrementalType(profile.getIncrementalType());
    message.setProfilePath(planner.getProfilePath());
    message.setDatafileListPath(planner.getParameters().input_file.toAscii());
    message.setCatalogUser(profile.getIncrementalCatalogUser());
    message.setBackupOptions(profile.getIncrementalBackupOptions());
    const QEL_CString connect = profile.getIncrementalCatalogConnectString();
    const QEL_CString password = QEL_RMANIncrementalResponseHandler::storedCatalogPassword(planner);
    // Checked before the servers are released and taken, and before anything is posted, so a
    // missing password stops the backup without a request having gone out.
    if (password.length() == 0) {
        throw QEL_Exception(QEL_MsgString(7554, "NO_CATALOG_PASSWORD", connect.data()));
    }
    message.setCatalogPassword(password);
    message.setCatalogConnectString(connect);
    // RMAN's channels may write to any usable server and class: each gets
    // the stubs of the backup.
    planner.freeBrevikserver();
    // Walks the servers until takeNextServer returns null. A server whose classes are all
    // unavailable adds nothing to the message.
    for (Brevikserver* pServer = run().takeNextServer(false); pServer != nullptr;
         pServer = run().takeNextServer(false)) {
        for (const MgmtClass& mgmtClass : pServer->getBackupMgmtClasses()) {
            if (!mgmtClass.getAvailable()) {
                continue;
            }
            message.addServer(describe(*pServer, mgmtClass.getName()));
        }
    }
    std::shared_ptr<QEL_VornProcessConnection> pcConnection = run().lockConnection();
    // The response handler is registered before the message is posted, so that the answer cannot
    // arrive without a handler for it.
    pcConnection->registerSerializableHandler(QEL_WString(QEL_RMANIncrementalBackupMessage::Response::kClassName),
                                              new QEL_RMANIncrementalBackupResponseHandler(mpcRun));
    pcConnection->postSerializable(&message);
}
