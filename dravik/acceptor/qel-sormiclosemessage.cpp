/*
 * Puts an optional number into the place where a service message has its key, writing and reading
 * the base's header itself. The message owns the number: it is built from the handle, cloned on
 * copy and replaced on read.
 */
#include "dravik/acceptor/qel-sormiclosemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_SormiCloseMessage::QEL_SormiCloseMessage() = default;

QEL_SormiCloseMessage::QEL_SormiCloseMessage(int32_t handle) : mpHandle(new QEL_Number(handle)) {}

// Clones the number so that two notices never delete the same object; a notice without one copies
// as null.
QEL_SormiCloseMessage::QEL_SormiCloseMessage(const QEL_SormiCloseMessage& other)
    : QEL_SerializableClass(other),
      mpHandle(other.mpHandle.get() != nullptr ? other.mpHandle->clone() : nullptr)
{}

QEL_SormiCloseMessage& QEL_SormiCloseMessage::operator=(const QEL_SormiCloseMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiCloseMessage::~QEL_SormiCloseMessage() = default;

// The service message's part is written here rather than by the base, whose
// key object must be a service key: peers put the handle number in its place.
void QEL_SormiCloseMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(QEL_ServiceMessage::kClassName), QEL_ServiceMessage::kClassVersion);
    serialization.writeObject(mpHandle.get());
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_SormiCloseMessage::readObject(QEL_Serialization& serialization)
{
    // Mirrors writeObject step by step: base, service message header, number, own header. Changing
    // the order on one side alone breaks the exchange.
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(QEL_ServiceMessage::kClassName), QEL_ServiceMessage::kClassVersion);
    mpHandle = QEL_readOptional<QEL_Number>(serialization, __FILE__, __LINE__, u"QEL_Number");
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}
