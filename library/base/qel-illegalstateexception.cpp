/*
 * Implements an exception for operations in a wrong state; it adds no data of its own, so copying
 * and assigning carry what the base holds.
 */
#include "library/base/qel-illegalstateexception.h"

// The 1 is the base's appendStackTrace argument, not a message number.
QEL_IllegalStateException::QEL_IllegalStateException() : QEL_Exception(1) {}

QEL_IllegalStateException::QEL_IllegalStateException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_IllegalStateException::QEL_IllegalStateException(const QEL_IllegalStateException& other) = default;

QEL_IllegalStateException& QEL_IllegalStateException::operator=(const QEL_IllegalStateException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_IllegalStateException::~QEL_IllegalStateException() = default;

QEL_IllegalStateException* QEL_IllegalStateException::clone() const
{
    return new QEL_IllegalStateException(*this);
}

void QEL_IllegalStateException::raise() const
{
    // Throws a copy under this class's type, so handlers for it match even when raise is called
    // through a base reference.
    throw QEL_IllegalStateException(*this);
}
