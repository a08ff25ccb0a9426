#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// One stored object that an inquiry found.
//
// Threading: one thread at a time builds, writes or reads a message.
class InquiredMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 229;

    InquiredMessage();
    ~InquiredMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The storage server.
    QEL_WString getServerName() const { return mServerName; }
    void setServerName(const QEL_WString& value) { mServerName = value; }
    // The object's description.
    QEL_WString getObjectDescription() const { return mObjectDescription; }
    void setObjectDescription(const QEL_WString& value) { mObjectDescription = value; }
    // The file.
    QEL_WString getFileName() const { return mFileName; }
    void setFileName(const QEL_WString& value) { mFileName = value; }
    // Left empty.
    QEL_WString getFourthText() const { return mFourthText; }
    void setFourthText(const QEL_WString& value) { mFourthText = value; }
    // Left empty.
    QEL_WString getFifthText() const { return mFifthText; }
    void setFifthText(const QEL_WString& value) { mFifthText = value; }
    // A size value from the found object's information.
    double getSizeValue() const { return mSizeValue; }
    void setSizeValue(double value) { mSizeValue = value; }

private:
    QEL_WString mServerName;
    QEL_WString mObjectDescription;
    QEL_WString mFileName;
    QEL_WString mFourthText;
    QEL_WString mFifthText;
    double mSizeValue;
};
