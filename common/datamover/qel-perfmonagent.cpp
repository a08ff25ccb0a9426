/*
 * Sessions enter a map through the monitor's start callback and leave it through its done or error
 * callback. In between, run() walks the map, lets each manager write into the message stored
 * beside it and posts that message through the connector. One lock keeps a pass and a callback off
 * the same message. A second lock covers only the wake flag, so a state change can cut the wait
 * between passes short without waiting for the sends of a running pass.
 */
#include "common/datamover/qel-perfmonagent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr int32_t kMaxSteps = 5;

// Seconds as "%f" reads them; a text that is no number counts as 1.0, and so
// does one that is not above 0 (a busy loop of passes, or a sleep that wraps
// round). The result stays within what five steps of sleep can hold.
int32_t timeoutFromSeconds(const QEL_CString& text)
{
    // sscanf stops at the first character that does not fit, so "2.5s" counts as 2.5. It also
    // accepts "inf" and "nan", which is why the finite check is needed beside the sign check.
    float seconds = 1.0f;
    if (std::sscanf(text.data(), "%f", &seconds) != 1 || !std::isfinite(seconds) || seconds <= 0.0f) {
        seconds = 1.0f;
    }
    // Double is used because float cannot hold the upper bound exactly. "0.5" gives 500 and
    // "0.0001" is raised to 1 ms. The bound is 2147483647 / 5 = 429496729, and five times that,
    // 2147483645, still fits an int32_t.
    const double milliseconds = static_cast<double>(seconds) * 1000.0;
    const double limit = static_cast<double>(std::numeric_limits<int32_t>::max() / kMaxSteps);
    return static_cast<int32_t>(std::max(1.0, std::min(milliseconds, limit)));
}

}  // namespace

// --- QEL_PerfMonAgent::SessionMonitor ----------------------------------------------

QEL_PerfMonAgent::SessionMonitor::SessionMonitor(const std::shared_ptr<QEL_PerfMonAgent>& pcAgent) : mpAgent(pcAgent) {}

QEL_PerfMonAgent::SessionMonitor::~SessionMonitor() noexcept(false) = default;

std::shared_ptr<QEL_PerfMonAgent> QEL_PerfMonAgent::SessionMonitor::agent() const
{
    // The strong reference keeps the agent alive until the callback that asked for it returns,
    // even if its last other owner lets go meanwhile.
    std::shared_ptr<QEL_PerfMonAgent> pcAgent = mpAgent.lock();
    if (!pcAgent) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    return pcAgent;
}

void QEL_PerfMonAgent::SessionMonitor::onSessionStart(QEL_SessionManager& manager)
{
    std::shared_ptr<QEL_PerfMonAgent> pcAgent = agent();
    QEL_TRACE(0x400, "SessionMonitor::onSessionStart(" << static_cast<const void*>(&manager) << ")");
    pcAgent->addSessionManager(QEL_CountedPointer<QEL_SessionManager>(&manager));
}

void QEL_PerfMonAgent::SessionMonitor::onSessionDone(QEL_SessionManager& manager,
                                                     const QEL_SessionManager::KeyList& /*succeeded*/,
                                                     const QEL_SessionManager::KeyList& /*pending*/)
{
    // Unlike in onHandlerError, a missing agent or a failed send here reaches the caller as an
    // exception.
    std::shared_ptr<QEL_PerfMonAgent> pcAgent = agent();
    QEL_TRACE(0x400, "SessionMonitor::onSessionDone(" << static_cast<const void*>(&manager) << ")");
    pcAgent->removeSessionManager(QEL_CountedPointer<QEL_SessionManager>(&manager));
}

void QEL_PerfMonAgent::SessionMonitor::onHandlerError(QEL_Exception& /*exception*/, QEL_SessionManager& manager)
{
    // The session is already failing, so a second error must not replace the first. When only the
    // send fails, the map is still correct, because removeSessionManager erases the entry before
    // it posts.
    try {
        std::shared_ptr<QEL_PerfMonAgent> pcAgent = agent();
        QEL_TRACE(0x400, "SessionMonitor::onHandlerError(" << static_cast<const void*>(&manager) << ")");
        pcAgent->removeSessionManager(QEL_CountedPointer<QEL_SessionManager>(&manager));
    } catch (...) {
        QEL_TRACE(0x400, "SessionMonitor::onHandlerError: ignored");
    }
}

// --- QEL_PerfMonAgent ----------------------------------------------------------------

