/*
 * Streams the base message's part, a class header and then the backup id, in the same order for
 * writing and reading.
 */
#include "common/profiles/qel-sorminitmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_SormiInitMessage::QEL_SormiInitMessage() = default;

// Hands the other message to the base as well, so the init message's own fields are copied
// together with the backup id.
QEL_SormiInitMessage::QEL_SormiInitMessage(const QEL_SormiInitMessage& other)
    : QEL_SerializableClass(other),
      mBackupId(other.mBackupId)
{}

QEL_SormiInitMessage& QEL_SormiInitMessage::operator=(const QEL_SormiInitMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiInitMessage::~QEL_SormiInitMessage() = default;

void QEL_SormiInitMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_InitMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeCString(mBackupId);
}

void QEL_SormiInitMessage::readObject(QEL_Serialization& serialization)
{
    QEL_InitMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // Read last, as it is written last; a field added later belongs behind it in both methods.
    mBackupId = serialization.readCString();
}
