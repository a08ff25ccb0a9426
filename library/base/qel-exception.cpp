/*
 * Shared behaviour of the exception family: taking the call stack, holding a message, rendering it
 * and moving it through a serialization. The stack is taken when a new exception is constructed,
 * while the message may wait unformatted in mDeferred. settle later turns it into mText, mNumber
 * and mpContext, so code here that reads or replaces the text calls settle first. getMessage
 * combines getMsgString with withStackTrace.
 */
#include "library/base/qel-exception.h"

#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

const char16_t kClassName[] = u"QEL_Exception";
constexpr int32_t kClassVersion = 1;

// Construction is traced under the all-flags mask: written whenever any flag
// is set.
bool constructionTraced(int32_t traceFlags)
{
    return traceFlags != 0 && traceEnabled(TRACE_ALL);
}

}  // namespace

QEL_Exception::QEL_Exception(const QEL_MsgString& message, int32_t appendStackTrace, int32_t traceFlags)
    : mAppendStackTrace(appendStackTrace),
      mNumber(-1),
      mpContext(nullptr)
{
    construct(message, traceFlags);
}

QEL_Exception::QEL_Exception(const QEL_MsgString::Deferred& message, int32_t appendStackTrace, int32_t traceFlags)
    : mAppendStackTrace(appendStackTrace),
      mNumber(-1),
      mpContext(nullptr)
{
    // construct needs a finished message, so any non-zero flags with tracing on force formatting
    // now. Otherwise number -1 and an empty text stand until settle runs.
    if (constructionTraced(traceFlags)) {
        construct(message.format(), traceFlags);
        return;
    }
    // The stack cannot wait as the text can: when settle runs, the frames that led here may be
    // gone.
    mStackTrace = QEL_StackTraceMark::getCallStack();
    mDeferred = message;
}

QEL_Exception::QEL_Exception(const char* sourceFile, int32_t line, int32_t appendStackTrace, int32_t traceFlags)
    : mAppendStackTrace(appendStackTrace),
      mNumber(-1),
      mpContext(nullptr)
{
    QEL_MsgString message(9200, "VQM9200E", QEL_sourceName(sourceFile), line);
    construct(QEL_MsgString(9200, message, nullptr), traceFlags);
}

QEL_Exception::QEL_Exception(int32_t appendStackTrace)
    : mAppendStackTrace(appendStackTrace),
      mNumber(-1),
      mpContext(nullptr)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, EXTENDED);
    mStackTrace = QEL_StackTraceMark::getCallStack();
}

// A copy made before formatting takes over mDeferred too and formats it on its own later.
QEL_Exception::QEL_Exception(const QEL_Exception& other) = default;

QEL_Exception& QEL_Exception::operator=(const QEL_Exception& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_Exception::~QEL_Exception() = default;

void QEL_Exception::construct(const QEL_MsgString& message, int32_t traceFlags)
{
    // Decided once, so the entering and leaving lines stay paired if tracing is switched
    // meanwhile. Flags 3 give four lines, flags 1 leave out the text. traceLock is held per line,
    // not across getCallStack.
    const bool traced = constructionTraced(traceFlags);
    if (traced) {
        QEL_MutexLock lock(&traceLock);
        traceLine(TRACE_ALL, __FILE__, __LINE__) << "entering QEL_Exception" << std::endl;
    }
    mStackTrace = QEL_StackTraceMark::getCallStack();
    if (traced && (traceFlags & 1) != 0) {
        QEL_MutexLock lock(&traceLock);
        traceLine(TRACE_ALL, __FILE__, __LINE__) << "stackTrace.data()"
                                                 << "=" << mStackTrace.data() << std::endl;
    }
    mText = message;
    if (traced && (traceFlags & 2) != 0) {
        QEL_MutexLock lock(&traceLock);
        traceLine(TRACE_ALL, __FILE__, __LINE__) << "QEL_CSTR(text_)"
                                                 << "=" << mText.toAscii().data() << std::endl;
    }
    mNumber = message.getNumber();
    mpContext = message.getContext();
    if (traced) {
        QEL_MutexLock lock(&traceLock);
        traceLine(TRACE_ALL, __FILE__, __LINE__) << "leaving QEL_Exception" << std::endl;
    }
}

void QEL_Exception::settle() const
{
    if (!mDeferred.holdsMessage()) {
        return;
    }
    const QEL_MsgString message = mDeferred.format();
    // Cleared only after format has returned: if format throws, the message is still pending and
    // the next reader tries again.
    mDeferred = QEL_MsgString::Deferred();
    mText = message;
    mNumber = message.getNumber();
    mpContext = message.getContext();
}

QEL_WString QEL_Exception::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_Exception* QEL_Exception::clone() const
{
    return new QEL_Exception(*this);
}

bool QEL_Exception::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_Serializable::isInstanceOf(className);
}

