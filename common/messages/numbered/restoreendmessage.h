#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// The end of a numbered restore; no deliverable sends it.
//
// Threading: one thread at a time builds, writes or reads a message.
class RestoreEndMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 120;

    RestoreEndMessage();
    ~RestoreEndMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    QEL_WString getMessageText() const { return mMessageText; }
    void setMessageText(const QEL_WString& value) { mMessageText = value; }

private:
    QEL_WString mMessageText;
};
