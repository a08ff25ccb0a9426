/*
 * Lets a peer's error answer be copied and thrown again through its base class without losing its
 * type or error kind.
 */
#include "library/communication/qel-responseexception.h"

QEL_ResponseException::QEL_ResponseException(int32_t errorKind, const QEL_MsgString& message)
    : QEL_Exception(message),
      mErrorKind(errorKind)
{}

QEL_ResponseException::QEL_ResponseException(const QEL_ResponseException& other) = default;

QEL_ResponseException& QEL_ResponseException::operator=(const QEL_ResponseException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_ResponseException::~QEL_ResponseException() = default;

QEL_ResponseException* QEL_ResponseException::clone() const
{
    return new QEL_ResponseException(*this);
}

void QEL_ResponseException::raise() const
{
    // Throws a copy of this class, so handlers for QEL_ResponseException match.
    throw QEL_ResponseException(*this);
}
