#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// A failed system call. The message is built by getMessage while the text is
// empty: VQM9208E (error number, error text, source file, line). The error text
// is message VQM9219E with the second code when that code is not 0, otherwise
// the system's text for the error number.
class QEL_ErrnoException : public QEL_Exception {
public:
    QEL_ErrnoException(int32_t errorNumber, const char* sourceFile, int32_t line, int32_t secondCode = 0,
                       int32_t appendStackTrace = 0);
    QEL_ErrnoException(const QEL_ErrnoException& other);
    QEL_ErrnoException& operator=(const QEL_ErrnoException& other);
    ~QEL_ErrnoException() override;
    QEL_ErrnoException* clone() const override;
    [[noreturn]] void raise() const override;
    QEL_MsgString getMessage() const override;

    int32_t getErrorNumber() const { return mErrorNumber; }
    const QEL_CString& getSourceFile() const { return mSourceFile; }
    int32_t getLine() const { return mLine; }
    // The error text described above.
    QEL_CString getErrorText() const;
    // The system's message text for an error number.
    static QEL_CString systemErrorText(int32_t errorNumber);

private:
    int32_t mErrorNumber;
    int32_t mSecondCode;
    QEL_CString mSourceFile;
    int32_t mLine;
};
