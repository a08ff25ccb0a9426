#pragma once

#include <cstdint>

#include "platform/qel-platformsocket.h"

// One socket address: the platform's address bytes with their length and the
// protocol, socket type, family and flags of the resolution entry it came from.
// Bytes beyond the length are zero. A plain value, used by one thread at a time.
class QEL_SocketAddr {
public:
    static constexpr uint32_t MAX_LENGTH = 128;

    QEL_SocketAddr(const QEL_SocketAddr& prototype);
    // From a resolution entry.
    explicit QEL_SocketAddr(const QEL_PlatformSocket::AddressEntry& entry);
    // From raw address bytes, as an accept returns them: the family is the
    // first 16-bit word; protocol, socket type and flags are 0.
    QEL_SocketAddr(const unsigned char* pBytes, uint32_t length);
    virtual ~QEL_SocketAddr();

    QEL_SocketAddr& operator=(const QEL_SocketAddr&) = delete;

    const unsigned char* getAddress() const { return mAddress; }
    uint32_t getLength() const { return mLength; }
    int32_t getProtocol() const { return mProtocol; }
    int32_t getSocketType() const { return mSocketType; }
    int32_t getAddressFamily() const { return mAddressFamily; }
    int32_t getFlags() const { return mFlags; }

protected:
    void setSocketType(int32_t socketType) { mSocketType = socketType; }

private:
    // QEL_OverflowException VQM9207E above MAX_LENGTH bytes.
    void copyAddress(const unsigned char* pBytes, uint32_t length);

    int32_t mProtocol;
    int32_t mSocketType;
    unsigned char mAddress[MAX_LENGTH];
    uint32_t mLength;  // never above MAX_LENGTH
    int32_t mAddressFamily;
    int32_t mFlags;
};
