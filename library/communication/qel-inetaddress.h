#pragma once

#include <cstdint>
#include <vector>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-cstring.h"
#include "platform/qel-platformsocket.h"

// A host and a port (or service) resolved into the platform's address entries,
// in the order the resolver returned them. Resolution happens in the
// constructor; the entries live as long as the object.
//
// Threading: read only by the factory that owns it.
class QEL_InetAddress : public QEL_ConcurrentObject {
public:
    static constexpr int32_t PASSIVE = 0;  // a listening address
    static constexpr int32_t CLIENT = 1;   // a connecting address

    // ipVersion: 0 any, 4 or 6; another raises QEL_IllegalParameterException
    // VQM9206E ("IP Version"). A failed resolution raises QEL_ErrnoException
    // with the resolver's code.
    QEL_InetAddress(int32_t mode, int32_t ipVersion, uint16_t port, const QEL_CString& hostName);
    QEL_InetAddress(int32_t mode, int32_t ipVersion, const QEL_CString& serviceName, const QEL_CString& hostName);
    ~QEL_InetAddress() override;
    QEL_InetAddress(const QEL_InetAddress&) = delete;
    QEL_InetAddress& operator=(const QEL_InetAddress&) = delete;

    virtual void initHints(int32_t mode, int32_t ipVersion);
    virtual void resolve();

    QEL_CString getHostName() const { return mHostName; }
    const QEL_CString& getServiceName() const { return mServiceName; }
    uint16_t getPort() const { return mPort; }
    const QEL_CString& getCanonicalName() const { return mCanonicalName; }
    int32_t getFamily() const { return mFamily; }
    const QEL_PlatformSocket::Hints& getHints() const { return mHints; }
    const std::vector<QEL_PlatformSocket::AddressEntry>& getEntries() const { return mEntries; }

    // The dotted IPv4 text of the name's first address; the name itself when
    // it does not resolve to one.
    static QEL_CString toIpAddress(const QEL_CString& name);

private:
    QEL_CString mServiceName;
    uint16_t mPort;
    QEL_CString mHostName;
    QEL_CString mCanonicalName;
    int32_t mProtocol;
    int32_t mSocketType;
    int32_t mFamily;
    QEL_PlatformSocket::Hints mHints;
    std::vector<QEL_PlatformSocket::AddressEntry> mEntries;
};
