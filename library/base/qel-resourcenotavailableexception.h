#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// A resource that cannot be obtained: VQM9203E (source file, line).
class QEL_ResourceNotAvailableException : public QEL_Exception {
public:
    // Empty text with the stack trace appended; the text comes later.
    QEL_ResourceNotAvailableException();
    explicit QEL_ResourceNotAvailableException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_ResourceNotAvailableException(const QEL_ResourceNotAvailableException& other);
    QEL_ResourceNotAvailableException& operator=(const QEL_ResourceNotAvailableException& other);
    ~QEL_ResourceNotAvailableException() override;
    QEL_ResourceNotAvailableException* clone() const override;
    [[noreturn]] void raise() const override;
};
