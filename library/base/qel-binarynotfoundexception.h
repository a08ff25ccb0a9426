/*
 * Declares an exception that adds no data to QEL_Exception and overrides clone and raise so that
 * copies keep this class.
 */
#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// An executable not found on the path: message 6568 ("BINARY_NOT_FOUND").
class QEL_BinaryNotFoundException : public QEL_Exception {
public:
    explicit QEL_BinaryNotFoundException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_BinaryNotFoundException(const QEL_BinaryNotFoundException& other);
    QEL_BinaryNotFoundException& operator=(const QEL_BinaryNotFoundException& other);
    ~QEL_BinaryNotFoundException() override;
    // The copy is made with new and belongs to the caller.
    QEL_BinaryNotFoundException* clone() const override;
    [[noreturn]] void raise() const override;
};
