#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "common/handlers/qel-vornhandler.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/communication/qel-serializable.h"

// Turns each backup message of a stream into a running session: the data
// mover builds it, a completion handler is attached, the session is started
// and one file backup service per file reads the file into its head task. The
// handler does not answer the message: the completion handler sends Backup_OK
// (205), ErrorMessage (223) or Backup_Err (207) when the session has ended.
// A message without data keys has no session end to wait for and is
// answered Backup_OK at once.
//
// Threading: handleMessage runs on the connector's service thread; the file
// services run on threads of their own and the completion handler on the
// session's threads. The handler observes the connector and the data mover.
class QEL_BackupHandler : public QEL_VornHandler {
public:
    class ServiceCompleteHandler;

    QEL_BackupHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    QEL_BackupHandler(const QEL_BackupHandler&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_BackupHandler& operator=(const QEL_BackupHandler& other);
    ~QEL_BackupHandler() override;

    // Always null. Another class than a backup message, or a session that
    // cannot be built or started: logged, ErrorMessage to the daemon. A file
    // that cannot be opened (or whose head task is missing): logged, the
    // session aborted, no later file of the message started.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

private:
    QEL_WeakReference mDataMover;
};

// Tells the front end's file access handler which files the session reads
// and how each ended, and answers the stream when the session is done.
// Owned by its session manager; runs on the session's threads with the
// manager's lock held. Keeps the connector (the reply may go after the
// handler returned) and observes the data mover.
class QEL_BackupHandler::ServiceCompleteHandler : public QEL_SessionManager::EventHandler {
public:
    ServiceCompleteHandler(int32_t streamIndex, const std::shared_ptr<QEL_DravikConnector>& pcCommunicator,
                           QEL_DataMover& dataMover);
    ~ServiceCompleteHandler() noexcept(false) override;

    // The names of all files, in key order, to acquireBackupAccess; a failure
    // is logged, the connection shut down and the failure raised again.
    void onSessionStart(QEL_SessionManager& manager) override;
    // releaseAccess with every file and whether it failed, then the reply.
    void onSessionDone(QEL_SessionManager& manager, const QEL_SessionManager::KeyList& succeeded,
                       const QEL_SessionManager::KeyList& failed) override;
    void onHandlerError(QEL_Exception& exception, QEL_SessionManager& manager) override;

private:
    int32_t mStreamIndex;
    std::shared_ptr<QEL_DravikConnector> mpcCommunicator;
    QEL_WeakReference mDataMover;
};
