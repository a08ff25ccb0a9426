#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"

// A storage operation that failed and is reported to the user: a system
// message, as a rule followed by the storage API's text for the code and a
// newline. Storage-task and transaction code throws it; handlers further up
// catch this type.
//
// Threading: built and thrown in any thread; one thread at a time uses it.
class QEL_ZarnException : public QEL_Exception {
public:
    // The number is handed to the base as its append flag, with trace flags 3;
    // every thrower passes 0.
    QEL_ZarnException(const QEL_MsgString& message, int32_t number);
    QEL_ZarnException(const QEL_ZarnException& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ZarnException& operator=(const QEL_ZarnException& other);
    ~QEL_ZarnException() override;

    QEL_ZarnException* clone() const override;
    bool isInstanceOf(const QEL_WString& className) const override;
    [[noreturn]] void raise() const override;
};
