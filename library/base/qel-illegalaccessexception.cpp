/*
 * Carries a ready-made message, or an empty text to be filled later, as an exception type of its
 * own; clone and raise both copy the object with its derived type.
 */
#include "library/base/qel-illegalaccessexception.h"

QEL_IllegalAccessException::QEL_IllegalAccessException() : QEL_Exception(1) {}

QEL_IllegalAccessException::QEL_IllegalAccessException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_IllegalAccessException::QEL_IllegalAccessException(const QEL_IllegalAccessException& other) = default;

QEL_IllegalAccessException& QEL_IllegalAccessException::operator=(const QEL_IllegalAccessException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_IllegalAccessException::~QEL_IllegalAccessException() = default;

QEL_IllegalAccessException* QEL_IllegalAccessException::clone() const
{
    return new QEL_IllegalAccessException(*this);
}

void QEL_IllegalAccessException::raise() const
{
    // Being virtual, this keeps the derived type when called through a base reference.
    throw QEL_IllegalAccessException(*this);
}
