#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"

// No handler for a message's type (VQM9209E), or for a serialisable object's
// class (VQM9212E, type 52). Carries the message type.
class QEL_MissingHandlerException : public QEL_Exception {
public:
    QEL_MissingHandlerException(int32_t type, const char* sourceFile, int32_t line);
    QEL_MissingHandlerException(const QEL_MsgString& message, int32_t type);
    QEL_MissingHandlerException(const QEL_MissingHandlerException& other);
    QEL_MissingHandlerException& operator=(const QEL_MissingHandlerException& other);
    ~QEL_MissingHandlerException() override;

    QEL_MissingHandlerException* clone() const override;
    [[noreturn]] void raise() const override;

    int32_t getType() const { return mType; }

private:
    int32_t mType;
};
