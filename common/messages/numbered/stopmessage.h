#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// The daemon's request to end the operation; no fields.
//
// Threading: one thread at a time builds, writes or reads a message.
class StopMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 111;

    StopMessage();
    ~StopMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

private:
};
