#pragma once

#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messageversion.h"

// The part "body": its version, with the section left open, so that the
// message class appends its own items behind it and closes body and message.
// :body{:version{:int{1}}
class QEL_MessageBody : public QEL_MessageBlock {
public:
    QEL_MessageBody();
    ~QEL_MessageBody() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;
    // The same section as write, appended to the target's text: the head of
    // every message is written without a text of its own for each part.
    void writeInto(QEL_MessageBlock& target) const;

    const QEL_MessageVersion& getVersion() const { return mVersion; }

private:
    // The items inside the section.
    void writeContent(QEL_MessageBlock& target) const;

    QEL_MessageVersion mVersion;
};
