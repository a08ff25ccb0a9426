#pragma once

#include <cstdint>

#include "library/communication/qel-messagepart.h"
#include "library/communication/qel-messageversion.h"

// The part "header": its version, the message type by which a receiver
// dispatches the message, and a subtype that stays 0.
// :header{:version{:int{1}}:type{:int{T}}:subtype{:int{0}}}
class QEL_MessageHeader : public QEL_MessagePart {
public:
    QEL_MessageHeader();
    ~QEL_MessageHeader() override;

    void read() override;

    void setType(int32_t type) { mType = type; }
    int32_t getType() const { return mType; }
    void setSubtype(int32_t subtype) { mSubtype = subtype; }
    int32_t getSubtype() const { return mSubtype; }
    const QEL_MessageVersion& getVersion() const { return mVersion; }

private:
    void writeContent(QEL_MessageBlock& target) const override;

    QEL_MessageVersion mVersion;
    int32_t mType;
    int32_t mSubtype;
};
