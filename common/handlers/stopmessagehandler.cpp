/*
 * Ends an operation in a fixed order: abort the sessions, write the closing result lines that suit
 * the data mover's function, then post Stop_OK_Message. handle locks its weak references first; a
 * data mover that is gone just skips the session and result work, while a missing connector
 * raises. The function word kept here is a separate process-wide value behind functionLock, and
 * handle asks the data mover for its function instead.
 */
#include "common/handlers/stopmessagehandler.h"

#include <mutex>

#include "common/handlers/inquiremessagehandler.h"
#include "common/profiles/qel-resultlines.h"
#include "common/messages/numbered/stop-ok-message.h"
#include "common/pipeline/qel-task.h"
#include "common/messages/numbered/stopmessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

std::mutex functionLock;
// Callers must hold functionLock while they use the slot; it stays null until the first
// setFunction.
QEL_OnlyPointer<QEL_WString>& functionSlot()
{
    static QEL_OnlyPointer<QEL_WString> slot;
    return slot;
}

[[noreturn]] void gone(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

}  // namespace

StopMessageHandler::StopMessageHandler() : QEL_MessageHandler(StopMessage::TYPE) {}

StopMessageHandler::StopMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                       QEL_DataMover& dataMover)
    : QEL_MessageHandler(StopMessage::TYPE),
      mpConnector(pcConnector),
      mDataMover(dataMover.getWeakReference())
{}

StopMessageHandler::~StopMessageHandler() = default;

void StopMessageHandler::setFunction(const QEL_WString& function)
{
    std::lock_guard<std::mutex> lock(functionLock);
    functionSlot() = new QEL_WString(function);
}

QEL_WString StopMessageHandler::getFunction()
{
    std::lock_guard<std::mutex> lock(functionLock);
    if (functionSlot().get() == nullptr) {
        gone(__LINE__);
    }
    // Returned by value under the lock, so the caller holds no reference into the slot that
    // setFunction replaces.
    return *functionSlot();
}

int32_t StopMessageHandler::handle(QEL_MessageBlock& block)
{
    StopMessage message;
    block.readNested(message);
    std::shared_ptr<QEL_DravikConnector> connector = mpConnector.lock();
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    if (dataMover.get() != nullptr) {
        QEL_DataMover::SessionFactoryPtr factory = dataMover->getSessionFactory();
        if (factory.get() != nullptr) {
            QEL_Task::ignoringFailure([&] { factory->abortSessions(); });
        }
    }
    // A data mover that is gone gives an empty function, which matches neither branch below.
    const QEL_WString function = dataMover.get() != nullptr ? dataMover->getFunction() : QEL_WString();
    if (function == QEL_WString(u"inquire") || function == QEL_WString(u"inquire_detail")) {
        InquireMessageHandler::printResults(mDataMover);
    } else if (function == QEL_WString(u"restore")) {
        InquireMessageHandler::FileList& notFound = InquireMessageHandler::getNotFoundList();
        for (int32_t i = 0; i < notFound.size(); ++i) {
            QEL_ResultLines::write(QEL_ResultLines::notFound(notFound.get(i)->mFile.toAscii()),
                                   QEL_ResultLines::Entry::INFO);
        }
        // notFound refers to the shared list; emptying it keeps a later stop from reporting the
        // same files again.
        InquireMessageHandler::clearFileList(notFound);
    }
    // Tested last, so that sessions are aborted and results written even when no reply can be
    // sent.
    if (!connector) {
        gone(__LINE__);
    }
    Stop_OK_Message ok;
    connector->postMessage(ok);
    return 0;
}
