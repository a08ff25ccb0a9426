/*
 * Adds no fields to the restore message: copying, writing and reading go to the base, and a
 * further class header with this class's own name and version follows the base's data in the
 * stream.
 */
#include "common/messages/qel-sormirestoremessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_SormiRestoreMessage::QEL_SormiRestoreMessage() = default;

QEL_SormiRestoreMessage::QEL_SormiRestoreMessage(const QEL_RestoreMessage& restoreMessage)
    : QEL_SerializableClass(restoreMessage)
{}

QEL_SormiRestoreMessage::QEL_SormiRestoreMessage(const QEL_SormiRestoreMessage& other) : QEL_SerializableClass(other) {}

QEL_SormiRestoreMessage& QEL_SormiRestoreMessage::operator=(const QEL_SormiRestoreMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiRestoreMessage::~QEL_SormiRestoreMessage() = default;

void QEL_SormiRestoreMessage::writeObject(QEL_Serialization& serialization) const
{
    // The base part goes first and this header last; readObject must keep that order, or it would
    // look for the header in the base's data.
    QEL_RestoreMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_SormiRestoreMessage::readObject(QEL_Serialization& serialization)
{
    QEL_RestoreMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}
