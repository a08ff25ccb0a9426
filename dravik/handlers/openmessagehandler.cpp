/*
 * Reads the notice and writes its text to the trace. Neither the run nor the planner is touched,
 * so the operation's course and return code stay as they are.
 */
#include "dravik/handlers/openmessagehandler.h"

#include "common/messages/numbered/openmessage.h"
#include "library/thread/qel-defaulttrace.h"

OpenMessageHandler::OpenMessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_MessageHandler(NUMBER),
      mpcRun(pcRun)
{}

OpenMessageHandler::~OpenMessageHandler() = default;

int32_t OpenMessageHandler::handle(QEL_MessageBlock& block)
{
    OpenMessage notice;
    block.readNested(notice);
    QEL_TRACE(DRAVIK_MIN, "open: " << notice.getMessageText().toAscii().data());
    return 0;
}
