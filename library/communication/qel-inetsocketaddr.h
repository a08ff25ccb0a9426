#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/communication/qel-socketaddr.h"

// An IPv4 or IPv6 socket address with the host and service names it was
// resolved from (empty for an accepted connection's peer).
class QEL_InetSocketAddr : public QEL_SocketAddr {
public:
    QEL_InetSocketAddr(const QEL_CString& hostName, const QEL_CString& serviceName,
                       const QEL_PlatformSocket::AddressEntry& entry);
    // From raw address bytes of an accepted connection. A family other than
    // IPv4 or IPv6 raises QEL_IllegalParameterException VQM9206E; the socket
    // type becomes stream.
    QEL_InetSocketAddr(const unsigned char* pBytes, uint32_t length);
    QEL_InetSocketAddr(const QEL_InetSocketAddr& prototype);
    ~QEL_InetSocketAddr() override;

    // The port in host byte order; QEL_IllegalAccessException VQM9201E for
    // another family.
    virtual uint16_t getPort() const;
    // The name the reverse lookup gives for the address; empty when the lookup
    // fails. QEL_IllegalAccessException VQM9201E for another family.
    QEL_CString getHost() const;
    // True for an address of this host's loopback interface: 127.0.0.0/8,
    // ::1, and those IPv4 addresses mapped into IPv6 (::ffff:127.x.y.z).
    // Whatever name led there, a listener on it is a program of this host.
    bool isLoopback() const;

    const QEL_CString& getHostName() const { return mHostName; }
    const QEL_CString& getServiceName() const { return mServiceName; }

private:
    QEL_CString mHostName;
    QEL_CString mServiceName;
};
