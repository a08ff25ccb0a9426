#pragma once

#include <cstdint>

#include "common/messages/numbered/textmessage.h"
#include "library/base/qel-wstring.h"

// The daemon's request to change the node password on one storage server.
// The inherited text is left empty; the data mover does not use the server,
// node and session options it carries.
//
// Threading: one thread at a time builds, writes or reads a message.
class PasswordMessage : public TextMessage {
public:
    static constexpr int32_t TYPE = 119;

    PasswordMessage();
    ~PasswordMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    QEL_WString getServerName() const { return mServerName; }
    void setServerName(const QEL_WString& value) { mServerName = value; }
    QEL_WString getNodeName() const { return mNodeName; }
    void setNodeName(const QEL_WString& value) { mNodeName = value; }
    QEL_WString getSessionOptions() const { return mSessionOptions; }
    void setSessionOptions(const QEL_WString& value) { mSessionOptions = value; }

private:
    QEL_WString mServerName;
    QEL_WString mNodeName;
    QEL_WString mSessionOptions;
};
