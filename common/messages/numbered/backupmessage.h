#pragma once

#include <cstdint>

#include "common/messages/numbered/vorn-filepart.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// A request of the daemon for one storage server: the files, the server,
// the node and its password, an echo number and the session options. The
// data mover receives it only as the base of InquireMessage.
//
// The node password is a secret: printText shows it as "***", and no other
// form of the message may be traced or logged.
//
// Threading: one thread at a time builds, writes or reads a message.
class BackupMessage : public QEL_Message {
public:
    static constexpr int32_t TYPE = 103;

    BackupMessage();
    ~BackupMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The count of the part list and the parts; the writer copies them.
    int32_t getFile_count() const { return mFiles.getCount(); }
    const VORN_FilePart* getFiles() const { return mFiles.getFiles(); }
    void setFiles(const VORN_FilePart* pFiles, int32_t count) { mFiles.setFiles(pFiles, count); }
    // Read by no receiver; written empty.
    QEL_WString getFirstText() const { return mFirstText; }
    void setFirstText(const QEL_WString& value) { mFirstText = value; }
    // The server the request is for.
    QEL_WString getServerName() const { return mServerName; }
    void setServerName(const QEL_WString& value) { mServerName = value; }
    // The node the data mover logs on as.
    QEL_WString getNodeName() const { return mNodeName; }
    void setNodeName(const QEL_WString& value) { mNodeName = value; }
    // The node's password.
    QEL_WString getNodePassword() const { return mNodePassword; }
    void setNodePassword(const QEL_WString& value) { mNodePassword = value; }
    // Read by no receiver; written empty.
    QEL_WString getFifthText() const { return mFifthText; }
    void setFifthText(const QEL_WString& value) { mFifthText = value; }
    // Returned in Inquire_OK_Message.
    int32_t getEchoNumber() const { return mEchoNumber; }
    void setEchoNumber(int32_t value) { mEchoNumber = value; }
    // "-asnode=" and the as-node name, or empty.
    QEL_WString getSessionOptions() const { return mSessionOptions; }
    void setSessionOptions(const QEL_WString& value) { mSessionOptions = value; }

    // The message text with the secret shown as "***".
    QEL_WString printText() const;

private:
    VORN_FilePart::List mFiles;
    QEL_WString mFirstText;
    QEL_WString mServerName;
    QEL_WString mNodeName;
    QEL_WString mNodePassword;
    QEL_WString mFifthText;
    int32_t mEchoNumber;
    QEL_WString mSessionOptions;
};
