/*
 * Carries an error number, an optional second code and the source position, and builds its message
 * only on request. A text already set in the base class wins; otherwise the message is formatted
 * around the text that getErrorText picks.
 */
#include "library/base/qel-errnoexception.h"

#include <system_error>

#include "library/base/qel-sourcename.h"

QEL_ErrnoException::QEL_ErrnoException(int32_t errorNumber, const char* sourceFile, int32_t line, int32_t secondCode,
                                       int32_t appendStackTrace)
    : QEL_Exception(appendStackTrace),
      mErrorNumber(errorNumber),
      mSecondCode(secondCode),
      mSourceFile(QEL_sourceName(sourceFile)),
      mLine(line)
{}

QEL_ErrnoException::QEL_ErrnoException(const QEL_ErrnoException& other) = default;

QEL_ErrnoException& QEL_ErrnoException::operator=(const QEL_ErrnoException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_ErrnoException::~QEL_ErrnoException() = default;

QEL_ErrnoException* QEL_ErrnoException::clone() const
{
    // The caller owns the heap copy.
    return new QEL_ErrnoException(*this);
}

void QEL_ErrnoException::raise() const
{
    // The thrown copy has this class's type, so handlers for QEL_ErrnoException catch it.
    throw QEL_ErrnoException(*this);
}

QEL_CString QEL_ErrnoException::systemErrorText(int32_t errorNumber)
{
    // The standard category gives the C library's text without its shared,
    // thread-unsafe buffer.
    const std::string text = std::generic_category().message(errorNumber);
    return QEL_CString(text.data(), text.size());
}

QEL_CString QEL_ErrnoException::getErrorText() const
{
    // Zero means no second code. Any other value replaces the system text: with error 2 and second
    // code 5, only 5 is described.
    if (mSecondCode != 0) {
        return QEL_MsgString(9219, "VQM9219E", mSecondCode).toAscii();
    }
    return systemErrorText(mErrorNumber);
}

QEL_MsgString QEL_ErrnoException::getMessage() const
{
    if (!hasEmptyText()) {
        return QEL_Exception::getMessage();
    }
    // The local keeps the bytes behind data() alive until the message is built.
    const QEL_CString errorText = getErrorText();
    return withStackTrace(QEL_MsgString(9208, "VQM9208E", mErrorNumber, errorText.data(), mSourceFile.data(), mLine));
}
