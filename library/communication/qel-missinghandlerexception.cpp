/*
 * Reports a message type for which no handler is registered. One constructor builds the VQM9209E
 * text from type and source place, the other takes a finished message. clone and raise copy the
 * object as this class, so that code holding a base reference still gets the exception with its
 * type.
 */
#include "library/communication/qel-missinghandlerexception.h"

#include "library/base/qel-sourcename.h"

QEL_MissingHandlerException::QEL_MissingHandlerException(int32_t type, const char* sourceFile, int32_t line)
    : QEL_Exception(QEL_MsgString(9209, "VQM9209E", type, QEL_sourceName(sourceFile), line)),
      mType(type)
{}

QEL_MissingHandlerException::QEL_MissingHandlerException(const QEL_MsgString& message, int32_t type)
    : QEL_Exception(message),
      mType(type)
{}

QEL_MissingHandlerException::QEL_MissingHandlerException(const QEL_MissingHandlerException& other) = default;

QEL_MissingHandlerException& QEL_MissingHandlerException::operator=(const QEL_MissingHandlerException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_MissingHandlerException::~QEL_MissingHandlerException() = default;

QEL_MissingHandlerException* QEL_MissingHandlerException::clone() const
{
    return new QEL_MissingHandlerException(*this);
}

void QEL_MissingHandlerException::raise() const
{
    throw QEL_MissingHandlerException(*this);
}
