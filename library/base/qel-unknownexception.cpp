/*
 * Supplies the copying and throwing of an exception that adds no fields to its base; clone and
 * raise name this class, so neither reduces the object to a plain QEL_Exception.
 */
#include "library/base/qel-unknownexception.h"

QEL_UnknownException::QEL_UnknownException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_UnknownException::QEL_UnknownException(const QEL_UnknownException& other) = default;

QEL_UnknownException& QEL_UnknownException::operator=(const QEL_UnknownException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_UnknownException::~QEL_UnknownException() = default;

QEL_UnknownException* QEL_UnknownException::clone() const
{
    return new QEL_UnknownException(*this);
}

void QEL_UnknownException::raise() const
{
    throw QEL_UnknownException(*this);
}
