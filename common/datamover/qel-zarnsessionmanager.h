#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-dravikconnector.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-zarnsessionstatemessage.h"
#include "common/storage/qel-releaseresourcelistener.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"

// The data mover's storage session pool: the storage wrapper's pool that also
// tells the daemon how many storage sessions the client holds. A session is
// reported in use (state 1) by a request that must be answered before the
// pool is searched, and released (state 0) by a one-way message when its
// holder goes. The session is named by the last unsigned value of the server
// entry it serves.
//
// Like every service run on a thread, the pool is shared through
// std::shared_ptr.
//
// Threading: as QEL_ZARNSessionResouceController. The state request is sent
// before the pool's lock is taken, so a slow daemon holds up only the caller.
// The connector and the function word are fixed at construction.
class QEL_ZarnSessionManager : public QEL_ZARNSessionResouceController {
public:
    // Reports the release of one holder, then tells the caller's own
    // listener, also when the report fails. Runs on the thread that drops
    // the holder.
    class ReleaseListener : public QEL_ReleaseResourceListener {
    public:
        ReleaseListener(const std::shared_ptr<QEL_DravikConnector>& pcConnector, const QEL_WString& function,
                        uint32_t sessionId, Listener& pChained);
        ~ReleaseListener() override;
        void resourceReleased() override;

    private:
        void tellChained();

        std::shared_ptr<QEL_DravikConnector> mpcConnector;
        QEL_ZarnSessionStateMessage mStateMessage;
        Listener mpChained;
    };

    QEL_ZarnSessionManager(const std::shared_ptr<QEL_DravikConnector>& pcConnector, const QEL_WString& function,
                           const QEL_WString& brviConfig, uint64_t sessionLimit, bool simulated,
                           const QEL_WString& bufferCopyMode, uint32_t directIoValue);
    ~QEL_ZarnSessionManager() noexcept override;

    using QEL_ZARNSessionResouceController::acquire;
    // State 1 is reported first; when the request fails (time-out, broken
    // connection) its exception passes and nothing is handed out.
    Holder acquire(const QEL_ServerInfo& server, Listener& pListener) override;

    const QEL_WString& getFunction() const { return mFunction; }

private:
    std::shared_ptr<QEL_DravikConnector> mpcConnector;
    QEL_WString mFunction;
};
