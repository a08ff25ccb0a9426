#pragma once

#include <cstdint>

#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messagebody.h"
#include "library/communication/qel-messageheader.h"
#include "library/communication/qel-messageversion.h"
#include "library/communication/qel-processinfo.h"

// Every message on a connection: the block "message" with the parts version,
// header (message type), process information and body, followed by the
// items of its class. A receiving dispatcher finds the handler by the type.
//
// A message class's write opens the section, calls QEL_Message::write, appends
// its items and ends twice (body, then message); its read calls
// QEL_Message::read, reads its items and steps twice. A class that overrides
// write() adds "using QEL_MessageBlock::write;" to keep the frame writer.
//
// Type numbers of this library: 51 a return channel's answer, 52 a
// serialisable object; 50, 53 and 54 belong to the communicator.
class QEL_Message : public QEL_MessageBlock {
public:
    static constexpr int32_t TYPE_REQUEST = 50;
    static constexpr int32_t TYPE_RESPONSE = 51;
    static constexpr int32_t TYPE_SERIALIZABLE = 52;
    static constexpr int32_t TYPE_LOG = 53;
    static constexpr int32_t TYPE_SYNC = 54;

    // Version 1, header type 0 until the subclass sets it.
    QEL_Message();
    ~QEL_Message() override;

    using QEL_MessageBlock::write;
    // The four parts, without opening the message's section.
    void write() override;
    // The four parts, from the position behind :message{.
    void read() override;

    QEL_MessageHeader& getHeader() { return mHeader; }
    const QEL_MessageHeader& getHeader() const { return mHeader; }
    QEL_ProcessInfo& getInfo() { return mInfo; }
    const QEL_ProcessInfo& getInfo() const { return mInfo; }
    int32_t getBodyVersion() const { return mBody.getVersion().getVersion(); }
    int32_t getMessageVersion() const { return mVersion.getVersion(); }

private:
    QEL_MessageVersion mVersion;
    QEL_MessageHeader mHeader;
    QEL_ProcessInfo mInfo;
    QEL_MessageBody mBody;
};
