#pragma once

#include <cstdint>

#include "common/messages/numbered/backupmessage.h"

// The daemon's inquiry request for one storage server: the fields of
// BackupMessage under its own type number. The data mover answers with an
// InquiredMessage per stored object found and then Inquire_OK_Message with
// the echo number.
//
// Threading: one thread at a time builds, writes or reads a message.
class InquireMessage : public BackupMessage {
public:
    static constexpr int32_t TYPE = 107;

    InquireMessage();
    ~InquireMessage() override;
};
