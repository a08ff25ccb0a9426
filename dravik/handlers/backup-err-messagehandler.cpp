#include "dravik/handlers/backup-err-messagehandler.h"

#include <vector>

#include "common/messages/numbered/backup-err-message.h"

Backup_Err_MessageHandler::Backup_Err_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : Backup_BaseMessageHandler(NUMBER, pcRun)
{}

Backup_Err_MessageHandler::~Backup_Err_MessageHandler() = default;

int32_t Backup_Err_MessageHandler::handle(QEL_MessageBlock& block)
{
    // One write for the stream's result lines and the next stream: the
    // client waits for the latter, and 32 sends of a line each cost it as
    // many wake-ups.
    return run().withSendsHeld([&] { return handleReply(block); });
}

int32_t Backup_Err_MessageHandler::handleReply(QEL_MessageBlock& block)
{
    Backup_Err_Message reply;
    block.readNested(reply);
    Para& planner = run().planner();
    if (planner.isStopSent()) {
        return 0;
    }
    --run().runningStreams;
    QEL_WString server;
    QEL_WString mgmtClass;
    int32_t session = 0;
    // May stop the operation itself when the error limit is reached.
    planner.setfiles(reply.getIdx(), Fileinfo::READY, server, mgmtClass, session);
    planner.freeBrevikserver(server);
    planner.freeMgmtclass(server, mgmtClass);
    std::vector<Fileinfo> records;
    // The retried files keep the failed stream's index.
    const int32_t count = planner.getnextbackupfiles(records, server, mgmtClass, session, reply.getIdx());
    planner.send_perf_dyn();
    if (count > 0 && run().startStream(records, session, false, session)) {
        return 0;
    }
    if (run().runningStreams <= 0 && planner.getnumfiles(Fileinfo::STORING) == 0) {
        run().endOperation();
    }
    return 0;
}
