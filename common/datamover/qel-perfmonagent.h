#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/datamover/qel-dravikconnector.h"
#include "common/messages/qel-performancemessage.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-service.h"

// Reports the performance of the running sessions to the daemon. It keeps one
// performance message per running session manager; each pass has every
// session refresh its message and sends it, synchronises with the daemon when
// it sent anything, and sleeps one time-out per session plus one, at most
// five. When a session ends, its message is refreshed and sent once more, so
// the daemon sees every session's end, whether the agent runs or not. A pass
// that fails (a send, the synchronisation, a refresh) ends the agent with
// VQM1223W; the sessions go on without reports.
//
// Shared through std::shared_ptr like every service; the session monitors it
// hands out observe it through a weak reference.
//
// Threading: passes run on the agent's own thread; addSessionManager and
// removeSessionManager on the threads that start and end sessions, with the
// session's lock held. mMapLock guards mSessions for the whole of each of
// them and of a pass's refresh-and-send loop (so a send happens under it);
// it is let go before the synchronisation and the sleep. Lock order: a
// session's lock, then mMapLock, then the tasks' and the connector's own.
// mSleepLock guards mWake, which a stop request sets to end a sleep early.
class QEL_PerfMonAgent : public QEL_Service {
public:
    // Attached to every session manager the data mover creates; tells the
    // agent when the session starts and ends. Runs on the session's threads.
    class SessionMonitor : public QEL_SessionManager::EventHandler {
    public:
        explicit SessionMonitor(const std::shared_ptr<QEL_PerfMonAgent>& pcAgent);
        ~SessionMonitor() noexcept(false) override;
        // Without the agent: QEL_NullPointerException VQM9203E.
        void onSessionStart(QEL_SessionManager& manager) override;
        void onSessionDone(QEL_SessionManager& manager, const QEL_SessionManager::KeyList& succeeded,
                           const QEL_SessionManager::KeyList& pending) override;
        // Takes the session off the agent again; every failure is swallowed.
        void onHandlerError(QEL_Exception& exception, QEL_SessionManager& manager) override;

    private:
        std::shared_ptr<QEL_PerfMonAgent> agent() const;

        std::weak_ptr<QEL_PerfMonAgent> mpAgent;
    };

    // The time-out in milliseconds (the data mover passes 1000); a non-empty
    // VORN_PERF_TIMEOUT replaces it with its value in seconds, a value that
    // is no number counting as 1.0. Created stopped.
    QEL_PerfMonAgent(const std::shared_ptr<QEL_DravikConnector>& pcConnector, int32_t timeout);
    QEL_PerfMonAgent(const QEL_PerfMonAgent&) = delete;
    QEL_PerfMonAgent& operator=(const QEL_PerfMonAgent&) = delete;
    ~QEL_PerfMonAgent() override;

    // One pass; true.
    bool run() override;
    // VQM1223W as a warning; false, which ends the agent.
    bool handleException(QEL_Exception& exception) override;
    void onStateChanged(int32_t oldState, int32_t newState) override;

    // A new message from the session, replacing one kept before.
    void addSessionManager(const QEL_CountedPointer<QEL_SessionManager>& pcManager);
    // The kept message (an empty one when none is kept) refreshed and sent
    // once more, and the session forgotten.
    void removeSessionManager(const QEL_CountedPointer<QEL_SessionManager>& pcManager);
    // The caller owns it and hands it to a session manager.
    QEL_OnlyPointer<QEL_SessionManager::EventHandler> createSessionMonitor();

    int32_t getTimeout() const { return mTimeout; }
    size_t countSessions();

protected:
    // Waits the milliseconds unless a stop is asked for first. A test
    // replaces it to see the length of each pass's sleep without waiting.
    virtual void sleep(uint32_t milliseconds);

private:
    struct Entry {
        QEL_CountedPointer<QEL_SessionManager> pcManager;
        QEL_PerformanceMessage message;
    };

    std::shared_ptr<QEL_DravikConnector> connector(int32_t line) const;

    std::shared_ptr<QEL_DravikConnector> mpcConnector;
    int32_t mTimeout;
    std::mutex mMapLock;
    // Keyed by the manager its entry holds, so the key lives as long as the entry.
    std::unordered_map<const QEL_SessionManager*, Entry> mSessions;  // mMapLock
    std::mutex mSleepLock;
    std::condition_variable mSleepCondition;
    bool mWake = false;  // mSleepLock
};
