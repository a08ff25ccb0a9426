/*
 * Serialises a config message under a class name of its own. It has no fields, so construction,
 * copying and content all come from the config message base, and only the extra class header tells
 * the two apart in the stream.
 */
#include "common/messages/qel-sormiconfigmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_SormiConfigMessage::QEL_SormiConfigMessage(QEL_ServiceKey* pServiceKey) : QEL_SerializableClass(pServiceKey) {}

QEL_SormiConfigMessage::QEL_SormiConfigMessage(const QEL_SormiConfigMessage& other) = default;

QEL_SormiConfigMessage& QEL_SormiConfigMessage::operator=(const QEL_SormiConfigMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiConfigMessage::~QEL_SormiConfigMessage() = default;

void QEL_SormiConfigMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ConfigMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

// The base part must be consumed first, as writeObject puts this header behind it; otherwise the
// header check would meet the base's data.
void QEL_SormiConfigMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ConfigMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}
