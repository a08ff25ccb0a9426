/*
 * Carries one object, or none, as a message of its own. write sends the object given to the
 * constructor, read fetches one from the stream, and takeObject hands that one to a new owner.
 */
#include "library/communication/qel-serializableproxymessage.h"

#include "library/base/qel-exception.h"

QEL_SerializableProxyMessage::QEL_SerializableProxyMessage() : mpObject(nullptr)
{
    getHeader().setType(TYPE_SERIALIZABLE);
}

QEL_SerializableProxyMessage::QEL_SerializableProxyMessage(QEL_Serializable* object) : mpObject(object)
{
    getHeader().setType(TYPE_SERIALIZABLE);
}

QEL_SerializableProxyMessage& QEL_SerializableProxyMessage::operator=(const QEL_SerializableProxyMessage& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SerializableProxyMessage::~QEL_SerializableProxyMessage() = default;

void QEL_SerializableProxyMessage::write()
{
    openSection();
    QEL_Message::write();
    // Without an object only the base parts and the two ends are written, which still makes a
    // complete message.
    if (mpObject != nullptr) {
        setSerializable(mpObject);
    }
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void QEL_SerializableProxyMessage::read()
{
    QEL_Message::read();
    mpObject = getSerializable();
    // Matches the two end manipulators in write.
    step();
    step();
}

QEL_OnlyPointer<QEL_Serializable> QEL_SerializableProxyMessage::takeObject()
{
    QEL_Serializable* const pTaken = takeSerializable();
    if (pTaken != nullptr) {
        // mpObject still points to the object but no longer decides its lifetime; the returned
        // pointer does.
        mpObject = pTaken;
    }
    return QEL_OnlyPointer<QEL_Serializable>(pTaken);
}
