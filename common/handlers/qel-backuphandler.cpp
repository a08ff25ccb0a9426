/*
 * Runs one backup request as a session with one file backup service per data key. handleMessage()
 * creates the session, registers a ServiceCompleteHandler with it, starts it and then starts the
 * services. The handler acquires access to the files when the session starts, and releases it and
 * posts the final answer when the session is done. handleMessage() itself answers only an empty
 * request or an exception that ends the setup. Both classes keep the data mover as a weak
 * reference and check it at each use.
 */
#include "common/handlers/qel-backuphandler.h"

#include "common/handlers/qel-filebackupservice.h"
#include "common/messages/numbered/backup-err-message.h"
#include "common/messages/numbered/backup-ok-message.h"
#include "common/messages/numbered/errormessage.h"
#include "common/messages/qel-backupmessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {

// Takes the caller's line so that the message names the failed check.
[[noreturn]] void gone(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

// A missing connector is skipped and not raised, because handleMessage() calls this from its catch
// clauses, where a new exception would leave the handler.
void sendEmptyError(const std::shared_ptr<QEL_DravikConnector>& connector)
{
    if (connector) {
        ErrorMessage reply;
        reply.setErrorString(QEL_WString());
        connector->postMessage(reply);
    }
}

}  // namespace

QEL_BackupHandler::QEL_BackupHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover)
    : QEL_VornHandler(pcConnector),
      mDataMover(dataMover.getWeakReference())
{}

