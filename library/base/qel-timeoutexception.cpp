/*
 * Implements an exception that reports either a message given to it or, when it has no text, one
 * built from a source file and line. Copies are made by clone and raise, and the stream form is
 * the base part followed by a header of this class.
 */
#include "library/base/qel-timeoutexception.h"

#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"

namespace {

const char16_t kClassName[] = u"QEL_TimeoutException";
constexpr int32_t kClassVersion = 1;

}  // namespace

QEL_TimeoutException::QEL_TimeoutException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 0),
      mLine(0)
{}

QEL_TimeoutException::QEL_TimeoutException(const char* sourceFile, int32_t line, int32_t appendStackTrace)
    : QEL_Exception(appendStackTrace),
      mSourceFile(QEL_sourceName(sourceFile)),
      mLine(line)
{}

QEL_TimeoutException::QEL_TimeoutException(const QEL_TimeoutException& other) = default;

QEL_TimeoutException& QEL_TimeoutException::operator=(const QEL_TimeoutException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_TimeoutException::~QEL_TimeoutException() = default;

QEL_WString QEL_TimeoutException::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_TimeoutException* QEL_TimeoutException::clone() const
{
    return new QEL_TimeoutException(*this);
}

bool QEL_TimeoutException::isInstanceOf(const QEL_WString& className) const
{
    // Through getClassName, so a subclass's own name answers too.
    return className == getClassName() || QEL_Exception::isInstanceOf(className);
}

void QEL_TimeoutException::writeObject(QEL_Serialization& serialization) const
{
    QEL_Exception::writeObject(serialization);
    // Written with the constant and not getClassName, so the header names this class even when a
    // subclass calls this method. readObject has to take the base part and the header in the same
    // order.
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_TimeoutException::readObject(QEL_Serialization& serialization)
{
    QEL_Exception::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_MsgString QEL_TimeoutException::getMessage() const
{
    if (!hasEmptyText()) {
        return QEL_Exception::getMessage();
    }
    // Built on each call, since the text itself stays empty; the file and line become the
    // message's inserts.
    return withStackTrace(QEL_MsgString(9216, "VQM9216E", mSourceFile.data(), mLine));
}

void QEL_TimeoutException::raise() const
{
    // Throws a copy typed as this class, so handlers for QEL_TimeoutException catch it.
    throw QEL_TimeoutException(*this);
}
