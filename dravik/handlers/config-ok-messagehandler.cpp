#include "dravik/handlers/config-ok-messagehandler.h"

#include <vector>

#include "common/messages/config-ok-message.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

[[noreturn]] void raiseDatabaseType(int32_t type, int32_t line)
{
    const QEL_CString value = QEL_System::toString(type);
    throw QEL_IllegalParameterException("database type", value.data(), __FILE__, line);
}

// The branches that need the restore supervisor's handlers and the RMAN
// incremental messages, which this daemon does not run yet.
[[noreturn]] void raiseNotBuilt(int32_t line)
{
    throw QEL_IllegalStateException(
        QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, "operation not available"));
}

// A full online backup of a new BRBACKUP request whose profile asks for
// incremental backups goes through RMAN.
bool wantsIncremental(Para& planner)
{
    const ParaParameters& parameters = planner.Parameter;
    if (parameters.bi_caller != QEL_Para::BRBACKUP || parameters.bi_backup != QEL_Para::FULL ||
        parameters.bi_request != QEL_Para::REQUEST_NEW || !(parameters.bi_mode == u"FULL") ||
        !(parameters.bi_type == u"ONLINE")) {
        return false;
    }
    auto* pProfile = dynamic_cast<QEL_TrevleProfile*>(&planner.getProfile());
    return pProfile != nullptr && pProfile->getIncrementalType() != QEL_TrevleProfile::INCREMENTAL_NO;
}

}  // namespace

Config_OK_MessageHandler::Config_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : Backup_BaseMessageHandler(NUMBER, pcRun)
{
}

Config_OK_MessageHandler::~Config_OK_MessageHandler() = default;

int32_t Config_OK_MessageHandler::handle(QEL_MessageBlock& block)
{
    Config_OK_Message reply;
    block.readNested(reply);
    Para& planner = run().planner();
    if (planner.isStopSent()) {
        return 0;
    }
    const ParaParameters& parameters = planner.Parameter;
    switch (parameters.bi_function) {
    case QEL_Para::BACKUP:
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
        if (!run().sendInquire(run().takeNextServer(false), true)) {
            run().endOperation();
        }
        break;
    case QEL_Para::DELETE: {
        planner.readdeletefile();
        if (!run().sendDelete(run().takeNextServer(false), true)) {
            run().endOperation();
        }
        break;
    }
    case QEL_Para::PASSWORD: {
        const Brevikserver* pServer = run().takeNextServer(false);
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
    for (int32_t session = 1; session <= planner.getSessions(); ++session) {
        std::vector<Fileinfo> records;
        const int32_t count = planner.getnextbackupfiles(records, QEL_WString(), QEL_WString(), session, -1);
        if (count <= 0) {
            if (session == 1) {
                run().endOperation();
            }
            return;
        }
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
    QEL_RestoreSupervisor& supervisor = run().startRestore();
    QEL_InquireMessage inquire(1, 1);
    for (const std::unique_ptr<Brevikserver>& pServer : planner.getBrevikservers()) {
        QEL_ServerInfo server;
        server.setServerName(pServer->getBREVIKServername());
        server.setNodeName(pServer->getNodeName());
        server.setPassword(pServer->getPassword());
        server.setSessionOptions(QEL_TrevleRun::sessionOptions(pServer.get(), true));
        inquire.addServer(server);
    }
    std::vector<Fileinfo> records;
    if (planner.getnextinquirefiles(records) <= 0) {
        run().endOperation();
        return;
    }
    for (const Fileinfo& record : records) {
        inquire.addDataKey(QEL_DataKey(record.getfilename(), record.getBackupId()));
    }
    supervisor.addInquireData(records.data(), static_cast<int32_t>(records.size()));
    run().lockConnection()->postSerializable(&inquire);
}

void Config_OK_MessageHandler::doIncrementalBackup()
{
    raiseNotBuilt(__LINE__);
}
