#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"

// A peer's error answer to a request, with its error kind: 0 a handler failed,
// 1 the answer channel went unanswered, 2 the request failed before a handler
// ran, 3 the connection ended while the requester waited.
class QEL_ResponseException : public QEL_Exception {
public:
    QEL_ResponseException(int32_t errorKind, const QEL_MsgString& message);
    QEL_ResponseException(const QEL_ResponseException& other);
    QEL_ResponseException& operator=(const QEL_ResponseException& other);
    ~QEL_ResponseException() override;

    QEL_ResponseException* clone() const override;
    [[noreturn]] void raise() const override;

    int32_t getErrorKind() const { return mErrorKind; }

private:
    int32_t mErrorKind;
};
