/*
 * Keeps the number of bytes moved before a time-out with the exception and reports it in the
 * message while no other text is set.
 */
#include "library/communication/qel-sockettimeoutexception.h"

QEL_SocketTimeoutException::QEL_SocketTimeoutException(int32_t bytesTransferred, const char* sourceFile, int32_t line)
    : QEL_TimeoutException(sourceFile, line),
      mBytesTransferred(bytesTransferred)
{}

QEL_SocketTimeoutException::QEL_SocketTimeoutException(const QEL_SocketTimeoutException& other) = default;

QEL_SocketTimeoutException& QEL_SocketTimeoutException::operator=(const QEL_SocketTimeoutException& other)
{
    QEL_TimeoutException::operator=(other);
    return *this;
}

QEL_SocketTimeoutException::~QEL_SocketTimeoutException() = default;

QEL_SocketTimeoutException* QEL_SocketTimeoutException::clone() const
{
    // The caller owns the copy.
    return new QEL_SocketTimeoutException(*this);
}

QEL_MsgString QEL_SocketTimeoutException::getMessage() const
{
    // A text of its own wins, and the byte count is then not added to it.
    if (!hasEmptyText()) {
        return QEL_Exception::getMessage();
    }
    return withStackTrace(
        QEL_MsgString(9308, "VQM9308E", mBytesTransferred, getSourceFile().data(), getLine(), int32_t(0)));
}

void QEL_SocketTimeoutException::raise() const
{
    // Throws by the full type, so a raise through a base reference still reaches handlers for this
    // class.
    throw QEL_SocketTimeoutException(*this);
}
