/*
 * Implements an exception for interrupted waits that either carries a finished message or builds
 * one on demand. The location constructor stores just the source name and line, and getMessage
 * formats them when asked.
 */
#include "library/base/qel-interruptedexception.h"

#include "library/base/qel-sourcename.h"

QEL_InterruptedException::QEL_InterruptedException(const char* sourceFile, int32_t line, int32_t appendStackTrace)
    : QEL_Exception(appendStackTrace),
      mSourceFile(QEL_sourceName(sourceFile)),
      mLine(line)
{}

QEL_InterruptedException::QEL_InterruptedException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3),
      mLine(0)
{}

QEL_InterruptedException::QEL_InterruptedException(const QEL_InterruptedException& other) = default;

QEL_InterruptedException& QEL_InterruptedException::operator=(const QEL_InterruptedException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_InterruptedException::~QEL_InterruptedException() = default;

QEL_InterruptedException* QEL_InterruptedException::clone() const
{
    return new QEL_InterruptedException(*this);
}

QEL_MsgString QEL_InterruptedException::getMessage() const
{
    if (!hasEmptyText()) {
        return QEL_Exception::getMessage();
    }
    // Formatted anew on each call and not stored, so the text stays empty; the stack trace is
    // added here because this path bypasses the base's getMessage.
    return withStackTrace(QEL_MsgString(9217, "VQM9217E", mSourceFile.data(), mLine));
}

void QEL_InterruptedException::raise() const
{
    throw QEL_InterruptedException(*this);
}
