#include "library/base/qel-overflowexception.h"

QEL_OverflowException::QEL_OverflowException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_OverflowException::QEL_OverflowException(const QEL_OverflowException& other) = default;

QEL_OverflowException& QEL_OverflowException::operator=(const QEL_OverflowException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_OverflowException::~QEL_OverflowException() = default;

QEL_OverflowException* QEL_OverflowException::clone() const
{
    return new QEL_OverflowException(*this);
}

void QEL_OverflowException::raise() const
{
    throw QEL_OverflowException(*this);
}
