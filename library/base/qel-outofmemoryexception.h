#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// A failed allocation: VQM9213E (source file, line).
class QEL_OutOfMemoryException : public QEL_Exception {
public:
    // Empty text with the stack trace appended; the text comes later.
    QEL_OutOfMemoryException();
    explicit QEL_OutOfMemoryException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_OutOfMemoryException(const QEL_OutOfMemoryException& other);
    QEL_OutOfMemoryException& operator=(const QEL_OutOfMemoryException& other);
    ~QEL_OutOfMemoryException() override;
    QEL_OutOfMemoryException* clone() const override;
    [[noreturn]] void raise() const override;
};
