/*
 * Writes and reads a service response followed by one more class header with no fields behind it,
 * so the name and version in that header are all this class adds to the stream. The constructors
 * hand their arguments to the base and keep nothing here.
 */
#include "dravik/acceptor/qel-servicestartedmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_ServiceStartedMessage::QEL_ServiceStartedMessage(const QEL_ServiceMessage& request, int32_t result)
    : QEL_SerializableClass(request, result)
{}

QEL_ServiceStartedMessage::QEL_ServiceStartedMessage(QEL_ServiceKey* pServiceKey, const QEL_WString& text,
                                                     int32_t result)
    : QEL_SerializableClass(pServiceKey, text, result)
{}

QEL_ServiceStartedMessage::QEL_ServiceStartedMessage(int32_t result) : QEL_SerializableClass(result) {}

QEL_ServiceStartedMessage::QEL_ServiceStartedMessage(const QEL_ServiceStartedMessage& other) = default;

QEL_ServiceStartedMessage& QEL_ServiceStartedMessage::operator=(const QEL_ServiceStartedMessage& other)
{
    // Assigning a message to itself returns quietly, while a different source raises before
    // anything is copied, so the target keeps its content.
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ServiceStartedMessage::~QEL_ServiceStartedMessage() = default;

void QEL_ServiceStartedMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceResponseMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_ServiceStartedMessage::readObject(QEL_Serialization& serialization)
{
    // Consumes the parts in the order writeObject puts them, base first; swapping them on one side
    // would misread the notice.
    QEL_ServiceResponseMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_ServiceStartedMessage& QEL_ServiceStartedMessage::toServiceStartedMessage(QEL_Serializable& object)
{
    return QEL_castTo<QEL_ServiceStartedMessage>(object, __FILE__, __LINE__);
}
