#pragma once

#include <cstdint>

#include "library/communication/qel-messageblock.h"

// The part "version" of a message and of its parts: :version{:int{1}}.
class QEL_MessageVersion : public QEL_MessageBlock {
public:
    explicit QEL_MessageVersion(int32_t version = 1);
    ~QEL_MessageVersion() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;
    // The same section as write, appended to the target's text: the head of
    // every message is written without a text of its own for each part.
    void writeInto(QEL_MessageBlock& target) const;

    void setVersion(int32_t version) { mVersion = version; }
    int32_t getVersion() const { return mVersion; }

private:
    // The items inside the section.
    void writeContent(QEL_MessageBlock& target) const;

    int32_t mVersion;
};
