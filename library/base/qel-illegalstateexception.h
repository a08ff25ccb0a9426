#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// An operation in the wrong state: VQM9202E (source file, line) as a rule;
// VQM9211E adds the failed condition.
class QEL_IllegalStateException : public QEL_Exception {
public:
    // Empty text with the stack trace appended; the text comes later.
    QEL_IllegalStateException();
    explicit QEL_IllegalStateException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_IllegalStateException(const QEL_IllegalStateException& other);
    QEL_IllegalStateException& operator=(const QEL_IllegalStateException& other);
    ~QEL_IllegalStateException() override;
    QEL_IllegalStateException* clone() const override;
    [[noreturn]] void raise() const override;
};
