#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-wstring.h"

namespace QEL_Brevik {

// A storage API call that failed: the session handle, the API's return code
// and its text. The text is the exception's message. Code inside the storage
// layer throws it; operations that report to the user turn it into a
// QEL_ZarnException or a system message.
//
// Threading: built and thrown in any thread; one thread at a time uses it.
class Exception : public QEL_Exception {
public:
    // Handle 0 and the explanation as text.
    Exception(const QEL_CString& explanation, int16_t rc);
    // The API's text for the code, then " (rc=<code>).". Getting the text may
    // itself raise (see MsgText).
    Exception(uint32_t handle, int16_t rc);
    Exception(const Exception& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Exception& operator=(const Exception& other);
    ~Exception() override;

    // Cloned and raised as this class, so that a handler catching it by type
    // still does after a rethrow through clone or raise.
    Exception* clone() const override;
    bool isInstanceOf(const QEL_WString& className) const override;
    [[noreturn]] void raise() const override;

    uint32_t getHandle() const { return mHandle; }
    int16_t getReturnCode() const { return mRc; }
    const QEL_CString& what() const { return mWhat; }

private:
    void traceText() const;

    uint32_t mHandle;
    int16_t mRc;
    QEL_CString mWhat;
};

}  // namespace QEL_Brevik
