/*
 * Reports an illegal parameter by name and value, and keeps both as narrow strings beside the
 * message. The constructors without a message converge on the first one, which formats the text
 * through parameterMessage; the one that is given a message bypasses that formatting.
 */
#include "library/base/qel-illegalparameterexception.h"

#include "library/base/qel-sourcename.h"

namespace {

// The base class needs its message before mName and mValue exist, so this works from the
// constructor's arguments and not from the members.
QEL_MsgString parameterMessage(const QEL_CString& name, const QEL_CString& value, const char* sourceFile, int32_t line)
{
    return QEL_MsgString(9206, "VQM9206E", name.data(), value.data(), QEL_sourceName(sourceFile), line);
}

}  // namespace

QEL_IllegalParameterException::QEL_IllegalParameterException(const QEL_CString& name, const QEL_CString& value,
                                                             const char* sourceFile, int32_t line,
                                                             int32_t appendStackTrace)
    : QEL_Exception(parameterMessage(name, value, sourceFile, line), appendStackTrace, 3),
      mName(name),
      mValue(value)
{}

QEL_IllegalParameterException::QEL_IllegalParameterException(const char* name, const char* value,
                                                             const char* sourceFile, int32_t line,
                                                             int32_t appendStackTrace)
    : QEL_IllegalParameterException(QEL_CString(name), QEL_CString(value), sourceFile, line, appendStackTrace)
{}

// Wide arguments are narrowed before delegating, so the message and the stored members are made
// from the same converted text.
QEL_IllegalParameterException::QEL_IllegalParameterException(const QEL_WString& name, const QEL_WString& value,
                                                             const char* sourceFile, int32_t line,
                                                             int32_t appendStackTrace)
    : QEL_IllegalParameterException(name.toAscii(), value.toAscii(), sourceFile, line, appendStackTrace)
{}

// The message is used as it stands: name and value are only stored, and nothing checks that they
// match its text. No source place is added either.
QEL_IllegalParameterException::QEL_IllegalParameterException(const QEL_MsgString& message, const QEL_WString& name,
                                                             const QEL_WString& value, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3),
      mName(name.toAscii()),
      mValue(value.toAscii())
{}

QEL_IllegalParameterException::QEL_IllegalParameterException(const QEL_IllegalParameterException& other) = default;

QEL_IllegalParameterException& QEL_IllegalParameterException::operator=(const QEL_IllegalParameterException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_IllegalParameterException::~QEL_IllegalParameterException() = default;

// The caller owns the returned heap object and must delete it.
QEL_IllegalParameterException* QEL_IllegalParameterException::clone() const
{
    return new QEL_IllegalParameterException(*this);
}

void QEL_IllegalParameterException::raise() const
{
    // The thrown object is a copy, so this one may be destroyed while the exception is still
    // travelling.
    throw QEL_IllegalParameterException(*this);
}
