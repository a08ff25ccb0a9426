#pragma once

#include "library/communication/qel-messageblock.h"

// A closed section of a message's head (version, header, process info): the
// same items whether it is written as a block of its own or appended to the
// text of the message it belongs to, so the head of every message is written
// without a text of its own for each part.
class QEL_MessagePart : public QEL_MessageBlock {
public:
    explicit QEL_MessagePart(const char16_t* pName);
    ~QEL_MessagePart() override;

    using QEL_MessageBlock::write;
    void write() override;
    // The same section as write, appended to the target's text.
    void writeInto(QEL_MessageBlock& target) const;

private:
    // The items inside the section.
    virtual void writeContent(QEL_MessageBlock& target) const = 0;

    const char16_t* mpName;
};
