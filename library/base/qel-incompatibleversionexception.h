/*
 * Declares an exception type that can be copied, kept and thrown later without knowing its
 * concrete class, because clone and raise are virtual.
 */
#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// A component whose version does not fit the peer's: VQM9008E.
class QEL_IncompatibleVersionException : public QEL_Exception {
public:
    explicit QEL_IncompatibleVersionException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_IncompatibleVersionException(const QEL_IncompatibleVersionException& other);
    QEL_IncompatibleVersionException& operator=(const QEL_IncompatibleVersionException& other);
    ~QEL_IncompatibleVersionException() override;
    // The covariant return type spares callers holding this type a cast.
    QEL_IncompatibleVersionException* clone() const override;
    // Never returns, so callers need no code after it.
    [[noreturn]] void raise() const override;
};
