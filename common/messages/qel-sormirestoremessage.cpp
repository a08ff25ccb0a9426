#include "common/messages/qel-sormirestoremessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_SormiRestoreMessage::QEL_SormiRestoreMessage() = default;

QEL_SormiRestoreMessage::QEL_SormiRestoreMessage(const QEL_RestoreMessage& restoreMessage)
    : QEL_RestoreMessage(restoreMessage)
{
}

QEL_SormiRestoreMessage::QEL_SormiRestoreMessage(const QEL_SormiRestoreMessage& other) : QEL_RestoreMessage(other) {}

QEL_SormiRestoreMessage& QEL_SormiRestoreMessage::operator=(const QEL_SormiRestoreMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiRestoreMessage::~QEL_SormiRestoreMessage() = default;

QEL_WString QEL_SormiRestoreMessage::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_SormiRestoreMessage* QEL_SormiRestoreMessage::clone() const
{
    return new QEL_SormiRestoreMessage(*this);
}

bool QEL_SormiRestoreMessage::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_RestoreMessage::isInstanceOf(className);
}

void QEL_SormiRestoreMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_RestoreMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_SormiRestoreMessage::readObject(QEL_Serialization& serialization)
{
    QEL_RestoreMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_SormiRestoreMessage& QEL_SormiRestoreMessage::asSormiRestoreMessage(QEL_Serializable& object)
{
    return QEL_castTo<QEL_SormiRestoreMessage>(object, __FILE__, __LINE__);
}

const QEL_SormiRestoreMessage& QEL_SormiRestoreMessage::asSormiRestoreMessage(const QEL_Serializable& object)
{
    return QEL_castTo<QEL_SormiRestoreMessage>(object, __FILE__, __LINE__);
}
