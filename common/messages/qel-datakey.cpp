#include "common/messages/qel-datakey.h"

#include <typeinfo>

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"
#include "library/communication/qel-stringserialization.h"

QEL_DataKey::QEL_DataKey() : mRetriesForbidden(false) {}

QEL_DataKey::QEL_DataKey(const QEL_WString& fileName, const QEL_WString& backupId)
    : mFileName(fileName),
      mBackupId(backupId),
      mRetriesForbidden(false)
{}

QEL_DataKey::QEL_DataKey(const QEL_DataKey& other) = default;

QEL_DataKey& QEL_DataKey::operator=(const QEL_DataKey& other)
{
    mFileName = other.mFileName;
    mBackupId = other.mBackupId;
    return *this;
}

QEL_DataKey::~QEL_DataKey() = default;

uint32_t QEL_DataKey::hashCode() const
{
    QEL_StringSerialization serialization;
    serialization.writeString(mFileName);
    serialization.writeString(mBackupId);
    return serialization.getString().hash();
}

bool QEL_DataKey::equals(const QEL_Serializable& other) const
{
    // Keys are compared in every search of a session's lines; objects of one
    // type share its class name, which is built only for two types.
    if (typeid(other) != typeid(*this) && other.getClassName() != getClassName()) {
        return false;
    }
    const QEL_DataKey* pKey = dynamic_cast<const QEL_DataKey*>(&other);
    return pKey != nullptr && mFileName == pKey->mFileName && mBackupId == pKey->mBackupId;
}

QEL_CString QEL_DataKey::toString() const
{
    return QEL_printableText(*this);
}

void QEL_DataKey::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mFileName);
    serialization.writeString(mBackupId);
    if (version > 1) {
        serialization.writeInt(mRetriesForbidden ? 1 : 0);
    }
}

void QEL_DataKey::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mFileName = serialization.readString();
    mBackupId = serialization.readString();
    mRetriesForbidden = version > 1 ? serialization.readInt() != 0 : false;
}