void QEL_Exception::writeObject(QEL_Serialization& serialization) const
{
    // Base part, class header, text, flag: readObject takes them in this same order, so the two
    // methods must change together.
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    settle();
    serialization.writeString(mText);
    serialization.writeInt(mAppendStackTrace);
}

void QEL_Exception::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // Uses up a pending message; otherwise a later settle would overwrite the text read below.
    // Number, context and stack trace keep their previous values.
    settle();
    mText = serialization.readString();
    mAppendStackTrace = serialization.readInt();
}

QEL_MsgString QEL_Exception::withStackTrace(const QEL_MsgString& message) const
{
    // Exactly 1 appends the stack; other non-zero values act like 0.
    if (mAppendStackTrace != 1) {
        return message;
    }
    QEL_WString text(message);
    text.append(u'\n');
    text.append(getStackTrace());
    return QEL_MsgString(message.getNumber(), text, message.getContext());
}

bool QEL_Exception::hasEmptyText() const
{
    // Without this, a message not yet formatted would look empty.
    settle();
    return mText.isEmpty();
}

QEL_MsgString QEL_Exception::getMessage() const
{
    return withStackTrace(getMsgString());
}

void QEL_Exception::raise() const
{
    // The thrown type is the one named here, so a subclass must override raise, and likewise
    // clone, or its own part is sliced off.
    throw QEL_Exception(*this);
}

QEL_MsgString QEL_Exception::getMsgString() const
{
    settle();
    return QEL_MsgString(mNumber, mText, mpContext);
}

QEL_WString QEL_Exception::getStackTrace() const
{
    return QEL_WString(mStackTrace);
}

void QEL_Exception::setText(const QEL_WString& text)
{
    // A message still pending would replace the new text at the next read. Settling first also
    // keeps its number and context.
    settle();
    mText = text;
}

void QEL_Exception::setStackTrace(const QEL_WString& stackTrace)
{
    mStackTrace = stackTrace.toAscii();
}

QEL_Exception* QEL_Exception::checkedCast(QEL_Serializable* object)
{
    if (object == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    QEL_Exception* exception = nullptr;
    // Both the reported name and the real C++ type must fit. An object that only claims the name
    // leaves the pointer null and is refused below.
    if (object->isInstanceOf(QEL_WString(kClassName))) {
        exception = dynamic_cast<QEL_Exception*>(object);
    }
    if (exception == nullptr) {
        throw QEL_IllegalParameterException(object->getClassName(), QEL_WString(kClassName), __FILE__, __LINE__);
    }
    return exception;
}

void raiseIllegalAccess(const char* sourceFile, int32_t line)
{
    throw QEL_IllegalAccessException(QEL_MsgString(9201, "VQM9201E", QEL_sourceName(sourceFile), line), 0);
}

void raiseOutOfMemory(const char* sourceFile, int32_t line)
{
    throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(sourceFile), line), 0);
}
