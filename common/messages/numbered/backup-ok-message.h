#pragma once

#include <cstdint>

#include "common/messages/numbered/ok-reply-message.h"

// A class-named backup request ended well.
//
// Threading: one thread at a time builds, writes or reads a message.
class Backup_OK_Message : public OK_Reply_Message {
public:
    static constexpr int32_t TYPE = 205;

    Backup_OK_Message();
    ~Backup_OK_Message() override;
};
