#pragma once

#include <cstdint>

#include "common/messages/numbered/vorn-filepart.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// A numbered restore request; no deliverable sends it (restores travel as
// class-named messages).
//
// Threading: one thread at a time builds, writes or reads a message.
class RestoreMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 105;

    RestoreMessage();
    ~RestoreMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The count of the part list and the parts; the writer copies them.
    int32_t getFile_count() const { return mFiles.getCount(); }
    const VORN_FilePart* getFiles() const { return mFiles.getFiles(); }
    void setFiles(const VORN_FilePart* pFiles, int32_t count) { mFiles.setFiles(pFiles, count); }
    QEL_WString getFirstText() const { return mFirstText; }
    void setFirstText(const QEL_WString& value) { mFirstText = value; }
    QEL_WString getSecondText() const { return mSecondText; }
    void setSecondText(const QEL_WString& value) { mSecondText = value; }
    QEL_WString getThirdText() const { return mThirdText; }
    void setThirdText(const QEL_WString& value) { mThirdText = value; }
    int32_t getNumber() const { return mNumber; }
    void setNumber(int32_t value) { mNumber = value; }
    double getValue() const { return mValue; }
    void setValue(double value) { mValue = value; }

private:
    VORN_FilePart::List mFiles;
    QEL_WString mFirstText;
    QEL_WString mSecondText;
    QEL_WString mThirdText;
    int32_t mNumber;
    double mValue;
};
