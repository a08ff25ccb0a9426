#pragma once

#include <cstdint>

#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messageversion.h"

// The part "pinfo" of a message; pid and jid stay 0 in every message.
// :pinfo{:version{:int{1}}:pid{:int{0}}:jid{:int{0}}}
class QEL_ProcessInfo : public QEL_MessageBlock {
public:
    QEL_ProcessInfo();
    ~QEL_ProcessInfo() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;
    // The same section as write, appended to the target's text: the head of
    // every message is written without a text of its own for each part.
    void writeInto(QEL_MessageBlock& target) const;

    void setPid(int32_t pid) { mPid = pid; }
    int32_t getPid() const { return mPid; }
    void setJid(int32_t jid) { mJid = jid; }
    int32_t getJid() const { return mJid; }

private:
    // The items inside the section.
    void writeContent(QEL_MessageBlock& target) const;

    QEL_MessageVersion mVersion;
    int32_t mPid;
    int32_t mJid;
};
