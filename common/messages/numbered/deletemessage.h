#pragma once

#include <cstdint>

#include "common/messages/numbered/vorn-filepart.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// A request of the daemon to delete stored objects on one storage server.
//
// The node password is a secret: printText shows it as "***", and no other
// form of the message may be traced or logged.
//
// Threading: one thread at a time builds, writes or reads a message.
class DeleteMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 109;

    DeleteMessage();
    ~DeleteMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The count of the part list and the parts; the writer copies them.
    int32_t getFile_count() const { return mFiles.getCount(); }
    const VORN_FilePart* getFiles() const { return mFiles.getFiles(); }
    void setFiles(const VORN_FilePart* pFiles, int32_t count) { mFiles.setFiles(pFiles, count); }
    // Written 0.
    int32_t getFirstNumber() const { return mFirstNumber; }
    void setFirstNumber(int32_t value) { mFirstNumber = value; }
    // Written 0.
    int32_t getSecondNumber() const { return mSecondNumber; }
    void setSecondNumber(int32_t value) { mSecondNumber = value; }
    // Written empty.
    QEL_WString getDescriptionFilter() const { return mDescriptionFilter; }
    void setDescriptionFilter(const QEL_WString& value) { mDescriptionFilter = value; }
    // The server the request is for.
    QEL_WString getServerName() const { return mServerName; }
    void setServerName(const QEL_WString& value) { mServerName = value; }
    // The node the data mover logs on as.
    QEL_WString getNodeName() const { return mNodeName; }
    void setNodeName(const QEL_WString& value) { mNodeName = value; }
    // The node's password.
    QEL_WString getNodePassword() const { return mNodePassword; }
    void setNodePassword(const QEL_WString& value) { mNodePassword = value; }
    // " -asnode=" and the as-node name, or empty.
    QEL_WString getSessionOptions() const { return mSessionOptions; }
    void setSessionOptions(const QEL_WString& value) { mSessionOptions = value; }

    // The message text with the secret shown as "***".
    QEL_WString printText() const;

private:
    VORN_FilePart::List mFiles;
    int32_t mFirstNumber;
    int32_t mSecondNumber;
    QEL_WString mDescriptionFilter;
    QEL_WString mServerName;
    QEL_WString mNodeName;
    QEL_WString mNodePassword;
    QEL_WString mSessionOptions;
};
