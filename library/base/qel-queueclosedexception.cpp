#include "library/base/qel-queueclosedexception.h"

#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

QEL_QueueClosedException::QEL_QueueClosedException(const QEL_Exception* reason, const char* sourceFile, int32_t line,
                                                   int32_t appendStackTrace)
    // Formatted when read: the end of every stream raises one, and its reader
    // drops it unread.
    : QEL_Exception(QEL_MsgString::Deferred(9218, "VQM9218E", QEL_sourceName(sourceFile), line), appendStackTrace, 0)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    takeReason(reason);
}

QEL_QueueClosedException::QEL_QueueClosedException(const QEL_Exception* reason, const QEL_MsgString& message,
                                                   int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 0)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    takeReason(reason);
}

QEL_QueueClosedException::QEL_QueueClosedException(const QEL_OnlyPointer<QEL_Exception>& reason, const char* sourceFile,
                                                   int32_t line, int32_t appendStackTrace)
    : QEL_QueueClosedException(reason.get(), sourceFile, line, appendStackTrace)
{}

QEL_QueueClosedException::QEL_QueueClosedException(const QEL_OnlyPointer<QEL_Exception>& reason,
                                                   const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_QueueClosedException(reason.get(), message, appendStackTrace)
{}

QEL_QueueClosedException::QEL_QueueClosedException(const QEL_QueueClosedException& other)
    : QEL_Exception(other),
      mpReason(std::move(other.mpReason))
{}

QEL_QueueClosedException& QEL_QueueClosedException::operator=(const QEL_QueueClosedException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_QueueClosedException::~QEL_QueueClosedException() = default;

QEL_QueueClosedException* QEL_QueueClosedException::clone() const
{
    return new QEL_QueueClosedException(*this);
}

void QEL_QueueClosedException::raise() const
{
    throw QEL_QueueClosedException(*this);
}

void QEL_QueueClosedException::takeReason(const QEL_Exception* reason)
{
    if (reason == nullptr) {
        return;
    }
    const QEL_MsgString reasonMessage = reason->getMessage();
    QEL_TRACE(APPLICATION_MIN, "QEL_CSTR(poReason->getMessage())"
                                   << "=" << reasonMessage.toAscii().data());
    QEL_OnlyPointer<QEL_Serializable> copy(reason->clone());
    QEL_Exception* stored = QEL_Exception::checkedCast(copy.get());
    copy.release();
    mpReason = stored;
    setText(mpReason->getMessage());
}
