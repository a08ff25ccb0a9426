#include "dravik/handlers/backup-ok-messagehandler.h"

#include <vector>

#include "common/messages/numbered/backup-ok-message.h"

Backup_OK_MessageHandler::Backup_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : Backup_BaseMessageHandler(NUMBER, pcRun)
{}

Backup_OK_MessageHandler::~Backup_OK_MessageHandler() = default;

int32_t Backup_OK_MessageHandler::handle(QEL_MessageBlock& block)
{
    // One write for the stream's result lines and the next stream: the
    // client waits for the latter, and 32 sends of a line each cost it as
    // many wake-ups.
    return run().withSendsHeld([&] { return handleReply(block); });
}

int32_t Backup_OK_MessageHandler::handleReply(QEL_MessageBlock& block)
{
    Backup_OK_Message reply;
    block.readNested(reply);
    Para& planner = run().planner();
    if (planner.isStopSent()) {
        return 0;
    }
    --run().runningStreams;
    QEL_WString server;
    QEL_WString mgmtClass;
    int32_t session = 0;
    planner.setfiles(reply.getIdx(), Fileinfo::SAVED, server, mgmtClass, session);
    if (planner.getParameters().database_type == QEL_Para::DB_HANA &&
        planner.getParameters().bi_backup == QEL_Para::ARCHIVE_BACKUP) {
        planner.freeBrevikserver();
    } else {
        planner.freeBrevikserver(server);
    }
    planner.freeMgmtclass(server, mgmtClass);
    std::vector<Fileinfo> records;
    const int32_t count = planner.getnextbackupfiles(records, server, mgmtClass, session, -1);
    planner.send_perf_dyn();
    // The monitor numbers the sessions of other runs than DE*Vured from 1.
    const int32_t perfSession = planner.getParameters().database_type == QEL_Para::DB_TREVLE ? session : session + 1;
    if (count > 0 && run().startStream(records, session, true, perfSession)) {
        return 0;
    }
    planner.send_perf_agentinfostop(perfSession);
    if (run().runningStreams <= 0 && planner.getnumfiles(Fileinfo::STORING) == 0) {
        run().endOperation();
    }
    return 0;
}
