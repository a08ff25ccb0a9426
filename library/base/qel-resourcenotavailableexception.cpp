/*
 * Builds, copies and throws the exception for an unobtainable resource, leaving text and stack
 * trace to QEL_Exception. clone and raise both go through the copy constructor.
 */
#include "library/base/qel-resourcenotavailableexception.h"

QEL_ResourceNotAvailableException::QEL_ResourceNotAvailableException() : QEL_Exception(1) {}

QEL_ResourceNotAvailableException::QEL_ResourceNotAvailableException(const QEL_MsgString& message,
                                                                     int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_ResourceNotAvailableException::QEL_ResourceNotAvailableException(const QEL_ResourceNotAvailableException& other) =
    default;

QEL_ResourceNotAvailableException& QEL_ResourceNotAvailableException::operator=(
    const QEL_ResourceNotAvailableException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_ResourceNotAvailableException::~QEL_ResourceNotAvailableException() = default;

QEL_ResourceNotAvailableException* QEL_ResourceNotAvailableException::clone() const
{
    return new QEL_ResourceNotAvailableException(*this);
}

void QEL_ResourceNotAvailableException::raise() const
{
    // Throws a copy typed as this class, so a handler for it matches even when raise is called
    // through a QEL_Exception reference.
    throw QEL_ResourceNotAvailableException(*this);
}
