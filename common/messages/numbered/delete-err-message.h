#pragma once

#include <cstdint>

#include "common/messages/numbered/error-reply-message.h"

// A delete request failed; no deliverable sends it.
//
// Threading: one thread at a time builds, writes or reads a message.
class Delete_Err_Message : public Error_Reply_Message {
public:
    static constexpr int32_t TYPE = 219;

    Delete_Err_Message();
    ~Delete_Err_Message() override;
};
