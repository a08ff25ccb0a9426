/*
 * Carries log records over a connection and replays them at the other end. On the sending side a
 * log call takes mMutex, wraps text, number and kind in a LogMessage and posts it through the
 * communicator; if that fails, the same call hands the record to the fallback writer. On the
 * receiving side the handler unpacks the block and picks the local writer's operation by the kind.
 * A failure to post or replay stays inside this code and leaves only a trace.
 */
#include "library/communication/qel-remotelogwriter.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/thread/qel-defaulttrace.h"

QEL_RemoteLogWriter::LogMessage::LogMessage() : mNumber(0), mKind(KIND_LOG)
{
    getHeader().setType(TYPE_LOG);
}

QEL_RemoteLogWriter::LogMessage::LogMessage(const QEL_WString& text, int32_t number, int32_t kind)
    : mText(text),
      mNumber(number),
      mKind(kind)
{
    getHeader().setType(TYPE_LOG);
}

QEL_RemoteLogWriter::LogMessage::~LogMessage() = default;

void QEL_RemoteLogWriter::LogMessage::write()
{
    openSection();
    QEL_Message::write();
    // A text item cannot hold its own end sequence. A log text may quote
    // outside input, and refusing it would detach the writer for good, so
    // the sequence is broken up instead.
    if (mText.index(u"}:tend{}") < 0) {
        putText(mText);
    } else {
        // The text "a}:tend{}b" leaves as "a}:tend{ }b". read does not undo this, so the peer logs
        // the extra space.
        putText(mText.replaceAll(QEL_WString(u"}:tend{}"), QEL_WString(u"}:tend{ }")));
    }
    putInt(mNumber);
    putInt(mKind);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void QEL_RemoteLogWriter::LogMessage::read()
{
    // The fields come back in the order write put them: the base's part, text, number, kind. A
    // change to one method needs the same change in the other.
    QEL_Message::read();
    mText = QEL_MessageBlock::getText();
    mNumber = getInt();
    mKind = getInt();
    step();
    step();
}

QEL_RemoteLogWriter::LogMessageHandler::LogMessageHandler(QEL_PortalCommunicator* pCommunicator)
    : QEL_MessageHandler(QEL_Message::TYPE_LOG),
      mpCommunicator(pCommunicator)
{}

QEL_RemoteLogWriter::LogMessageHandler::~LogMessageHandler() = default;

int32_t QEL_RemoteLogWriter::LogMessageHandler::handle(QEL_MessageBlock& block)
{
    try {
        LogMessage record;
        block.readNested(record);
        // The shared pointer keeps the writer alive until the record is written, even if the
        // communicator lets go of it meanwhile.
        const std::shared_ptr<QEL_LogWriter> pcWriter = mpCommunicator->getLogWriter();
        if (!pcWriter) {
            // Caught below in this same method, so without a local writer the record is dropped
            // and the result is still 0.
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        const QEL_MsgString message(record.getNumber(), record.getMessageText(), nullptr);
        switch (record.getKind()) {
        case KIND_INFO:
            pcWriter->info(message);
            break;
        case KIND_WARNING:
            pcWriter->warning(message);
            break;
        case KIND_ERROR:
            pcWriter->error(message);
            break;
        case KIND_PRINT:
            pcWriter->print(record.getMessageText());
            break;
        default:
            // Takes KIND_LOG and every kind not listed above, so a record with kind 7 is logged as
            // a plain one.
            pcWriter->log(message);
            break;
        }
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(COMM_MIN, "log record dropped: " << exception.getMessage().toAscii().data());
    } catch (...) {
        QEL_TRACE(COMM_MIN, "log record dropped");
    }
    return 0;
}

QEL_RemoteLogWriter::QEL_RemoteLogWriter(QEL_PortalCommunicator* pCommunicator) : mpCommunicator(pCommunicator) {}

QEL_RemoteLogWriter::~QEL_RemoteLogWriter() = default;

void QEL_RemoteLogWriter::setFallbackWriter(const std::shared_ptr<QEL_LogWriter>& pcWriter)
{
    // Declared before the lock, so it is destroyed after the unlock: once swapped it holds the
    // former fallback, whose destructor then never runs under mMutex.
    std::shared_ptr<QEL_LogWriter> pcOld = pcWriter;
    QEL_MutexLock lock(&mMutex);
    mpcFallback.swap(pcOld);
}

bool QEL_RemoteLogWriter::send(const QEL_WString& text, int32_t number, int32_t kind)
{
    if (mpCommunicator == nullptr) {
        return false;
    }
    try {
        LogMessage record(text, number, kind);
        mpCommunicator->postMessage(record);
        return true;
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(COMM_MIN, "remote log writer detached: " << exception.getMessage().toAscii().data());
    } catch (...) {
        QEL_TRACE(COMM_MIN, "remote log writer detached");
    }
    // Reached only after a caught failure. Later calls return false at the check on top without
    // building a record.
    mpCommunicator = nullptr;
    return false;
}

void QEL_RemoteLogWriter::log(const QEL_MsgString& message)
{
    QEL_MutexLock lock(&mMutex);
    // send must come first: the record whose failure detaches the writer then still reaches the
    // fallback.
    if (!send(message, message.getNumber(), KIND_LOG) && mpcFallback) {
        mpcFallback->log(message);
    }
}

void QEL_RemoteLogWriter::info(const QEL_MsgString& message)
{
    QEL_MutexLock lock(&mMutex);
    // The base marks the kind written; its output does nothing here.
    QEL_LogWriter::info(message);
    if (!send(message, message.getNumber(), KIND_INFO) && mpcFallback) {
        mpcFallback->info(message);
    }
}

void QEL_RemoteLogWriter::warning(const QEL_MsgString& message)
{
    QEL_MutexLock lock(&mMutex);
    QEL_LogWriter::warning(message);
    if (!send(message, message.getNumber(), KIND_WARNING) && mpcFallback) {
        mpcFallback->warning(message);
    }
}

void QEL_RemoteLogWriter::error(const QEL_MsgString& message)
{
    QEL_MutexLock lock(&mMutex);
    QEL_LogWriter::error(message);
    if (!send(message, message.getNumber(), KIND_ERROR) && mpcFallback) {
        mpcFallback->error(message);
    }
}

void QEL_RemoteLogWriter::print(const QEL_WString& text)
{
    QEL_MutexLock lock(&mMutex);
    QEL_LogWriter::print(text);
    // Plain text has no message number, so 0 fills the field; the handler ignores it for this
    // kind.
    if (!send(text, 0, KIND_PRINT) && mpcFallback) {
        mpcFallback->print(text);
    }
}

void QEL_RemoteLogWriter::printSecondary(const QEL_WString& text)
{
    QEL_MutexLock lock(&mMutex);
    QEL_LogWriter::printSecondary(text);
}

bool QEL_RemoteLogWriter::hasSecondaryOutput()
{
    return false;
}

bool QEL_RemoteLogWriter::isOpen()
{
    QEL_MutexLock lock(&mMutex);
    return mpCommunicator != nullptr;
}

QEL_CString QEL_RemoteLogWriter::getType()
{
    return QEL_CString("remote agent");
}

void QEL_RemoteLogWriter::detach()
{
    // Waits for a record that is being posted, so once this returns the communicator is no longer
    // used here.
    QEL_MutexLock lock(&mMutex);
    mpCommunicator = nullptr;
}
