/*
 * Takes an error text out of a received message block, traces it in ASCII form and logs it as a
 * wide string; the handler registers for ErrorPMessage::TYPE and keeps nothing between calls.
 */
#include "common/handlers/errorpmessagehandler.h"

#include "common/messages/numbered/errorpmessage.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

ErrorPMessageHandler::ErrorPMessageHandler() : QEL_MessageHandler(ErrorPMessage::TYPE) {}

ErrorPMessageHandler::~ErrorPMessageHandler() = default;

int32_t ErrorPMessageHandler::handle(QEL_MessageBlock& block)
{
    ErrorPMessage message;
    block.readNested(message);
    const QEL_WString text = message.getErrorString();
    QEL_TRACE(APPLICATION_MIN, "Message block:" << text.toAscii().data());
    QEL_DefaultLog::log(QEL_MsgString(255, text, nullptr));
    return 0;
}
