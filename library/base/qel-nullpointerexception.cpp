/*
 * Gives the empty-pointer error its own type, kept when it is copied or thrown through a
 * QEL_Exception reference.
 */
#include "library/base/qel-nullpointerexception.h"

QEL_NullPointerException::QEL_NullPointerException() : QEL_Exception(1) {}

QEL_NullPointerException::QEL_NullPointerException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_NullPointerException::QEL_NullPointerException(const QEL_NullPointerException& other) = default;

QEL_NullPointerException& QEL_NullPointerException::operator=(const QEL_NullPointerException& other)
{
    // The class adds no fields, so assigning the base part copies everything.
    QEL_Exception::operator=(other);
    return *this;
}

QEL_NullPointerException::~QEL_NullPointerException() = default;

QEL_NullPointerException* QEL_NullPointerException::clone() const
{
    return new QEL_NullPointerException(*this);
}

void QEL_NullPointerException::raise() const
{
    // Throws a copy, so this object need not outlive the throw.
    throw QEL_NullPointerException(*this);
}
