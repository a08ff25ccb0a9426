/*
 * Opens a client connection by trying the addresses of a host one after another and returning the
 * first socket that connects. Both mConnect forms store the target in mpTargetAddress, which
 * makeConnection then reads, so the target must be set first and stay in place during the
 * attempts. A failed attempt is traced and the next address tried; only the failure of the last
 * one reaches the caller.
 */
#include "library/communication/qel-clientsocketfactory.h"

#include <chrono>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-inetsocketaddr.h"
#include "library/communication/qel-socket.h"
#include "library/communication/qel-sockettimeoutexception.h"
#include "library/communication/qel-waits4data.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr uint32_t kConnectMask = 0x5000;

}  // namespace

QEL_ClientSocketFactory::QEL_ClientSocketFactory() = default;

QEL_ClientSocketFactory::~QEL_ClientSocketFactory() = default;

// Errors from building the address go straight to the caller, and the time it takes is not charged
// to the timeout, whose clock starts in makeConnection.
QEL_CountedPointer<QEL_Portal> QEL_ClientSocketFactory::mConnect(uint16_t port, const QEL_CString& hostName,
                                                                 int32_t timeout)
{
    QEL_TRACE(COMM_MIN,
              "QEL_ClientSocketFactory::mConnect(" << port << ", " << hostName.data() << ", " << timeout << ")");
    mpTargetAddress = new QEL_InetAddress(QEL_InetAddress::CLIENT, 0, port, hostName);
    return makeConnection(timeout);
}

QEL_CountedPointer<QEL_Portal> QEL_ClientSocketFactory::mConnect(const QEL_CString& service,
                                                                 const QEL_CString& hostName, int32_t timeout)
{
    QEL_TRACE(COMM_MIN, "QEL_ClientSocketFactory::mConnect(" << service.data() << ", " << hostName.data() << ", "
                                                             << timeout << ")");
    mpTargetAddress = new QEL_InetAddress(QEL_InetAddress::CLIENT, 0, service, hostName);
    return makeConnection(timeout);
}

// The timeout is in milliseconds and covers all addresses together: with 3000, a first attempt
// failing after 1000 leaves 2000 for the rest. Zero or less sets no limit.
QEL_CountedPointer<QEL_Portal> QEL_ClientSocketFactory::makeConnection(int32_t timeout)
{
    QEL_TRACE(COMM_MIN, "QEL_ClientSocketFactory::makeConnection( targetAddress, " << timeout << " )");
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    const auto& entries = mpTargetAddress->getEntries();
    for (size_t index = 0; index < entries.size(); ++index) {
        try {
            QEL_OnlyPointer<QEL_InetSocketAddr> pAddress(
                new QEL_InetSocketAddr(QEL_CString(), QEL_CString(), entries[index]));
            const QEL_PlatformSocket::Handle handle = createSocket(*pAddress);
            QEL_TRACE(kConnectMask, "connect( " << handle << ", ... )");
            int32_t error = QEL_PlatformSocket::connect(handle, pAddress->getAddress(), pAddress->getLength());
            QEL_TRACE(COMM_MIN, "error=" << error);
            // WOULD_BLOCK means that the connection is still being set up. For other errors the
            // handle is closed here, because no socket object owns it yet.
            if (error != 0 && error != QEL_PlatformSocket::WOULD_BLOCK) {
                QEL_PlatformSocket::close(handle);
                throw QEL_ErrnoException(error, __FILE__, __LINE__);
            }
            // From here the socket owns the handle and the address, and closes
            // the handle when a failed attempt lets it go.
            QEL_CountedPointer<QEL_Portal> pcPortal(new QEL_Socket(handle, pAddress.release()));
            // The cast holds because the portal was created as a QEL_Socket just above.
            QEL_Socket& socket = static_cast<QEL_Socket&>(*pcPortal);
            for (;;) {
                // Checked on each turn before the wait, so an attempt begun after the time has run
                // out fails at once.
                if (timeout > 0 && elapsed() >= timeout) {
                    throw QEL_SocketTimeoutException(0, __FILE__, __LINE__);
                }
                if (socket.dataWaiting(QEL_Waits4Data::WRITE)) {
                    break;
                }
                error = socket.getPendingError();
                if (error != 0) {
                    QEL_TRACE(COMM_MIN, "socketError=" << error);
                    throw QEL_ErrnoException(error, __FILE__, __LINE__);
                }
            }
            // A socket also becomes writable when its connection fails, so only a pending error of
            // 0 proves success.
            error = socket.getPendingError();
            if (error != 0) {
                QEL_TRACE(COMM_MIN, "socketError=" << error);
                throw QEL_ErrnoException(error, __FILE__, __LINE__);
            }
            return pcPortal;
        } catch (const QEL_Exception& exception) {
            QEL_TRACE(kConnectMask, "Unsuccessful connection request. Error information: "
                                        << exception.getMessage().toAscii().data());
            // Raised from inside the handler, so this try block does not catch it again.
            if (index + 1 == entries.size()) {
                exception.raise();
            }
        }
    }
    // Reached when the address has no entries: the caller gets a null pointer, not an exception.
    return QEL_CountedPointer<QEL_Portal>();
}
