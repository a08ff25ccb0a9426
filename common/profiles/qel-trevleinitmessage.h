#pragma once

#include <cstdint>

#include "common/profiles/qel-initmessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The init message of the backup-interface program: adds the input list
// (its path and its whole text) and the backup id.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_TrevleInitMessage : public QEL_SerializableClass<QEL_TrevleInitMessage, QEL_InitMessage> {
public:
    class Response;

    static constexpr const char16_t* kClassName = u"QEL_TrevleInitMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_TrevleInitMessage();
    QEL_TrevleInitMessage(const QEL_TrevleInitMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_TrevleInitMessage& operator=(const QEL_TrevleInitMessage& other);
    ~QEL_TrevleInitMessage() override;

    QEL_TrevleInitMessage* clone() const override { return new QEL_TrevleInitMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    using QEL_InitMessage::validate;
    // The base tests, then the input list unless the function changes a
    // password.
    bool validate(ValidationHandler& handler) override;
    void setBackupId(const QEL_CString& backupId) override { mBackupId = backupId; }
    QEL_CString getBackupId() const override { return mBackupId; }

    // An empty path changes nothing. Otherwise the path is made absolute and
    // the file read whole, line by line; QEL_Exception VQM1210E with the path
    // when it cannot be opened or read.
    void setInputFile(const QEL_WString& path);
    const QEL_WString& getInputFile() const { return mInputFile; }
    const QEL_CString& getInputFileContent() const { return mInputFileContent; }
    void setInputFileContent(const QEL_CString& content) { mInputFileContent = content; }
    bool getCommandFlag() const { return mCommandFlag; }
    void setCommandFlag(bool flag) { mCommandFlag = flag; }

    static QEL_TrevleInitMessage& asTrevleInitMessage(QEL_Serializable& object) { return castFrom(object); }

private:
    bool mCommandFlag;
    QEL_WString mInputFile;
    QEL_CString mInputFileContent;
    QEL_CString mBackupId;
};

// The daemon's answer to the init message, when the operation has ended:
// its return code and, after backups of the second database mode, a version-delete
// instruction.
class QEL_TrevleInitMessage::Response : public QEL_SerializableClass<QEL_TrevleInitMessage::Response> {
public:
    static constexpr const char16_t* kClassName = u"QEL_TrevleInitMessage::Response";
    static constexpr int32_t kClassVersion = 1;

    // Takes the attachment (null allowed).
    explicit Response(int32_t returnCode, QEL_OnlyPointer<QEL_VersionDeleteMessage> attachment =
                                              QEL_OnlyPointer<QEL_VersionDeleteMessage>());
    // Clones the attachment.
    Response(const Response& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Response& operator=(const Response& other);
    ~Response() override;

    Response* clone() const override { return new Response(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    // A received attachment of another class fails with VQM9206E.
    void readObject(QEL_Serialization& serialization) override;

    int32_t getReturnCode() const { return mReturnCode; }
    // The version-delete instruction or null; the response keeps it.
    QEL_VersionDeleteMessage* getAttachment() const { return mpAttachment.get(); }
    QEL_OnlyPointer<QEL_VersionDeleteMessage> takeAttachment() { return std::move(mpAttachment); }

    static Response& asTrevleInitMessageResponse(QEL_Serializable& object);
    static QEL_OnlyPointer<Response> toTrevleInitMessageResponse(QEL_OnlyPointer<QEL_Serializable>& owned);

private:
    int32_t mReturnCode;
    QEL_OnlyPointer<QEL_VersionDeleteMessage> mpAttachment;
};
