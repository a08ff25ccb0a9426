#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-serializablehandler.h"

// Takes a server entry that the daemon sends while it still makes the run's
// backup id, before the configuration: the entry's server is logged on to
// on a thread of its own and the session kept for the run's pool
// (QEL_ZARNSessionResouceController::logOnAhead), so that the run's session
// of that server is open when the configuration comes instead of being
// opened, and its password derived, on the run's road. Nothing is answered
// or reported; a logon that fails here fails again, as before, in the
// session that needs it.
//
// Threading: handleMessage runs on the connector's service thread and only
// starts the logon; mMutex guards the logons in progress. The destructor
// waits for them and ends the sessions no pool took.
class QEL_LogonAheadHandler : public QEL_SerializableHandler {
public:
    // What a logon does with the entry; by default the storage pool's
    // logOnAhead with the storage client's option file.
    using LogOn = std::function<void(const QEL_ServerInfo&)>;

    QEL_LogonAheadHandler();
    explicit QEL_LogonAheadHandler(LogOn logOn);
    ~QEL_LogonAheadHandler() override;

    // Another class than a server entry raises QEL_IllegalParameterException,
    // none VQM9203E.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

    // Waits for the logons started so far.
    void waitForLogons();

    // The data mover's handlers and this one, for QEL_DataMover's handler
    // registration.
    static void registerWithDataMoverHandlers(QEL_DataMover& dataMover, const QEL_DataMover::ConnectorPtr& connector);

private:
    LogOn mLogOn;
    std::mutex mMutex;
    std::vector<std::future<void>> mLogons;  // guarded by mMutex
};
