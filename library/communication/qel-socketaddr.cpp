/*
 * Fills a fixed buffer with address bytes taken from another address, a resolution entry or raw
 * memory. The constructors start with a length of 0 and leave bytes and length to copyAddress, the
 * one place where the limit is checked.
 */
#include "library/communication/qel-socketaddr.h"

#include <cstring>

#include "library/base/qel-msgstring.h"
#include "library/base/qel-overflowexception.h"
#include "library/base/qel-sourcename.h"

QEL_SocketAddr::QEL_SocketAddr(const QEL_SocketAddr& prototype)
    : mProtocol(prototype.mProtocol),
      mSocketType(prototype.mSocketType),
      mLength(0),
      mAddressFamily(prototype.mAddressFamily),
      mFlags(prototype.mFlags)
{
    copyAddress(prototype.mAddress, prototype.mLength);
}

QEL_SocketAddr::QEL_SocketAddr(const QEL_PlatformSocket::AddressEntry& entry)
    : mProtocol(entry.protocol),
      mSocketType(entry.socketType),
      mLength(0),
      mAddressFamily(entry.family),
      mFlags(entry.flags)
{
    copyAddress(entry.address, entry.length);
}

QEL_SocketAddr::QEL_SocketAddr(const unsigned char* pBytes, uint32_t length)
    : mProtocol(0),
      mSocketType(0),
      mLength(0),
      mAddressFamily(0),
      mFlags(0)
{
    copyAddress(pBytes, length);
    // The family takes two bytes, so an address of 0 or 1 byte keeps family 0.
    if (mLength >= 2) {
        mAddressFamily = QEL_PlatformSocket::getFamily(mAddress);
    }
}

QEL_SocketAddr::~QEL_SocketAddr() = default;

void QEL_SocketAddr::copyAddress(const unsigned char* pBytes, uint32_t length)
{
    if (length > MAX_LENGTH) {
        throw QEL_OverflowException(QEL_MsgString(9207, "VQM9207E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // Clearing first keeps the tail zero: 16 bytes copied leave bytes 16 to 127 at 0.
    std::memset(mAddress, 0, sizeof mAddress);
    if (length > 0) {
        std::memcpy(mAddress, pBytes, length);
    }
    mLength = length;
}
