/*
 * Streams the base message's part first and then one class header with no fields behind it.
 * Writing and reading keep the same order, so a reader consumes what a writer produced.
 */
#include "common/profiles/qel-rmaninitmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_RmanInitMessage::QEL_RmanInitMessage() = default;

QEL_RmanInitMessage::QEL_RmanInitMessage(const QEL_RmanInitMessage& other) = default;

QEL_RmanInitMessage& QEL_RmanInitMessage::operator=(const QEL_RmanInitMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_RmanInitMessage::~QEL_RmanInitMessage() = default;

void QEL_RmanInitMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_SormiInitMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_RmanInitMessage::readObject(QEL_Serialization& serialization)
{
    QEL_SormiInitMessage::readObject(serialization);
    // The version read is not kept, because no field here depends on it.
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_WString QEL_RmanInitMessage::getApplicationType() const
{
    return QEL_WString(u"rman");
}
