/*
 * Holds and serializes what a restore needs to find an object: a 64-bit object value, a media
 * class and a position. The stream carries it as 32-bit unsigned values, so writeObject splits the
 * object value and readObject joins it again. Both methods must keep the same order.
 */
#include "common/messages/qel-restoreinfo.h"

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"

QEL_RestoreInfo::QEL_RestoreInfo() : mPosition{}, mMediaClass(kDiskMedia), mObjectValue(0) {}

QEL_RestoreInfo::QEL_RestoreInfo(uint64_t objectValue, uint8_t mediaClass, const Position& position)
    : mPosition(position),
      mMediaClass(mediaClass),
      mObjectValue(objectValue)
{}

QEL_RestoreInfo::QEL_RestoreInfo(const QEL_RestoreInfo& other) = default;

QEL_RestoreInfo& QEL_RestoreInfo::operator=(const QEL_RestoreInfo& other) = default;

QEL_RestoreInfo::~QEL_RestoreInfo() = default;

QEL_CString QEL_RestoreInfo::toString() const
{
    return QEL_printableText(*this);
}

void QEL_RestoreInfo::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // High half first: 0x0000000100000002 goes out as 1, then 2.
    serialization.writeUInt(static_cast<uint32_t>(mObjectValue >> 32));
    serialization.writeUInt(static_cast<uint32_t>(mObjectValue));
    serialization.writeUInt(mMediaClass);
    // No count is written, so writer and reader must agree on how many position values there are.
    for (const uint32_t value : mPosition) {
        serialization.writeUInt(value);
    }
}

void QEL_RestoreInfo::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // Held in 64 bits because shifting a 32-bit value by 32 is undefined.
    const uint64_t high = serialization.readUInt();
    const uint64_t low = serialization.readUInt();
    mObjectValue = (high << 32) | low;
    // Keeps the low byte only: 0x102 would read as 2.
    mMediaClass = static_cast<uint8_t>(serialization.readUInt() & 0xFF);
    for (uint32_t& value : mPosition) {
        value = serialization.readUInt();
    }
}
