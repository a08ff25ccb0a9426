#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// Index or position out of range, forbidden copy or assignment, misuse of a
// container or iterator: VQM9201E (source file, line).
class QEL_IllegalAccessException : public QEL_Exception {
public:
    // Empty text with the stack trace appended; the text comes later.
    QEL_IllegalAccessException();
    explicit QEL_IllegalAccessException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_IllegalAccessException(const QEL_IllegalAccessException& other);
    QEL_IllegalAccessException& operator=(const QEL_IllegalAccessException& other);
    ~QEL_IllegalAccessException() override;
    QEL_IllegalAccessException* clone() const override;
    [[noreturn]] void raise() const override;
};
