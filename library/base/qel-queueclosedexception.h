#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"

// Raised by a message queue that was closed; carries the reason the queue was
// closed with, so that an error crosses from one pipeline thread to the next.
//
// The reason is owned alone and moves, it is not copied: copying the exception
// (and so clone and raise) leaves the source without its reason. The text of
// an exception with a reason is the reason's message; the number stays that of
// its own message.
class QEL_QueueClosedException : public QEL_Exception {
public:
    // VQM9218E (source file, line), trace flags 0. The reason may be null; a
    // clone of it is kept.
    QEL_QueueClosedException(const QEL_Exception* reason, const char* sourceFile, int32_t line,
                             int32_t appendStackTrace = 0);
    QEL_QueueClosedException(const QEL_Exception* reason, const QEL_MsgString& message, int32_t appendStackTrace = 0);
    // The same for a reason held by the thrower, which keeps it.
    QEL_QueueClosedException(const QEL_OnlyPointer<QEL_Exception>& reason, const char* sourceFile, int32_t line,
                             int32_t appendStackTrace = 0);
    QEL_QueueClosedException(const QEL_OnlyPointer<QEL_Exception>& reason, const QEL_MsgString& message,
                             int32_t appendStackTrace = 0);
    // Takes the reason away from the other exception.
    QEL_QueueClosedException(const QEL_QueueClosedException& other);
    QEL_QueueClosedException& operator=(const QEL_QueueClosedException& other);
    ~QEL_QueueClosedException() override;
    QEL_QueueClosedException* clone() const override;
    [[noreturn]] void raise() const override;

    // The reason, or null; it stays owned by this exception.
    const QEL_Exception* getReason() const { return mpReason.get(); }

private:
    void takeReason(const QEL_Exception* reason);

    mutable QEL_OnlyPointer<QEL_Exception> mpReason;  // moves on copy
};
