#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// One line of the data mover's information log for the administration tool.
//
// Threading: one thread at a time builds, writes or reads a message.
class InfoMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 239;

    InfoMessage();
    ~InfoMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The information text.
    QEL_WString getInfoText() const { return mInfoText; }
    void setInfoText(const QEL_WString& value) { mInfoText = value; }
    // Left empty.
    QEL_WString getSecondText() const { return mSecondText; }
    void setSecondText(const QEL_WString& value) { mSecondText = value; }

private:
    QEL_WString mInfoText;
    QEL_WString mSecondText;
};
