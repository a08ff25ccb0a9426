#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// A failure caught without a type and passed on: VQM9204E (source file, line
// and the caught exception's text or "(...)").
class QEL_UnknownException : public QEL_Exception {
public:
    explicit QEL_UnknownException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_UnknownException(const QEL_UnknownException& other);
    QEL_UnknownException& operator=(const QEL_UnknownException& other);
    ~QEL_UnknownException() override;
    QEL_UnknownException* clone() const override;
    [[noreturn]] void raise() const override;
};
