/*
 * Moves a parameter number and a value text through a serialization stream, the number first. The
 * text is widened on writing and narrowed again on reading, so getValue and setValue deal in
 * narrow strings on both sides. Parameter and text are taken as they come, without a range check
 * here.
 */
#include "common/messages/qel-changeconfigmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

// The default is 0, versioning, so a sender that means the report has to call setParameter.
QEL_ChangeConfigMessage::QEL_ChangeConfigMessage() : mParameter(kVersioning) {}

QEL_ChangeConfigMessage::QEL_ChangeConfigMessage(const QEL_ChangeConfigMessage& other) = default;

QEL_ChangeConfigMessage& QEL_ChangeConfigMessage::operator=(const QEL_ChangeConfigMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ChangeConfigMessage::~QEL_ChangeConfigMessage() = default;

QEL_CString QEL_ChangeConfigMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_ChangeConfigMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mParameter);
    serialization.writeString(QEL_WString(mValue));
}

void QEL_ChangeConfigMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mParameter = serialization.readInt();
    mValue = serialization.readString().toAscii();
}
