/*
 * Lets a catalogue failure be copied and thrown again through a QEL_Exception reference without
 * losing its type, since clone and raise both copy the whole derived object.
 */
#include "library/base/qel-msgcatexception.h"

QEL_MsgCatException::QEL_MsgCatException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_MsgCatException::QEL_MsgCatException(const QEL_MsgCatException& other) = default;

QEL_MsgCatException& QEL_MsgCatException::operator=(const QEL_MsgCatException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_MsgCatException::~QEL_MsgCatException() = default;

QEL_MsgCatException* QEL_MsgCatException::clone() const
{
    // The copy is on the heap and belongs to the caller.
    return new QEL_MsgCatException(*this);
}

void QEL_MsgCatException::raise() const
{
    throw QEL_MsgCatException(*this);
}
