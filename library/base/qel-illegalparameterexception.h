#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"

// A bad argument or a failed checked cast: VQM9206E (name, value, source file,
// line). For a cast the name is the object's class name and the value the
// expected class name.
class QEL_IllegalParameterException : public QEL_Exception {
public:
    QEL_IllegalParameterException(const QEL_CString& name, const QEL_CString& value, const char* sourceFile,
                                  int32_t line, int32_t appendStackTrace = 0);
    QEL_IllegalParameterException(const char* name, const char* value, const char* sourceFile, int32_t line,
                                  int32_t appendStackTrace = 0);
    // Name and value narrowed by keeping the low byte of each character.
    QEL_IllegalParameterException(const QEL_WString& name, const QEL_WString& value, const char* sourceFile,
                                  int32_t line, int32_t appendStackTrace = 0);
    QEL_IllegalParameterException(const QEL_MsgString& message, const QEL_WString& name, const QEL_WString& value,
                                  int32_t appendStackTrace = 0);
    QEL_IllegalParameterException(const QEL_IllegalParameterException& other);
    virtual QEL_IllegalParameterException& operator=(const QEL_IllegalParameterException& other);
    ~QEL_IllegalParameterException() override;
    QEL_IllegalParameterException* clone() const override;
    [[noreturn]] void raise() const override;

    const QEL_CString& getParameterName() const { return mName; }
    const QEL_CString& getParameterValue() const { return mValue; }

private:
    QEL_CString mName;
    QEL_CString mValue;
};
