#pragma once

#include <cstdint>

#include "common/messages/numbered/error-reply-message.h"

// A password change failed.
//
// Threading: one thread at a time builds, writes or reads a message.
class Password_Err_Message : public Error_Reply_Message {
public:
    static constexpr int32_t TYPE = 237;

    Password_Err_Message();
    ~Password_Err_Message() override;
};
