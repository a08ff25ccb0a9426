#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// The data mover's answer to a config message it has applied; no fields.
//
// Threading: one thread at a time builds, writes or reads a message.
class Config_OK_Message : public QEL_Message {
public:
    static constexpr int32_t TYPE = 203;

    Config_OK_Message();
    ~Config_OK_Message() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

private:
};
