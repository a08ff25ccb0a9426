#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// A backup or an inquiry of the data mover failed; the daemon marks the
// operation failed and stops it.
//
// Threading: one thread at a time builds, writes or reads a message.
class ErrorMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 223;

    ErrorMessage();
    ~ErrorMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The error text.
    QEL_WString getErrorString() const { return mErrorString; }
    void setErrorString(const QEL_WString& value) { mErrorString = value; }

private:
    QEL_WString mErrorString;
};
