#pragma once

#include <cstdint>

#include "library/communication/qel-messagepart.h"
#include "library/communication/qel-messageversion.h"

// The part "pinfo" of a message; pid and jid stay 0 in every message.
// :pinfo{:version{:int{1}}:pid{:int{0}}:jid{:int{0}}}
class QEL_ProcessInfo : public QEL_MessagePart {
public:
    QEL_ProcessInfo();
    ~QEL_ProcessInfo() override;

    void read() override;

    void setPid(int32_t pid) { mPid = pid; }
    int32_t getPid() const { return mPid; }
    void setJid(int32_t jid) { mJid = jid; }
    int32_t getJid() const { return mJid; }

private:
    void writeContent(QEL_MessageBlock& target) const override;

    QEL_MessageVersion mVersion;
    int32_t mPid;
    int32_t mJid;
};
