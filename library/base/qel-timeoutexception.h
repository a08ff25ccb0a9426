#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// A wait that ran out of time. The only class of the family that travels under
// a class name of its own ("QEL_TimeoutException", version 1, no fields).
// getMessage: VQM9216E (source file, line) while the text is empty, else the
// base's message.
class QEL_TimeoutException : public QEL_Exception {
public:
    // Source file empty, line 0, trace flags 0.
    explicit QEL_TimeoutException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    QEL_TimeoutException(const char* sourceFile, int32_t line, int32_t appendStackTrace = 0);
    QEL_TimeoutException(const QEL_TimeoutException& other);
    QEL_TimeoutException& operator=(const QEL_TimeoutException& other);
    ~QEL_TimeoutException() override;

    QEL_WString getClassName() const override;
    QEL_TimeoutException* clone() const override;
    bool isInstanceOf(const QEL_WString& className) const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    QEL_MsgString getMessage() const override;
    [[noreturn]] void raise() const override;

    const QEL_CString& getSourceFile() const { return mSourceFile; }
    int32_t getLine() const { return mLine; }

private:
    QEL_CString mSourceFile;
    int32_t mLine;
};
