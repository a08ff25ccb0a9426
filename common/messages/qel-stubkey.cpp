/*
 * Keeps the identity of a stub as name, object key and server, and carries it through a versioned
 * stream format. The two numeric values start at 0 and are neither written nor read, so they do
 * not survive a transfer.
 */
#include "common/messages/qel-stubkey.h"

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"

QEL_StubKey::QEL_StubKey() : mValue1(0), mValue2(0) {}

QEL_StubKey::QEL_StubKey(const QEL_DataKey& dataKey, const QEL_MuxKey& muxKey)
    : mName(dataKey.getFileName()),
      mObjectKey(muxKey.getFullBackupDescription()),
      mValue1(0),
      mValue2(0)
{}

QEL_StubKey::QEL_StubKey(const QEL_WString& name, const QEL_WString& objectKey)
    : mName(name),
      mObjectKey(objectKey),
      mValue1(0),
      mValue2(0)
{}

// Unlike the assignment below, the copy also takes over both numeric values, and so does clone.
QEL_StubKey::QEL_StubKey(const QEL_StubKey& other) = default;

QEL_StubKey& QEL_StubKey::operator=(const QEL_StubKey& other)
{
    mName = other.mName;
    mObjectKey = other.mObjectKey;
    mServerInfo = other.mServerInfo;
    return *this;
}

QEL_StubKey::~QEL_StubKey() = default;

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
    // The version returned by the header call decides, not kClassVersion: at version 1 the data
    // ends after the object key.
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
    // A version 1 stream brings no server, and mServerInfo then keeps what this object held before
    // the read.
    if (version > 1) {
        mServerInfo = *QEL_readRequired<QEL_ServerInfo>(serialization, __FILE__, __LINE__);
    }
}
