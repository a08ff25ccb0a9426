/*
 * Builds, copies and throws the error on top of QEL_Exception; clone and raise both run the copy
 * constructor on this class, so neither slices the object when called through a base reference.
 */
#include "library/base/qel-binarynotfoundexception.h"

QEL_BinaryNotFoundException::QEL_BinaryNotFoundException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_BinaryNotFoundException::QEL_BinaryNotFoundException(const QEL_BinaryNotFoundException& other) = default;

QEL_BinaryNotFoundException& QEL_BinaryNotFoundException::operator=(const QEL_BinaryNotFoundException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_BinaryNotFoundException::~QEL_BinaryNotFoundException() = default;

QEL_BinaryNotFoundException* QEL_BinaryNotFoundException::clone() const
{
    return new QEL_BinaryNotFoundException(*this);
}

void QEL_BinaryNotFoundException::raise() const
{
    // Throws a copy, so the object raised from may be destroyed during unwinding.
    throw QEL_BinaryNotFoundException(*this);
}
