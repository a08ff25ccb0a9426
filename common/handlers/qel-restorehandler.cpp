/*
 * Runs one restore request from message to answer. handleMessage builds the session, attaches a
 * ServiceCompleteHandler, prepares one service per file and then starts the session before the
 * services. Success and failure meet again in the completion handler, which turns the lists of
 * finished and failed keys into a single response for the stream. The data mover is held only
 * weakly by both classes, so each use first turns the reference into a counted pointer and checks
 * it for null. Before a session exists, handleMessage itself answers a failure; afterwards it only
 * aborts the session.
 */
#include "common/handlers/qel-restorehandler.h"

#include <vector>

#include "common/handlers/qel-filerestoreservice.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "common/messages/qel-trevlerestoremessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {

// The caller passes its own __LINE__, because the macro used in here would name this helper
// instead of the check that failed.
[[noreturn]] void gone(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

// The stored record of the line; the creation info is the session's own.
const FileAttributes& storedAttributes(QEL_SessionManager& manager, const QEL_DataKey& key)
{
    // The lookup goes through a non-const reference, hence the cast. The result refers into the
    // session's record, so it may be used only while the manager lives; handleMessage takes a copy
    // for its services.
    QEL_CreationInfo& info = const_cast<QEL_CreationInfo&>(manager.getCreationInfo());
    return info.getObjectInfo(info.indexOfDataKey(key)).mFileAttributes;
}

}  // namespace

QEL_RestoreHandler::QEL_RestoreHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                       QEL_DataMover& dataMover)
    : QEL_VornHandler(pcConnector),
      mDataMover(dataMover.getWeakReference())
{}

