#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// A number conversion of a value that does not fit: VQM9207E.
class QEL_OverflowException : public QEL_Exception {
public:
    explicit QEL_OverflowException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_OverflowException(const QEL_OverflowException& other);
    QEL_OverflowException& operator=(const QEL_OverflowException& other);
    ~QEL_OverflowException() override;
    QEL_OverflowException* clone() const override;
    [[noreturn]] void raise() const override;
};
