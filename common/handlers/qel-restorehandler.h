#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "common/handlers/qel-vornhandler.h"
#include "common/messages/qel-muxkey.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/communication/qel-serializable.h"

// Turns each restore request of a stream into a running restore session:
// the data mover builds it, a completion handler is attached, one file
// restore service per file creates its target, and only when every service
// exists are the session and the services started. The request is answered
// by the completion handler with a QEL_RestoreResponseMessage once the
// session has ended; a session that cannot be built is answered at once with
// stopRestore 1 and the stream index.
//
// Threading: handleMessage runs on the connector's service thread; the
// services run on threads of their own and the completion handler on the
// session's threads. The handler observes the connector and the data mover.
class QEL_RestoreHandler : public QEL_VornHandler {
public:
    class ServiceCompleteHandler;

    QEL_RestoreHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    QEL_RestoreHandler(const QEL_RestoreHandler&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_RestoreHandler& operator=(const QEL_RestoreHandler& other);
    ~QEL_RestoreHandler() override;

    // Always null.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

private:
    QEL_WeakReference mDataMover;
};

// Answers the stream: 0 or 1 per file, the stored mode and owner of each
// restored file (unless VORN_DONT_RESTORE_FILE_ATTRIBS is set, the disk is
// simulated or the record is a raw device's), the mux-key results and the
// front end's continue answer when a file failed, and every mux key. Owned
// by its session manager; runs on the session's threads with the manager's
// lock held. Keeps the connector and observes the data mover.
class QEL_RestoreHandler::ServiceCompleteHandler : public QEL_SessionManager::EventHandler {
public:
    ServiceCompleteHandler(int32_t streamIndex, const std::shared_ptr<QEL_DravikConnector>& pcCommunicator,
                           const QEL_List<QEL_MuxKey>& muxKeys, QEL_DataMover& dataMover);
    ~ServiceCompleteHandler() noexcept(false) override;

    void onSessionDone(QEL_SessionManager& manager, const QEL_SessionManager::KeyList& succeeded,
                       const QEL_SessionManager::KeyList& failed) override;
    // Logged, and the connection to the daemon shut down.
    void onHandlerError(QEL_Exception& exception, QEL_SessionManager& manager) override;

private:
    int32_t mStreamIndex;
    std::shared_ptr<QEL_DravikConnector> mpcCommunicator;
    QEL_WeakReference mDataMover;
    QEL_List<QEL_MuxKey> mMuxKeys;
};
