/*
 * Reads the wanted blocking mode once, in the constructor, and applies it to each socket created.
 * createSocket opens the handle and passes it through setSocketMode before the caller sees it;
 * platform error codes become exceptions on the way.
 */
#include "library/communication/qel-socketfactory.h"

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-socketaddr.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr uint32_t kCreateMask = 0x6000;
constexpr uint32_t kCreatedMask = 0x5000;
constexpr uint32_t kPlatformMask = 0x9000;

}  // namespace

QEL_SocketFactory::QEL_SocketFactory() : mSocketMode(1), mFromEnvironment(false)
{
    if (QEL_System::isEnvSet("VORN_SOCKETFLAGS")) {
        // Leading digits only, as the variable has always been read.
        const QEL_CString value = QEL_System::getenv("VORN_SOCKETFLAGS");
        uint32_t mode = 0;
        for (size_t i = 0; i < value.length() && value[i] >= '0' && value[i] <= '9'; ++i) {
            // "12ab" gives 1, then 1 * 10 + 2 = 12, and stops at the 'a'. The arithmetic is
            // unsigned, so a longer number wraps at 32 bits.
            mode = mode * 10 + uint32_t(value[i] - '0');
        }
        mSocketMode = mode;
        mFromEnvironment = true;
    }
}

QEL_SocketFactory::~QEL_SocketFactory() = default;

QEL_PlatformSocket::Handle QEL_SocketFactory::createSocket(const QEL_SocketAddr& address)
{
    QEL_TRACE(kCreateMask, "socket( " << address.getAddressFamily() << ", " << address.getSocketType() << ", 0 )");
    QEL_PlatformSocket::Handle handle = QEL_PlatformSocket::INVALID_HANDLE;
    const int32_t error = QEL_PlatformSocket::create(address.getAddressFamily(), address.getSocketType(), 0, &handle);
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
    QEL_TRACE(kCreatedMask,
              "socket( " << address.getAddressFamily() << ", " << address.getSocketType() << ", 0 ): " << handle);
    // Nothing owns the handle yet, so a failure to set the mode has to close it here or it would
    // leak.
    try {
        setSocketMode(handle);
    } catch (...) {
        // The result of this close is dropped, so the caller gets the error that set off the
        // cleanup.
        QEL_PlatformSocket::close(handle);
        throw;
    }
    return handle;
}

void QEL_SocketFactory::setSocketMode(QEL_PlatformSocket::Handle handle)
{
    QEL_TRACE(kPlatformMask, "ioctlsocket( " << handle << ", FIONBIO, " << mSocketMode << ")");
    const int32_t error = QEL_PlatformSocket::setNonBlocking(handle, mSocketMode);
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
}
