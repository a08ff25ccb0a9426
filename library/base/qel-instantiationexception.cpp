/*
 * Implements an exception for failed instantiation that can carry the requested class name beside
 * its message. The name is stored separately and is not merged into the message text here, so a
 * caller wanting it in the text must format it in first.
 */
#include "library/base/qel-instantiationexception.h"

// Leaves mClassName default-constructed, which readers take as no class named.
QEL_InstantiationException::QEL_InstantiationException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_InstantiationException::QEL_InstantiationException(const QEL_MsgString& message, const QEL_WString& className,
                                                       int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3),
      mClassName(className)
{}

QEL_InstantiationException::QEL_InstantiationException(const QEL_InstantiationException& other) = default;

QEL_InstantiationException& QEL_InstantiationException::operator=(const QEL_InstantiationException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_InstantiationException::~QEL_InstantiationException() = default;

QEL_InstantiationException* QEL_InstantiationException::clone() const
{
    return new QEL_InstantiationException(*this);
}

void QEL_InstantiationException::raise() const
{
    throw QEL_InstantiationException(*this);
}
