#pragma once

#include <cstdint>

#include "common/messages/numbered/textmessage.h"

// A message the daemon's planner has the data mover log: the text and its
// message number.
//
// Threading: one thread at a time builds, writes or reads a message.
class LogMessage : public TextMessage {
public:
    static constexpr int32_t TYPE = 117;

    LogMessage();
    ~LogMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    int32_t getMessageNumber() const { return mMessageNumber; }
    void setMessageNumber(int32_t value) { mMessageNumber = value; }

private:
    int32_t mMessageNumber;
};
