#pragma once

#include <cstdint>

#include "library/communication/qel-message.h"

// The common body of the numbered replies that only name the answered
// request by its index.
//
// Threading: one thread at a time builds, writes or reads a message.
class OK_Reply_Message : public QEL_Message {
public:
    ~OK_Reply_Message() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // Index of the answered request.
    int32_t getIdx() const { return mIdx; }
    void setIdx(int32_t value) { mIdx = value; }

protected:
    explicit OK_Reply_Message(int32_t type);

private:
    int32_t mIdx;
};