QEL_RestoreHandler& QEL_RestoreHandler::operator=(const QEL_RestoreHandler& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_RestoreHandler::~QEL_RestoreHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_RestoreHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_RestoreHandler::handleMessage");
    // Both are declared outside the try block because the catch block chooses its reaction by
    // them. If the request fails before its index is read, the answer carries index 0.
    int32_t streamIndex = 0;
    QEL_CountedPointer<QEL_SessionManager> manager;
    try {
        QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
        if (message.get() == nullptr) {
            gone(__LINE__);
        }
        const QEL_TrevleRestoreMessage& request = QEL_TrevleRestoreMessage::asTrevleRestoreMessage(*message);
        QEL_TRACE(APPLICATION_MIN, "muxKeyList.entries() " << request.getMuxKeys().size());
        streamIndex = request.getSessionIndex();
        QEL_TRACE(APPLICATION_MIN, "idx " << streamIndex);
        // Checked only after the stream index is known, so that the failure answer for a missing
        // data mover still names the right stream.
        if (dataMover.get() == nullptr) {
            gone(__LINE__);
        }
        // Once this assignment is done, a failure below aborts the session instead of sending an
        // answer from here.
        manager = dataMover->createRestoreSession(request);
        manager->addEventHandler(QEL_OnlyPointer<QEL_SessionManager::EventHandler>(
            new ServiceCompleteHandler(streamIndex, getCommunicator(), request.getMuxKeys(), *dataMover)));
        const QEL_FakeMode fakeMode = manager->getFakeMode();
        // Every target is created before anything starts, so a file that
        // cannot be created leaves no service running.
        std::vector<std::shared_ptr<QEL_FileRestoreService>> services;
        const QEL_List<QEL_DataKey>& keys = request.getDataKeys();
        for (int32_t i = 0; i < keys.size(); ++i) {
            const QEL_DataKey& key = keys.get(i);
            QEL_TRACE(APPLICATION_MIN, "file=" << key.toString().data());
            // The session must have a task for each requested key. A missing one raises after the
            // manager exists and so ends in the abort branch.
            QEL_CountedPointer<QEL_Task> head = manager->getTask(key);
            if (head.get() == nullptr) {
                gone(__LINE__);
            }
            // A parked worker carries the file's writer (the data mover's
            // processes only, where every thread has the same mask and ids).
            auto policy = std::make_shared<QEL_ThreadServicePolicy>(QEL_Thread::Carrier::PARKED);
            const FileAttributes stored = storedAttributes(*manager, key);
            services.push_back(
                std::make_shared<QEL_FileRestoreService>(request.getDestination(key), head, stored, policy, fakeMode));
        }
        // The session starts first because each service needs the trigger that start returns.
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> trigger = manager->start();
        for (const std::shared_ptr<QEL_FileRestoreService>& service : services) {
            service->start(trigger);
        }
    } catch (const QEL_Exception& e) {
        QEL_DefaultLog::error(e.getMessage());
        // If, for example, the target of the third of five files cannot be created, two services
        // exist but neither was started, and the manager is aborted. If createRestoreSession
        // itself failed, manager is still null and the stop answer is sent.
        if (manager.get() != nullptr) {
            QEL_Task::ignoringFailure([&] { manager->abort(); });
        } else {
            QEL_RestoreResponseMessage answer;
            answer.setStopFlag(1);
            answer.setSessionIndex(streamIndex);
            sendObject(answer);
        }
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}

// --- ServiceCompleteHandler --------------------------------------------------------

QEL_RestoreHandler::ServiceCompleteHandler::ServiceCompleteHandler(
    int32_t streamIndex, const std::shared_ptr<QEL_DravikConnector>& pcCommunicator,
    const QEL_List<QEL_MuxKey>& muxKeys, QEL_DataMover& dataMover)
    : mStreamIndex(streamIndex),
      mpcCommunicator(pcCommunicator),
      mDataMover(dataMover.getWeakReference()),
      mMuxKeys(muxKeys)
{}

QEL_RestoreHandler::ServiceCompleteHandler::~ServiceCompleteHandler() noexcept(false) = default;

// Collects everything into one answer and posts it at the end, so an exception on the way means
// that nothing is posted for the stream.
void QEL_RestoreHandler::ServiceCompleteHandler::onSessionDone(QEL_SessionManager& manager,
                                                               const QEL_SessionManager::KeyList& succeeded,
                                                               const QEL_SessionManager::KeyList& failed)
{
    QEL_RestoreResponseMessage answer;
    const QEL_FakeMode fakeMode = manager.getFakeMode();
    // A fake mode alone does not suppress the attributes; the disk must be switched off in it as
    // well. The variable counts by being set, whatever its value.
    const bool noAttributes =
        QEL_System::isEnvSet("VORN_DONT_RESTORE_FILE_ATTRIBS") || (fakeMode.isEnabled() && fakeMode.isDiskDoNothing());
    for (const QEL_DataKey& key : succeeded) {
        // The result is stored before the skips below, so a file without attributes is still
        // reported as restored.
        answer.putFileResult(key, 0);
        if (noAttributes) {
            continue;
        }
        const FileAttributes& stored = storedAttributes(manager, key);
        // Either mark is enough to leave mode and owner out.
        if (stored.devType == 'O' || stored.devSubType == '|') {
            continue;
        }
        answer.addAttrib(key.getFileName().toAscii(), static_cast<int32_t>(stored.fl_mode),
                         static_cast<int32_t>(stored.fl_uid), static_cast<int32_t>(stored.fl_gid));
    }
    for (const QEL_DataKey& key : failed) {
        answer.putFileResult(key, 1);
    }
    // With three files, one of them failed, and two mux keys, the answer holds the file results 0,
    // 0 and 1 and two location results of 0. Without a failure there are no location results, and
    // the stop flag is not touched here.
    if (!failed.empty()) {
        for (int32_t i = 0; i < mMuxKeys.size(); ++i) {
            answer.putLocationResult(mMuxKeys.get(i), 0);
        }
        // Needed only for the question below, so a session without failures completes even if the
        // data mover is gone.
        QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
        if (dataMover.get() == nullptr) {
            gone(__LINE__);
        }
        // The answer waits for this reply, since the stop flag has to be in it before it is
        // posted.
        if (!dataMover->confirmContinue()) {
            answer.setStopFlag(1);
        }
    }
    for (int32_t i = 0; i < mMuxKeys.size(); ++i) {
        answer.addLocation(mMuxKeys.get(i));
    }
    answer.setSessionIndex(mStreamIndex);
    if (!mpcCommunicator) {
        gone(__LINE__);
    }
    mpcCommunicator->postSerializable(&answer);
}

void QEL_RestoreHandler::ServiceCompleteHandler::onHandlerError(QEL_Exception& exception,
                                                                QEL_SessionManager& /*manager*/)
{
    QEL_DefaultLog::error(exception.getMessage());
    // Tested again because a missing connector is itself one of the errors onSessionDone raises.
    if (mpcCommunicator) {
        mpcCommunicator->shutdown();
    }
}
