#pragma once

#include <cstdint>

#include "library/communication/qel-messagepart.h"

// The part "version" of a message and of its parts: :version{:int{1}}.
class QEL_MessageVersion : public QEL_MessagePart {
public:
    explicit QEL_MessageVersion(int32_t version = 1);
    ~QEL_MessageVersion() override;

    void read() override;

    void setVersion(int32_t version) { mVersion = version; }
    int32_t getVersion() const { return mVersion; }

private:
    void writeContent(QEL_MessageBlock& target) const override;

    int32_t mVersion;
};
