#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// An interrupted wait or socket operation. getMessage: VQM9217E (source file,
// line) while the text is empty, else the base's message. Travels under the
// base's class name.
class QEL_InterruptedException : public QEL_Exception {
public:
    QEL_InterruptedException(const char* sourceFile, int32_t line, int32_t appendStackTrace = 0);
    // Source file empty, line 0.
    explicit QEL_InterruptedException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_InterruptedException(const QEL_InterruptedException& other);
    QEL_InterruptedException& operator=(const QEL_InterruptedException& other);
    ~QEL_InterruptedException() override;
    QEL_InterruptedException* clone() const override;
    QEL_MsgString getMessage() const override;
    [[noreturn]] void raise() const override;

    const QEL_CString& getSourceFile() const { return mSourceFile; }
    int32_t getLine() const { return mLine; }

private:
    QEL_CString mSourceFile;
    int32_t mLine;
};
