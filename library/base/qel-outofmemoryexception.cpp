#include "library/base/qel-outofmemoryexception.h"

QEL_OutOfMemoryException::QEL_OutOfMemoryException() : QEL_Exception(1) {}

QEL_OutOfMemoryException::QEL_OutOfMemoryException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_OutOfMemoryException::QEL_OutOfMemoryException(const QEL_OutOfMemoryException& other) = default;

QEL_OutOfMemoryException& QEL_OutOfMemoryException::operator=(const QEL_OutOfMemoryException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_OutOfMemoryException::~QEL_OutOfMemoryException() = default;

QEL_OutOfMemoryException* QEL_OutOfMemoryException::clone() const
{
    return new QEL_OutOfMemoryException(*this);
}

void QEL_OutOfMemoryException::raise() const
{
    throw QEL_OutOfMemoryException(*this);
}
