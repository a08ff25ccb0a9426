#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// A class-named backup request ended well.
//
// Threading: one thread at a time builds, writes or reads a message.
class Backup_OK_Message : public QEL_Message {
public:
    static constexpr int32_t TYPE = 205;

    Backup_OK_Message();
    ~Backup_OK_Message() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // Index of the answered request.
    int32_t getIdx() const { return mIdx; }
    void setIdx(int32_t value) { mIdx = value; }

private:
    int32_t mIdx;
};
