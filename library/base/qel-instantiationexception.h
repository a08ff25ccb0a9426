#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"

// A class name that cannot be instantiated, or a stream item that cannot be
// read: VQM9205E (class name or reader, source file, line).
class QEL_InstantiationException : public QEL_Exception {
public:
    explicit QEL_InstantiationException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_InstantiationException(const QEL_MsgString& message, const QEL_WString& className,
                               int32_t appendStackTrace = 0);
    QEL_InstantiationException(const QEL_InstantiationException& other);
    QEL_InstantiationException& operator=(const QEL_InstantiationException& other);
    ~QEL_InstantiationException() override;
    QEL_InstantiationException* clone() const override;
    [[noreturn]] void raise() const override;

    // The class that could not be instantiated; empty when none was named.
    const QEL_WString& getRequestedClassName() const { return mClassName; }

private:
    QEL_WString mClassName;
};
