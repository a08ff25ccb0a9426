/*
 * Implements a version-mismatch exception whose message the caller supplies ready-made; clone and
 * raise both go through the copy constructor, one giving a heap object and the other a thrown one.
 */
#include "library/base/qel-incompatibleversionexception.h"

QEL_IncompatibleVersionException::QEL_IncompatibleVersionException(const QEL_MsgString& message,
                                                                   int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_IncompatibleVersionException::QEL_IncompatibleVersionException(const QEL_IncompatibleVersionException& other) =
    default;

QEL_IncompatibleVersionException& QEL_IncompatibleVersionException::operator=(
    const QEL_IncompatibleVersionException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_IncompatibleVersionException::~QEL_IncompatibleVersionException() = default;

QEL_IncompatibleVersionException* QEL_IncompatibleVersionException::clone() const
{
    // Nothing here keeps the pointer, so releasing the copy falls to the caller.
    return new QEL_IncompatibleVersionException(*this);
}

void QEL_IncompatibleVersionException::raise() const
{
    // The object raise is called on stays untouched and may be destroyed during unwinding.
    throw QEL_IncompatibleVersionException(*this);
}
