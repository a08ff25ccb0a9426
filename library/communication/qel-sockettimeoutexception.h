#pragma once

#include <cstdint>

#include "library/base/qel-timeoutexception.h"

// A socket read, write or connect that ran out of time, with the bytes moved
// before it. Travels as a QEL_TimeoutException: the byte count stays here.
// getMessage: the own text, or VQM9308E (bytes, source file, line, 0) while
// the text is empty.
class QEL_SocketTimeoutException : public QEL_TimeoutException {
public:
    QEL_SocketTimeoutException(int32_t bytesTransferred, const char* sourceFile, int32_t line);
    QEL_SocketTimeoutException(const QEL_SocketTimeoutException& other);
    QEL_SocketTimeoutException& operator=(const QEL_SocketTimeoutException& other);
    ~QEL_SocketTimeoutException() override;

    QEL_SocketTimeoutException* clone() const override;
    QEL_MsgString getMessage() const override;
    [[noreturn]] void raise() const override;

    int32_t getBytesTransferred() const { return mBytesTransferred; }

private:
    int32_t mBytesTransferred;
};
