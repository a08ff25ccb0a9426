/*
 * Carries an optional backup description, a text and a server info through serialization.
 * writeObject and readObject mirror each other step by step, so a change of order or fields in one
 * needs the same change in the other.
 */
#include "mmapi/qel-sormibackupmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_SormiBackupMessage::QEL_SormiBackupMessage() = default;

// The description is cloned because each message owns its own; an absent one stays null.
QEL_SormiBackupMessage::QEL_SormiBackupMessage(const QEL_SormiBackupMessage& other)
    : QEL_SerializableClass(other),
      mpDescription(other.mpDescription.get() != nullptr ? other.mpDescription->clone() : nullptr),
      mText(other.mText),
      mServerInfo(other.mServerInfo)
{}

QEL_SormiBackupMessage& QEL_SormiBackupMessage::operator=(const QEL_SormiBackupMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiBackupMessage::~QEL_SormiBackupMessage() = default;

void QEL_SormiBackupMessage::setBackupDescription(QEL_BackupDescription* pDescription)
{
    mpDescription = pDescription;
}

void QEL_SormiBackupMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // A message without a backup passes null here, which is why the reader treats this object as
    // optional.
    serialization.writeObject(mpDescription.get());
    serialization.writeString(mText);
    serialization.writeObject(&mServerInfo);
}

void QEL_SormiBackupMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ServiceMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mpDescription = QEL_readOptional<QEL_BackupDescription>(serialization, __FILE__, __LINE__);
    mText = serialization.readString();
    // Required, since the writer passes a member's address, never null; the object read is
    // temporary and its value is copied.
    const QEL_OnlyPointer<QEL_ServerInfo> pServer = QEL_readRequired<QEL_ServerInfo>(serialization, __FILE__, __LINE__);
    mServerInfo = *pServer;
}
