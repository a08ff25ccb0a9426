/*
 * Carries the parameters for opening an object: mode, name, flag and block size. The service
 * message part, with its optional key, precedes them in the stream, and readObject takes the
 * fields back in exactly the order writeObject put them.
 */
#include "common/messages/qel-sormiopenmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

// No key is passed to the base, so a message built here starts without a service key.
QEL_SormiOpenMessage::QEL_SormiOpenMessage(const QEL_WString& objectName, int32_t openMode, bool openFlag,
                                           int64_t blockSize)
    : mOpenMode(openMode),
      mObjectName(objectName),
      mOpenFlag(openFlag),
      mBlockSize(blockSize)
{}

QEL_SormiOpenMessage::QEL_SormiOpenMessage(const QEL_SormiOpenMessage& other)
    : QEL_SerializableClass(),
      mOpenMode(other.mOpenMode),
      mObjectName(other.mObjectName),
      mOpenFlag(other.mOpenFlag),
      mBlockSize(other.mBlockSize)
{}

QEL_SormiOpenMessage& QEL_SormiOpenMessage::operator=(const QEL_SormiOpenMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiOpenMessage::~QEL_SormiOpenMessage() = default;

void QEL_SormiOpenMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mOpenMode);
    serialization.writeString(mObjectName);
    serialization.writeInt(mOpenFlag ? 1 : 0);
    // The block size is 64 bits wide and needs its own pair of calls: cut to 32 bits, 4294967296
    // would become 0.
    serialization.writeRirevUde64(mBlockSize);
}

void QEL_SormiOpenMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ServiceMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mOpenMode = serialization.readInt();
    mObjectName = serialization.readString();
    // The flag travels as a whole number; 0 is false and any other value is true.
    mOpenFlag = serialization.readInt() != 0;
    mBlockSize = serialization.readRirevUde64();
}
