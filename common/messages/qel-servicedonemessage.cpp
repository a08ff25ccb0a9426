#include "common/messages/qel-servicedonemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_ServiceDoneMessage::QEL_ServiceDoneMessage(const QEL_ServiceMessage& request, int32_t result)
    : QEL_ServiceResponseMessage(request, result)
{
}

QEL_ServiceDoneMessage::QEL_ServiceDoneMessage(QEL_ServiceKey* pServiceKey, const QEL_WString& text,
                                               int32_t result)
    : QEL_ServiceResponseMessage(pServiceKey, text, result)
{
}

QEL_ServiceDoneMessage::QEL_ServiceDoneMessage(int32_t result) : QEL_ServiceResponseMessage(result) {}

QEL_ServiceDoneMessage::QEL_ServiceDoneMessage(const QEL_ServiceDoneMessage& other) = default;

QEL_ServiceDoneMessage& QEL_ServiceDoneMessage::operator=(const QEL_ServiceDoneMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ServiceDoneMessage::~QEL_ServiceDoneMessage() = default;

QEL_WString QEL_ServiceDoneMessage::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_ServiceDoneMessage* QEL_ServiceDoneMessage::clone() const
{
    return new QEL_ServiceDoneMessage(*this);
}

bool QEL_ServiceDoneMessage::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_ServiceResponseMessage::isInstanceOf(className);
}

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

QEL_ServiceDoneMessage& QEL_ServiceDoneMessage::asServiceDoneMessage(QEL_Serializable& object)
{
    return QEL_castTo<QEL_ServiceDoneMessage>(object, __FILE__, __LINE__);
}
