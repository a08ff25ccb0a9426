/*
 * Wraps the acquisition of a storage session in two reports to the daemon: a request before the
 * pool is asked, and a message when the session is given back. The second report hangs on a
 * listener that is handed to the base pool in place of the caller's own, which it keeps and calls
 * afterwards. Both reports carry the same function word and session id, so the daemon can match
 * them.
 */
#include "common/datamover/qel-zarnsessionmanager.h"

#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Gives back the reference it was passed, so a call can be chained to it; the line in the
// exception is the caller's.
const std::shared_ptr<QEL_DravikConnector>& requireConnector(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                                             int32_t line)
{
    if (!pcConnector) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
    }
    return pcConnector;
}

}  // namespace

QEL_ZarnSessionManager::ReleaseListener::ReleaseListener(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                                         const QEL_WString& function, uint32_t sessionId,
                                                         Listener& pChained)
    : mpcConnector(pcConnector),
      mStateMessage(function, sessionId, 0),
      mpChained()
{
    mpChained = pChained;
}

QEL_ZarnSessionManager::ReleaseListener::~ReleaseListener() = default;

void QEL_ZarnSessionManager::ReleaseListener::resourceReleased()
{
    // The caller's listener is told even when the daemon cannot be: its own
    // clean-up does not depend on the report.
    try {
        requireConnector(mpcConnector, __LINE__)->postSerializable(&mStateMessage);
    } catch (...) {
        // The chained listener is told before the report's exception goes on. Should it throw as
        // well, its exception replaces the first one.
        tellChained();
        throw;
    }
    tellChained();
}

void QEL_ZarnSessionManager::ReleaseListener::tellChained()
{
    // A caller may acquire a session without a listener of its own.
    if (mpChained.get() != nullptr) {
        mpChained->resourceReleased();
    }
}

QEL_ZarnSessionManager::QEL_ZarnSessionManager(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                               const QEL_WString& function, const QEL_WString& brviConfig,
                                               uint64_t sessionLimit, bool simulated, const QEL_WString& bufferCopyMode,
                                               uint32_t directIoValue)
    : QEL_ZARNSessionResouceController(brviConfig, sessionLimit, simulated, bufferCopyMode,
                                       static_cast<int32_t>(directIoValue)),
      mpcConnector(pcConnector),
      mFunction(function)
{}

QEL_ZarnSessionManager::~QEL_ZarnSessionManager() noexcept = default;

QEL_ZarnSessionManager::Holder QEL_ZarnSessionManager::acquire(const QEL_ServerInfo& server, Listener& pListener)
{
    QEL_TRACE(0x40, "QEL_ZarnSessionManager::getResource(" << server.toString().data() << ", "
                                                           << static_cast<const void*>(pListener.get()) << ")");
    const uint32_t sessionId = server.getServerValue();
    QEL_ZarnSessionStateMessage inUse(mFunction, sessionId, 1);
    // The answer carries nothing the client needs; only its arrival counts.
    requireConnector(mpcConnector, __LINE__)
        ->sendSerializable(&inUse, 0, QEL_CString(QEL_PortalCommunicator::DEFAULT_PHASE));
    // Built after the daemon has answered: when the request throws, no release listener exists,
    // and so no release is reported for a session that was not handed out.
    Listener pReport(new ReleaseListener(mpcConnector, mFunction, sessionId, pListener));
    return QEL_ZARNSessionResouceController::acquire(server, pReport);
}
