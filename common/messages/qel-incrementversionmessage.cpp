/*
 * Carries a single integer, 0 until it is set. Writing and reading mirror each other: base part,
 * class header, value; a change of order on one side needs the same change on the other.
 */
#include "common/messages/qel-incrementversionmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_IncrementVersionMessage::QEL_IncrementVersionMessage() : mValue(0) {}

QEL_IncrementVersionMessage::QEL_IncrementVersionMessage(const QEL_IncrementVersionMessage& other) = default;

QEL_IncrementVersionMessage& QEL_IncrementVersionMessage::operator=(const QEL_IncrementVersionMessage& other)
{
    // Compares addresses, not contents: assigning another message raises even when both values are
    // equal.
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_IncrementVersionMessage::~QEL_IncrementVersionMessage() = default;

QEL_CString QEL_IncrementVersionMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_IncrementVersionMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    // The returned version is not needed, as no field depends on it.
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mValue);
}

void QEL_IncrementVersionMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mValue = serialization.readInt();
}
