#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// One text. Written alone it ends behind its text, without the closing
// braces of body and message; its subclasses append their own fields and
// close both.
//
// Threading: one thread at a time builds, writes or reads a message.
class TextMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 115;

    TextMessage();
    ~TextMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    QEL_WString getMessageText() const { return mMessageText; }
    void setMessageText(const QEL_WString& value) { mMessageText = value; }

private:
    QEL_WString mMessageText;
};
