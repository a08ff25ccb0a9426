/*
 * Lets an exception be copied and thrown again without losing its exact type.
 */
#include "dravik/acceptor/qel-socketwouldblockexception.h"

QEL_SocketWouldBlockException::QEL_SocketWouldBlockException(const char* sourceFile, int32_t line)
    : QEL_Exception(sourceFile, line, 0, 0)
{}

QEL_SocketWouldBlockException::QEL_SocketWouldBlockException(const QEL_SocketWouldBlockException& other) = default;

QEL_SocketWouldBlockException& QEL_SocketWouldBlockException::operator=(const QEL_SocketWouldBlockException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_SocketWouldBlockException::~QEL_SocketWouldBlockException() = default;

QEL_SocketWouldBlockException* QEL_SocketWouldBlockException::clone() const
{
    return new QEL_SocketWouldBlockException(*this);
}

void QEL_SocketWouldBlockException::raise() const
{
    // Throws by the exact type, so a handler for this class still matches when raise is called
    // through a QEL_Exception reference.
    throw QEL_SocketWouldBlockException(*this);
}
