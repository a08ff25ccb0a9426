#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// The message catalogue is not open or cannot be opened (number 0, with the
// text given by the catalogue code).
class QEL_MsgCatException : public QEL_Exception {
public:
    explicit QEL_MsgCatException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_MsgCatException(const QEL_MsgCatException& other);
    QEL_MsgCatException& operator=(const QEL_MsgCatException& other);
    ~QEL_MsgCatException() override;
    QEL_MsgCatException* clone() const override;
    [[noreturn]] void raise() const override;
};
