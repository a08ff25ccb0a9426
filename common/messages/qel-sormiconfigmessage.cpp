#include "common/messages/qel-sormiconfigmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_SormiConfigMessage::QEL_SormiConfigMessage(QEL_ServiceKey* pServiceKey) : QEL_ConfigMessage(pServiceKey) {}

QEL_SormiConfigMessage::QEL_SormiConfigMessage(const QEL_SormiConfigMessage& other) = default;

QEL_SormiConfigMessage& QEL_SormiConfigMessage::operator=(const QEL_SormiConfigMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiConfigMessage::~QEL_SormiConfigMessage() = default;

QEL_WString QEL_SormiConfigMessage::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_SormiConfigMessage* QEL_SormiConfigMessage::clone() const
{
    return new QEL_SormiConfigMessage(*this);
}

bool QEL_SormiConfigMessage::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_ConfigMessage::isInstanceOf(className);
}

void QEL_SormiConfigMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ConfigMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_SormiConfigMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ConfigMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_SormiConfigMessage& QEL_SormiConfigMessage::asSormiConfigMessage(QEL_Serializable& object)
{
    return QEL_castTo<QEL_SormiConfigMessage>(object, __FILE__, __LINE__);
}
