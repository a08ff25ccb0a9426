/*
 * Implements the value that identifies a service and serves as a hash map key. The set flag
 * decides everything: hashCode and equals look at the two strings only when it is true, and it
 * travels with them in the stream.
 */
#include "common/messages/qel-servicekey.h"

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"

QEL_ServiceKey::QEL_ServiceKey() : mIsSet(false) {}

// Both parameters have the same type, so swapped arguments compile unnoticed: the profile path
// comes first here, while the stream starts with the function word.
QEL_ServiceKey::QEL_ServiceKey(const QEL_WString& profilePath, const QEL_WString& function)
    : mFunction(function),
      mProfilePath(profilePath),
      mIsSet(true)
{}

QEL_ServiceKey::QEL_ServiceKey(const QEL_ServiceKey& other) = default;

QEL_ServiceKey& QEL_ServiceKey::operator=(const QEL_ServiceKey& other) = default;

QEL_ServiceKey::~QEL_ServiceKey() = default;

// The strings of an empty key must not count, since equals ignores them: a key read with flag 0
// and leftover strings has to hash to 0 like a default one.
uint32_t QEL_ServiceKey::hashCode() const
{
    return mIsSet ? mProfilePath.hash() + mFunction.hash() : 0;
}

bool QEL_ServiceKey::equals(const QEL_Serializable& other) const
{
    // Tested in both directions so that a.equals(b) and b.equals(a) agree for derived classes, and
    // before the cast, which raises an error for a foreign class.
    if (!isInstanceOf(other.getClassName()) || !other.isInstanceOf(getClassName())) {
        return false;
    }
    const QEL_ServiceKey& key = asServiceKey(other);
    // With at least one key empty, the result is true only if both are.
    if (!mIsSet || !key.mIsSet) {
        return mIsSet == key.mIsSet;
    }
    return mFunction == key.mFunction && mProfilePath == key.mProfilePath;
}

QEL_CString QEL_ServiceKey::toString() const
{
    return QEL_printableText(*this);
}

void QEL_ServiceKey::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mFunction);
    serialization.writeString(mProfilePath);
    serialization.writeUInt(mIsSet ? 1 : 0);
}

void QEL_ServiceKey::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mFunction = serialization.readString();
    mProfilePath = serialization.readString();
    // Any non-zero number counts as set; a 2 read here is written back as 1.
    mIsSet = serialization.readUInt() != 0;
}
