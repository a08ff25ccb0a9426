/*
 * Carries two wide strings through a serialization stream: writeObject puts out the base part, a
 * class header, the description and then the name, and readObject takes them back by position, so
 * a change to one needs the same change in the other.
 */
#include "common/messages/qel-backupdescription.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_BackupDescription::QEL_BackupDescription() = default;

QEL_BackupDescription::QEL_BackupDescription(const QEL_WString& description, const QEL_WString& name)
    : mDescription(description),
      mName(name)
{}

QEL_BackupDescription::QEL_BackupDescription(const QEL_BackupDescription& other) = default;

QEL_BackupDescription& QEL_BackupDescription::operator=(const QEL_BackupDescription& other)
{
    // The test compares addresses, not contents, so a distinct message with equal texts raises
    // too; copies come from the copy constructor or clone().
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_BackupDescription::~QEL_BackupDescription() = default;

QEL_CString QEL_BackupDescription::toString() const
{
    return QEL_printableText(*this);
}

void QEL_BackupDescription::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mDescription);
    serialization.writeString(mName);
}

void QEL_BackupDescription::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mDescription = serialization.readString();
    mName = serialization.readString();
}
