#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// Access through an empty pointer or an iterator without a current element:
// VQM9203E (source file, line).
class QEL_NullPointerException : public QEL_Exception {
public:
    // Empty text with the stack trace appended; the text comes later.
    QEL_NullPointerException();
    explicit QEL_NullPointerException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_NullPointerException(const QEL_NullPointerException& other);
    QEL_NullPointerException& operator=(const QEL_NullPointerException& other);
    ~QEL_NullPointerException() override;
    QEL_NullPointerException* clone() const override;
    [[noreturn]] void raise() const override;
};
