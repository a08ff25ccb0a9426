/*
 * Starts a logon in the background for each server entry received and keeps its future until
 * someone waits for it. handleMessage adds futures under mMutex, and waitForLogons takes them out
 * and waits without holding it.
 */
#include "trevle/frontend/qel-logonaheadhandler.h"

#include <utility>

#include "common/handlers/qel-datamoverhandlers.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-serializableclass.h"
#include "library/thread/qel-defaulttrace.h"

QEL_LogonAheadHandler::QEL_LogonAheadHandler()
    : QEL_LogonAheadHandler([](const QEL_ServerInfo& server) {
          QEL_ZARNSessionResouceController::logOnAhead(QEL_ZarnApi::instance()->getBrviConfig(), server);
      })
{}

QEL_LogonAheadHandler::QEL_LogonAheadHandler(LogOn logOn) : mLogOn(std::move(logOn)) {}

QEL_LogonAheadHandler::~QEL_LogonAheadHandler()
{
    // The wait has to come first: running logons use this object's mLogOn and may still be opening
    // sessions that the second call is to end.
    waitForLogons();
    QEL_ZARNSessionResouceController::endLogonsAhead();
}

QEL_OnlyPointer<QEL_Serializable> QEL_LogonAheadHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    if (message.get() == nullptr) {
        QEL_raiseNullObject(__FILE__, __LINE__);
    }
    const QEL_ServerInfo server(QEL_ServerInfo::asServerInfo(*message));
    QEL_TRACE(COMM_MIN, "logging on ahead to " << server.getServerName().toAscii().data());
    std::lock_guard<std::mutex> lock(mMutex);
    try {
        // The entry is captured by value because the message does not outlive this call. The async
        // policy forces a thread of its own; a deferred task would run only at the wait.
        mLogons.push_back(std::async(std::launch::async, [this, server] { mLogOn(server); }));
    } catch (const std::system_error&) {
        // No thread to be had: the run's own session logs on, as before.
        QEL_TRACE(COMM_MIN, "no thread for the logon ahead");
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}

void QEL_LogonAheadHandler::waitForLogons()
{
    std::vector<std::future<void>> logons;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Swapping lets handleMessage go on adding during the wait; such later logons are left for
        // the next call.
        logons.swap(mLogons);
    }
    for (std::future<void>& logon : logons) {
        // wait, unlike get, does not rethrow, so a failed logon stays unreported in its future.
        logon.wait();
    }
}

void QEL_LogonAheadHandler::registerWithDataMoverHandlers(QEL_DataMover& dataMover,
                                                          const QEL_DataMover::ConnectorPtr& connector)
{
    QEL_DataMoverHandlers::registerAll(dataMover, connector);
    connector->registerSerializableHandler(QEL_WString(QEL_ServerInfo::kClassName),
                                           QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_LogonAheadHandler()));
}
