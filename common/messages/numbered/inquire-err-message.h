#pragma once

#include <cstdint>

#include "common/messages/numbered/error-reply-message.h"

// An inquiry failed; no deliverable sends it.
//
// Threading: one thread at a time builds, writes or reads a message.
class Inquire_Err_Message : public Error_Reply_Message {
public:
    static constexpr int32_t TYPE = 215;

    Inquire_Err_Message();
    ~Inquire_Err_Message() override;
};
