#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// An error text of the daemon's planner that the data mover logs.
//
// Threading: one thread at a time builds, writes or reads a message.
class ErrorPMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 113;

    ErrorPMessage();
    ~ErrorPMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The error text.
    QEL_WString getErrorString() const { return mErrorString; }
    void setErrorString(const QEL_WString& value) { mErrorString = value; }
    // The daemon's error code; not used by the data mover.
    int32_t getErrorNumber() const { return mErrorNumber; }
    void setErrorNumber(int32_t value) { mErrorNumber = value; }

private:
    QEL_WString mErrorString;
    int32_t mErrorNumber;
};
