#pragma once

#include <cstdint>

#include "common/messages/numbered/ok-reply-message.h"

// A numbered restore ended well; no deliverable sends it.
//
// Threading: one thread at a time builds, writes or reads a message.
class Restore_OK_Message : public OK_Reply_Message {
public:
    static constexpr int32_t TYPE = 209;

    Restore_OK_Message();
    ~Restore_OK_Message() override;
};
