#include "common/handlers/logmessagehandler.h"

#include "common/profiles/qel-resultlines.h"
#include "common/messages/numbered/logmessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaultlog.h"

LogMessageHandler::LogMessageHandler() : QEL_MessageHandler(LogMessage::TYPE) {}

LogMessageHandler::LogMessageHandler(QEL_DataMover& dataMover)
    : QEL_MessageHandler(LogMessage::TYPE),
      mDataMover(dataMover.getWeakReference())
{}

LogMessageHandler::~LogMessageHandler() = default;

int32_t LogMessageHandler::handle(QEL_MessageBlock& block)
{
    LogMessage message;
    block.readNested(message);
    const QEL_WString text = message.getMessageText();
    if (message.getMessageNumber() != 1204) {
        QEL_DefaultLog::log(QEL_MsgString(message.getMessageNumber(), text, nullptr));
        return 0;
    }
    // The line keeps the record's number: the storage server's log writer
    // takes a number outside the catalogue for an error and forwards it.
    QEL_DefaultLog::log(QEL_MsgString(1204, QEL_WString(QEL_ResultLines::error(text.toAscii())), nullptr));
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    if (dataMover.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    QEL_DataMover::FileMap files(47);
    // The file's backup is over: an online backup ends its backup mode now,
    // not at the end of the run.
    files.put(text, false);
    dataMover->releaseAccess(files);
    return 0;
}
