/*
 * Adds host and service names, the port and a loopback test to a plain socket address. An address
 * comes either from a resolver entry or from raw bytes, and the raw form is limited to IPv4 and
 * IPv6 at construction. getPort and getHost check the family again, since a resolver entry is
 * taken without that check.
 */
#include "library/communication/qel-inetsocketaddr.h"

#include <cstring>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-system.h"

QEL_InetSocketAddr::QEL_InetSocketAddr(const QEL_CString& hostName, const QEL_CString& serviceName,
                                       const QEL_PlatformSocket::AddressEntry& entry)
    : QEL_SocketAddr(entry),
      mHostName(hostName),
      mServiceName(serviceName)
{}

QEL_InetSocketAddr::QEL_InetSocketAddr(const unsigned char* pBytes, uint32_t length) : QEL_SocketAddr(pBytes, length)
{
    const int32_t family = getAddressFamily();
    if (family != QEL_PlatformSocket::FAMILY_INET && family != QEL_PlatformSocket::FAMILY_INET6) {
        throw QEL_IllegalParameterException(QEL_CString("AF_INET / AF_INET6"), QEL_System::toString(family), __FILE__,
                                            __LINE__);
    }
    // The raw bytes give a family but no socket type, so it is set here.
    setSocketType(QEL_PlatformSocket::TYPE_STREAM);
}

QEL_InetSocketAddr::QEL_InetSocketAddr(const QEL_InetSocketAddr& prototype) = default;

QEL_InetSocketAddr::~QEL_InetSocketAddr() = default;

uint16_t QEL_InetSocketAddr::getPort() const
{
    const int32_t family = getAddressFamily();
    if (family != QEL_PlatformSocket::FAMILY_INET && family != QEL_PlatformSocket::FAMILY_INET6) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return QEL_PlatformSocket::getPort(getAddress());
}

QEL_CString QEL_InetSocketAddr::getHost() const
{
    const int32_t family = getAddressFamily();
    uint32_t length;
    if (family == QEL_PlatformSocket::FAMILY_INET) {
        length = 16;
    } else if (family == QEL_PlatformSocket::FAMILY_INET6) {
        length = 28;
    } else {
        // Must not return: length has no value on this path.
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    std::string host;
    QEL_PlatformSocket::nameInfo(getAddress(), length, host);
    return QEL_CString(host.data(), host.size());
}

bool QEL_InetSocketAddr::isLoopback() const
{
    int32_t family = 0;
    unsigned char bytes[16] = {};
    uint32_t count = 0;
    uint16_t port = 0;
    if (!QEL_PlatformSocket::addressParts(getAddress(), getLength(), &family, bytes, &count, &port)) {
        return false;
    }
    if (count == 4) {
        return bytes[0] == 127;
    }
    static const unsigned char kIpv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return count == 16 && std::memcmp(bytes, kIpv6Loopback, sizeof kIpv6Loopback) == 0;
}
