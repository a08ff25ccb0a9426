#pragma once

#include <cstdint>

#include "common/messages/numbered/ok-reply-message.h"

// A delete request was carried out.
//
// Threading: one thread at a time builds, writes or reads a message.
class Delete_OK_Message : public OK_Reply_Message {
public:
    static constexpr int32_t TYPE = 217;

    Delete_OK_Message();
    ~Delete_OK_Message() override;
};
