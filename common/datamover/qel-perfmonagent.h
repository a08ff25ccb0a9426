#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-dravikconnector.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-service.h"

// The agent that samples the running sessions and sends their performance
// records to the daemon. This build holds what its callers need: the
// connector and the time-out it is made with, a service that runs until it
// is asked to stop, and the session monitor it hands each new session (which
// reports nothing yet).
//
// Threading: started and stopped by the data mover's threads; the service
// runs on a thread of its own. The members are fixed at construction.
class QEL_PerfMonAgent : public QEL_Service {
public:
    QEL_PerfMonAgent(const std::shared_ptr<QEL_DravikConnector>& pcConnector, int32_t timeout);
    ~QEL_PerfMonAgent() override;

    // Waits for the stop request.
    bool run() override;
    bool handleException(QEL_Exception& exception) override;

    QEL_OnlyPointer<QEL_SessionManager::EventHandler> createSessionMonitor();

    int32_t getTimeout() const { return mTimeout; }

private:
    std::weak_ptr<QEL_DravikConnector> mpConnector;
    int32_t mTimeout;
};
