/*
 * Carries a failed storage operation as an exception type of its own; clone and raise both go
 * through the copy constructor, so the concrete type survives when a handler holds only a base
 * reference.
 */
#include "common/storage/qel-zarnexception.h"

QEL_ZarnException::QEL_ZarnException(const QEL_MsgString& message, int32_t number) : QEL_Exception(message, number, 3)
{}

QEL_ZarnException::QEL_ZarnException(const QEL_ZarnException& other) = default;

QEL_ZarnException& QEL_ZarnException::operator=(const QEL_ZarnException& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ZarnException::~QEL_ZarnException() = default;

QEL_ZarnException* QEL_ZarnException::clone() const
{
    return new QEL_ZarnException(*this);
}

bool QEL_ZarnException::isInstanceOf(const QEL_WString& className) const
{
    return className == QEL_WString(u"QEL_ZarnException") || QEL_Exception::isInstanceOf(className);
}

void QEL_ZarnException::raise() const
{
    // Throwing a copy leaves the original with its owner.
    throw QEL_ZarnException(*this);
}
