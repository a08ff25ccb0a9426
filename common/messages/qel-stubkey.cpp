#include "common/messages/qel-stubkey.h"

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"

QEL_StubKey::QEL_StubKey() : mValue1(0), mValue2(0) {}

QEL_StubKey::QEL_StubKey(const QEL_DataKey& dataKey, const QEL_MuxKey& muxKey)
    : mName(dataKey.getFileName()), mObjectKey(muxKey.getFullBackupDescription()), mValue1(0), mValue2(0)
{
}

QEL_StubKey::QEL_StubKey(const QEL_WString& name, const QEL_WString& objectKey)
    : mName(name), mObjectKey(objectKey), mValue1(0), mValue2(0)
{
}

QEL_StubKey::QEL_StubKey(const QEL_StubKey& other) = default;

QEL_StubKey& QEL_StubKey::operator=(const QEL_StubKey& other)
{
    mName = other.mName;
    mObjectKey = other.mObjectKey;
    mServerInfo = other.mServerInfo;
    return *this;
}

QEL_StubKey::~QEL_StubKey() = default;

QEL_WString QEL_StubKey::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_StubKey* QEL_StubKey::clone() const
{
    return new QEL_StubKey(*this);
}

bool QEL_StubKey::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_Serializable::isInstanceOf(className);
}

QEL_CString QEL_StubKey::toString() const
{
    return QEL_printableText(*this);
}

void QEL_StubKey::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mName);
    serialization.writeString(mObjectKey);
    if (version > 1) {
        serialization.writeObject(&mServerInfo);
    }
}

void QEL_StubKey::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mName = serialization.readString();
    mObjectKey = serialization.readString();
    if (version > 1) {
        mServerInfo = *QEL_readRequired<QEL_ServerInfo>(serialization, __FILE__, __LINE__);
    }
}

QEL_StubKey& QEL_StubKey::asStubKey(QEL_Serializable& object)
{
    return QEL_castTo<QEL_StubKey>(object, __FILE__, __LINE__);
}

QEL_OnlyPointer<QEL_StubKey> QEL_StubKey::toStubKey(QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return QEL_takeAs<QEL_StubKey>(owned, __FILE__, __LINE__);
}