QEL_PerfMonAgent::QEL_PerfMonAgent(const std::shared_ptr<QEL_DravikConnector>& pcConnector, int32_t timeout)
    : mpcConnector(pcConnector),
      mTimeout(timeout)
{
    // Read once, at construction: changing the variable later does not affect a live agent. A set
    // but unusable value such as "0" gives 1000 ms, not the constructor's argument.
    const QEL_WString value = QEL_System::getenv(QEL_WString(u"VORN_PERF_TIMEOUT"));
    if (!value.isEmpty()) {
        mTimeout = timeoutFromSeconds(value.toAscii());
        QEL_TRACE(0x800, "timout override: timeout=" << mTimeout << " ms");
    }
}

QEL_PerfMonAgent::~QEL_PerfMonAgent() = default;

std::shared_ptr<QEL_DravikConnector> QEL_PerfMonAgent::connector(int32_t line) const
{
    if (!mpcConnector) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
    }
    return mpcConnector;
}

bool QEL_PerfMonAgent::run()
{
    QEL_TRACE(0x800, "QEL_PerfMonAgent::run()");
    int32_t sent = 0;
    {
        std::lock_guard<std::mutex> lock(mMapLock);
        for (auto& session : mSessions) {
            // A reference, not a copy: the refreshed values must stay in the map, since the next
            // pass and the final report continue from them.
            Entry& entry = session.second;
            entry.pcManager->updatePerformanceMessage(entry.message);
            connector(__LINE__)->postSerializable(&entry.message);
            ++sent;
        }
    }
    if (sent >= 1) {
        connector(__LINE__)->sync();
    }
    // With a time-out of 1000 ms, no session gives a sleep of 1000 ms, two give 3000, and four or
    // more give 5000.
    const int64_t steps = std::min(sent + 1, kMaxSteps);
    sleep(static_cast<uint32_t>(steps * static_cast<int64_t>(mTimeout)));
    return true;
}

bool QEL_PerfMonAgent::handleException(QEL_Exception& exception)
{
    QEL_TRACE(TRACE_ALL, "QEL_PerfMonAgent: " << exception.getMessage().toAscii().data());
    QEL_DefaultLog::warning(QEL_MsgString(1223, "VQM1223W"));
    return false;
}

void QEL_PerfMonAgent::onStateChanged(int32_t oldState, int32_t newState)
{
    QEL_Service::onStateChanged(oldState, newState);
    std::lock_guard<std::mutex> lock(mSleepLock);
    // The flag stays set until the service becomes READY again after STOPPED. A stop that arrives
    // while a pass is still sending therefore makes the following sleep return at once instead of
    // being missed.
    if (newState == STOPPING || newState == STOPPED) {
        mWake = true;
        mSleepCondition.notify_all();
    } else if (newState == READY && oldState == STOPPED) {
        mWake = false;
    }
}

void QEL_PerfMonAgent::sleep(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(mSleepLock);
    // The predicate is tested before waiting and after each wake-up, so an earlier stop is noticed
    // and a spurious wake-up does not shorten the sleep.
    mSleepCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return mWake; });
}

void QEL_PerfMonAgent::addSessionManager(const QEL_CountedPointer<QEL_SessionManager>& pcManager)
{
    std::lock_guard<std::mutex> lock(mMapLock);
    QEL_OnlyPointer<QEL_PerformanceMessage> pMessage = pcManager->createPerformanceMessage();
    Entry entry{pcManager, *pMessage};
    // emplace leaves an existing key untouched, so without this erase a manager that starts again
    // would keep its old message.
    mSessions.erase(pcManager.get());
    mSessions.emplace(pcManager.get(), std::move(entry));
}

void QEL_PerfMonAgent::removeSessionManager(const QEL_CountedPointer<QEL_SessionManager>& pcManager)
{
    std::lock_guard<std::mutex> lock(mMapLock);
    // A copy is needed because the entry is erased before the send. Holding the lock through the
    // send also means no pass can post an older state of this session after its last one.
    QEL_PerformanceMessage last;
    auto found = mSessions.find(pcManager.get());
    if (found != mSessions.end()) {
        last = found->second.message;
    }
    pcManager->updatePerformanceMessage(last);
    mSessions.erase(pcManager.get());
    connector(__LINE__)->postSerializable(&last);
}

QEL_OnlyPointer<QEL_SessionManager::EventHandler> QEL_PerfMonAgent::createSessionMonitor()
{
    return QEL_OnlyPointer<QEL_SessionManager::EventHandler>(
        new SessionMonitor(std::static_pointer_cast<QEL_PerfMonAgent>(shared_from_this())));
}

size_t QEL_PerfMonAgent::countSessions()
{
    std::lock_guard<std::mutex> lock(mMapLock);
    return mSessions.size();
}
