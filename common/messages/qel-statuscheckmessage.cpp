/*
 * Sends a request whose class is its whole meaning: writing and reading handle the base part and
 * one class header, and a receiver gets at the message by converting the generic object it holds.
 */
#include "common/messages/qel-statuscheckmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_StatusCheckMessage::QEL_StatusCheckMessage() = default;

QEL_StatusCheckMessage::QEL_StatusCheckMessage(const QEL_StatusCheckMessage& other) = default;

QEL_StatusCheckMessage& QEL_StatusCheckMessage::operator=(const QEL_StatusCheckMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_StatusCheckMessage::~QEL_StatusCheckMessage() = default;

QEL_CString QEL_StatusCheckMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_StatusCheckMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_StatusCheckMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    // There is no field to fill, but the header must still be consumed so that the next read
    // starts behind this message.
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

// The holder is passed by reference so that ownership can move out of it; an empty one gives an
// empty result and another class raises VQM9206E.
QEL_OnlyPointer<QEL_StatusCheckMessage> QEL_StatusCheckMessage::toStatusCheckMessage(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return QEL_takeAs<QEL_StatusCheckMessage>(owned, __FILE__, __LINE__);
}
