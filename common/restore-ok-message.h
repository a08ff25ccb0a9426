#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// A numbered restore ended well; no deliverable sends it.
//
// Threading: one thread at a time builds, writes or reads a message.
class Restore_OK_Message : public QEL_Message {
public:
    static constexpr int32_t TYPE = 209;

    Restore_OK_Message();
    ~Restore_OK_Message() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // Index of the answered request.
    int32_t getIdx() const { return mIdx; }
    void setIdx(int32_t value) { mIdx = value; }

private:
    int32_t mIdx;
};
