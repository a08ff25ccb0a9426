#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// The end of an inquiry, carrying the echo number of its request.
//
// Threading: one thread at a time builds, writes or reads a message.
class Inquire_OK_Message : public QEL_Message {
public:
    static constexpr int32_t TYPE = 213;

    Inquire_OK_Message();
    ~Inquire_OK_Message() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The echo number of the answered request.
    int32_t getEchoNumber() const { return mEchoNumber; }
    void setEchoNumber(int32_t value) { mEchoNumber = value; }

private:
    int32_t mEchoNumber;
};
