#include "common/messages/qel-sormiopenmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_SormiOpenMessage::QEL_SormiOpenMessage(const QEL_WString& objectName, int32_t openMode, bool openFlag,
                                           int64_t blockSize)
    : mOpenMode(openMode), mObjectName(objectName), mOpenFlag(openFlag), mBlockSize(blockSize)
{
}

QEL_SormiOpenMessage::QEL_SormiOpenMessage(const QEL_SormiOpenMessage& other)
    : QEL_ServiceMessage(),
      mOpenMode(other.mOpenMode),
      mObjectName(other.mObjectName),
      mOpenFlag(other.mOpenFlag),
      mBlockSize(other.mBlockSize)
{
}

QEL_SormiOpenMessage& QEL_SormiOpenMessage::operator=(const QEL_SormiOpenMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiOpenMessage::~QEL_SormiOpenMessage() = default;

QEL_WString QEL_SormiOpenMessage::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_SormiOpenMessage* QEL_SormiOpenMessage::clone() const
{
    return new QEL_SormiOpenMessage(*this);
}

bool QEL_SormiOpenMessage::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_ServiceMessage::isInstanceOf(className);
}

void QEL_SormiOpenMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mOpenMode);
    serialization.writeString(mObjectName);
    serialization.writeInt(mOpenFlag ? 1 : 0);
    serialization.writeRirevUde64(mBlockSize);
}

void QEL_SormiOpenMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ServiceMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mOpenMode = serialization.readInt();
    mObjectName = serialization.readString();
    mOpenFlag = serialization.readInt() != 0;
    mBlockSize = serialization.readRirevUde64();
}

QEL_SormiOpenMessage& QEL_SormiOpenMessage::asSormiOpenMessage(QEL_Serializable& object)
{
    return QEL_castTo<QEL_SormiOpenMessage>(object, __FILE__, __LINE__);
}

const QEL_SormiOpenMessage& QEL_SormiOpenMessage::asSormiOpenMessage(const QEL_Serializable& object)
{
    return QEL_castTo<QEL_SormiOpenMessage>(object, __FILE__, __LINE__);
}
