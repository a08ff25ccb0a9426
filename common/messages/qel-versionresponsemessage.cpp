/*
 * Carries a version object and a compatibility flag through a QEL_Serialization stream.
 * writeObject and readObject mirror each other: base part, class header, version, flag. A change
 * to one therefore needs the same change in the other. The version is optional, so code that uses
 * the pointer has to allow for null.
 */
#include "common/messages/qel-versionresponsemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_VersionResponseMessage::QEL_VersionResponseMessage() : mCompatible(false) {}

QEL_VersionResponseMessage::QEL_VersionResponseMessage(const QEL_VersionResponseMessage& other)
    : QEL_SerializableClass(other),
      // Every reader thread clones the registry's prototype, which holds no
      // version: handing over nothing must not write to the shared source.
      mVersion(other.mVersion.get() != nullptr ? other.mVersion.release() : nullptr),
      mCompatible(other.mCompatible)
{}

QEL_VersionResponseMessage& QEL_VersionResponseMessage::operator=(const QEL_VersionResponseMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_VersionResponseMessage::~QEL_VersionResponseMessage() = default;

QEL_CString QEL_VersionResponseMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_VersionResponseMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeObject(mVersion.get());
    serialization.writeInt(mCompatible ? 1 : 0);
}

void QEL_VersionResponseMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mVersion = QEL_readOptional<QEL_Version>(serialization, __FILE__, __LINE__, u"QEL_Version");
    // The flag travels as an integer: 1 or 0 is written, and any non-zero value reads as true, so
    // a received 2 would be sent on as 1.
    mCompatible = serialization.readInt() != 0;
}

QEL_OnlyPointer<QEL_VersionResponseMessage> QEL_VersionResponseMessage::toVersionResponseMessage(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return QEL_takeAs<QEL_VersionResponseMessage>(owned, __FILE__, __LINE__);
}

void QEL_VersionResponseMessage::setVersion(QEL_Version* pVersion)
{
    mVersion = pVersion;
}

// mVersion stays in place here, unlike in the copy constructor, so repeated calls each give a
// separate object.
QEL_Version* QEL_VersionResponseMessage::takeVersion() const
{
    return mVersion.get() != nullptr ? mVersion->clone() : nullptr;
}
