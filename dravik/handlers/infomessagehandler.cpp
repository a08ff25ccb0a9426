/*
 * Reads the text out of the message block, traces it and passes it to the planner's performance
 * channel; the operation goes on and no return code changes.
 */
#include "dravik/handlers/infomessagehandler.h"

#include "common/messages/numbered/infomessage.h"
#include "library/thread/qel-defaulttrace.h"

InfoMessageHandler::InfoMessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_MessageHandler(NUMBER),
      mpcRun(pcRun)
{}

InfoMessageHandler::~InfoMessageHandler() = default;

int32_t InfoMessageHandler::handle(QEL_MessageBlock& block)
{
    InfoMessage notice;
    block.readNested(notice);
    QEL_TRACE(DRAVIK_MIN, "info: " << notice.getInfoText().toAscii().data());
    // -1 stands where QEL_PerformanceMessageHandler passes a session number.
    run().planner().send_perf_info(-1, notice.getInfoText());
    return 0;
}