// Only self-assignment passes; any other source goes to raiseIllegalAccess().
QEL_BackupHandler& QEL_BackupHandler::operator=(const QEL_BackupHandler& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_BackupHandler::~QEL_BackupHandler() = default;

// The returned pointer is empty on every path, since answers travel through the connector and not
// as a return value.
QEL_OnlyPointer<QEL_Serializable> QEL_BackupHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_BackupHandler::handleMessage");
    // Fetched before the try so that the catch clauses can still use it for the error reply.
    const std::shared_ptr<QEL_DravikConnector> connector = getCommunicator();
    try {
        QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
        // The message has to be checked here because the next statement dereferences it.
        if (dataMover.get() == nullptr || message.get() == nullptr) {
            gone(__LINE__);
        }
        const QEL_BackupMessage& backup = QEL_BackupMessage::asBackupMessage(*message);
        if (backup.getDataKeys().size() == 0) {
            // No line means no session end that could bring the answer.
            if (connector) {
                Backup_OK_Message ok;
                ok.setIdx(backup.getIdx());
                connector->postMessage(ok);
            }
            return QEL_OnlyPointer<QEL_Serializable>();
        }
        QEL_CountedPointer<QEL_SessionManager> manager = dataMover->createBackupSession(backup);
        // Must come before start(): a handler added later could miss onSessionStart(), and the
        // files would be read without backup access having been acquired.
        manager->addEventHandler(QEL_OnlyPointer<QEL_SessionManager::EventHandler>(
            new ServiceCompleteHandler(backup.getIdx(), connector, *dataMover)));
        // One trigger is shared by all services of the session.
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> trigger = manager->start();
        // The creation info is the session's own and not const; its records
        // are what the storage side stores with each object.
        QEL_CreationInfo& creationInfo = const_cast<QEL_CreationInfo&>(manager->getCreationInfo());
        const QEL_SerializableCollection<QEL_DataKey>& keys = backup.getDataKeys();
        for (int32_t i = 0; i < keys.size(); ++i) {
            const QEL_DataKey& key = keys.get(i);
            // A failure here is kept from the outer catch, so no ErrorMessage is sent from this
            // method; the session is aborted instead. With three keys and a failure at the second,
            // the first service has already been started and the third never is.
            try {
                QEL_CountedPointer<QEL_Task> head = manager->getTask(key);
                if (head.get() == nullptr) {
                    gone(__LINE__);
                }
                const QEL_FakeMode fakeMode = manager->getFakeMode();
                const QEL_WString fileName = key.getFileName();
                const QEL_FileInformationMessage::Info record = dataMover->getFileRecord(fileName);
                // This is the address of the record inside the session's creation info, not a
                // copy, so what the service writes through it lands in the session's own data. The
                // record must therefore outlive the service's use of it.
                FileAttributes* attributes =
                    &creationInfo.getObjectInfo(creationInfo.indexOfDataKey(key)).mFileAttributes;
                auto service = std::make_shared<QEL_FileBackupService>(
                    fileName, head, creationInfo.getBlockSize(), trigger,
                    std::make_shared<QEL_ThreadServicePolicy>(QEL_Thread::Carrier::PARKED), record, fakeMode,
                    attributes);
                service->start();
            } catch (const QEL_Exception& e) {
                QEL_DefaultLog::error(e.getMessage());
                manager->abort();
                break;
            }
        }
    } catch (const QEL_Exception& e) {
        QEL_DefaultLog::error(e.getMessage());
        sendEmptyError(connector);
    } catch (...) {
        sendEmptyError(connector);
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}

// --- ServiceCompleteHandler --------------------------------------------------------

QEL_BackupHandler::ServiceCompleteHandler::ServiceCompleteHandler(
    int32_t streamIndex, const std::shared_ptr<QEL_DravikConnector>& pcCommunicator, QEL_DataMover& dataMover)
    : mStreamIndex(streamIndex),
      mpcCommunicator(pcCommunicator),
      mDataMover(dataMover.getWeakReference())
{}

QEL_BackupHandler::ServiceCompleteHandler::~ServiceCompleteHandler() noexcept(false) = default;

// Collects the file names of all keys first and acquires access for them in a single call. On
// failure, a missing data mover included, it shuts the connector down and rethrows, so the caller
// also learns that the start failed.
void QEL_BackupHandler::ServiceCompleteHandler::onSessionStart(QEL_SessionManager& manager)
{
    try {
        QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
        if (dataMover.get() == nullptr) {
            gone(__LINE__);
        }
        QEL_DataMover::FileList files;
        {
            // The inner block ends the iterator's life before acquireBackupAccess() runs, so its
            // hold on the session does not last through that call.
            QEL_SessionManager::LockedIterator<QEL_DataKey> it = manager.getDataKeyIterator();
            while (it.next()) {
                files.append(it.current().getFileName());
            }
        }
        dataMover->acquireBackupAccess(files);
    } catch (const QEL_Exception& e) {
        QEL_DefaultLog::error(e.getMessage());
        if (mpcCommunicator) {
            mpcCommunicator->shutdown();
        }
        throw;
    }
}

// Releases file access first and only then answers, whatever the outcome was.
void QEL_BackupHandler::ServiceCompleteHandler::onSessionDone(QEL_SessionManager& /*manager*/,
                                                              const QEL_SessionManager::KeyList& succeeded,
                                                              const QEL_SessionManager::KeyList& failed)
{
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    if (dataMover.get() == nullptr) {
        gone(__LINE__);
    }
    // The value tells whether the file failed: false for a succeeded key, true for a failed one.
    QEL_DataMover::FileMap files(47);
    for (const QEL_DataKey& key : succeeded) {
        files.put(key.getFileName(), false);
    }
    for (const QEL_DataKey& key : failed) {
        files.put(key.getFileName(), true);
    }
    dataMover->releaseAccess(files);
    // Checked after the release, so the files are given back even when there is no connector left
    // to answer through.
    if (!mpcCommunicator) {
        gone(__LINE__);
    }
    if (failed.empty()) {
        Backup_OK_Message ok;
        ok.setIdx(mStreamIndex);
        // With 3 succeeded and 0 failed keys the answer is OK, as it is when both lists are empty.
        mpcCommunicator->postMessage(ok);
    } else if (!succeeded.empty() || !dataMover->confirmContinue()) {
        sendEmptyError(mpcCommunicator);
    } else {
        Backup_Err_Message err;
        err.setIdx(mStreamIndex);
        err.setReturnCode(0);
        err.setThirdCode(0);
        err.setFourthCode(0);
        err.setFifthCode(0);
        err.setErrorString(QEL_WString());
        err.setSecondText(QEL_WString());
        mpcCommunicator->postMessage(err);
    }
}

// Posts no answer and does not rethrow; shutting the connector down is its only reaction besides
// the log line.
void QEL_BackupHandler::ServiceCompleteHandler::onHandlerError(QEL_Exception& exception,
                                                               QEL_SessionManager& /*manager*/)
{
    QEL_DefaultLog::error(exception.getMessage());
    if (mpcCommunicator) {
        mpcCommunicator->shutdown();
    }
}
