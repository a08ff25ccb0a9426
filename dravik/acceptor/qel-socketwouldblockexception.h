#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"

// A non-blocking accept that found no connection to take: the pending one
// went away (reset by its client) or a signal interrupted the call. The
// server socket factory absorbs it and waits for the next connection.
// Travels under the base's class name, as the family does.
class QEL_SocketWouldBlockException : public QEL_Exception {
public:
    // VQM9200E with the source position.
    QEL_SocketWouldBlockException(const char* sourceFile, int32_t line);
    QEL_SocketWouldBlockException(const QEL_SocketWouldBlockException& other);
    QEL_SocketWouldBlockException& operator=(const QEL_SocketWouldBlockException& other);
    ~QEL_SocketWouldBlockException() override;

    QEL_SocketWouldBlockException* clone() const override;
    [[noreturn]] void raise() const override;
};
