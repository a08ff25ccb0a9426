#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// The common body of the numbered error replies: five codes and the error
// text, written as one section. A reply that carries more items after the
// text adds them through putTrailing()/getTrailing().
//
// Threading: one thread at a time builds, writes or reads a message.
class Error_Reply_Message : public QEL_Message {
public:
    ~Error_Reply_Message() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // Index of the request that failed.
    int32_t getIdx() const { return mIdx; }
    void setIdx(int32_t value) { mIdx = value; }
    // The storage-manager API return code, else 0.
    int32_t getReturnCode() const { return mReturnCode; }
    void setReturnCode(int32_t value) { mReturnCode = value; }
    // 0.
    int32_t getThirdCode() const { return mThirdCode; }
    void setThirdCode(int32_t value) { mThirdCode = value; }
    // 0; -1 in a password error that did not come from the API.
    int32_t getFourthCode() const { return mFourthCode; }
    void setFourthCode(int32_t value) { mFourthCode = value; }
    // 0.
    int32_t getFifthCode() const { return mFifthCode; }
    void setFifthCode(int32_t value) { mFifthCode = value; }
    // What failed.
    QEL_WString getErrorString() const { return mErrorString; }
    void setErrorString(const QEL_WString& value) { mErrorString = value; }

protected:
    explicit Error_Reply_Message(int32_t type);

    // Items that follow the error text inside the section; none by default.
    virtual void putTrailing() {}
    virtual void getTrailing() {}

private:
    int32_t mIdx;
    int32_t mReturnCode;
    int32_t mThirdCode;
    int32_t mFourthCode;
    int32_t mFifthCode;
    QEL_WString mErrorString;
};
