/*
 * Builds and serialises the response that ends a service. All state lives in the base classes, so
 * the constructors only forward and the class shows in the stream just as one more header.
 */
#include "common/messages/qel-servicedonemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

// The base clones the request's key, so the request keeps its own and may be deleted first.
QEL_ServiceDoneMessage::QEL_ServiceDoneMessage(const QEL_ServiceMessage& request, int32_t result)
    : QEL_SerializableClass(request, result)
{}

QEL_ServiceDoneMessage::QEL_ServiceDoneMessage(QEL_ServiceKey* pServiceKey, const QEL_WString& text, int32_t result)
    : QEL_SerializableClass(pServiceKey, text, result)
{}

QEL_ServiceDoneMessage::QEL_ServiceDoneMessage(int32_t result) : QEL_SerializableClass(result) {}

QEL_ServiceDoneMessage::QEL_ServiceDoneMessage(const QEL_ServiceDoneMessage& other) = default;

QEL_ServiceDoneMessage& QEL_ServiceDoneMessage::operator=(const QEL_ServiceDoneMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ServiceDoneMessage::~QEL_ServiceDoneMessage() = default;

// Bases write first: service message header and key, response header, result, text and attachment,
// then this header. readObject must follow the same order.
void QEL_ServiceDoneMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceResponseMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_ServiceDoneMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ServiceResponseMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}
