#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// The data mover's answer to StopMessage; no fields.
//
// Threading: one thread at a time builds, writes or reads a message.
class Stop_OK_Message : public QEL_Message {
public:
    static constexpr int32_t TYPE = 221;

    Stop_OK_Message();
    ~Stop_OK_Message() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

private:
};
