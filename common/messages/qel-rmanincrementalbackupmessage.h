#pragma once

#include <cstdint>

#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The daemon's request to a data mover to back up data files as an RMAN
// incremental backup: the run's tag, level, channels and type, where the
// profile and the list of data files are, how to reach the recovery
// catalogue, the storage servers and further words of the backup command.
// The catalogue password travels as a secret (scrambled on a connection,
// "***" in every printed form).
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_RMANIncrementalBackupMessage : public QEL_SerializableClass<QEL_RMANIncrementalBackupMessage> {
public:
    class Response;

    static constexpr const char16_t* kClassName = u"QEL_RMANIncrementalBackupMessage";
    static constexpr int32_t kClassVersion = 3;

    // Level 0, one channel, type 2 (differential), empty texts and list.
    explicit QEL_RMANIncrementalBackupMessage(const QEL_CString& tag);
    QEL_RMANIncrementalBackupMessage(const QEL_RMANIncrementalBackupMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_RMANIncrementalBackupMessage& operator=(const QEL_RMANIncrementalBackupMessage& other);
    ~QEL_RMANIncrementalBackupMessage() override;

    QEL_RMANIncrementalBackupMessage* clone() const override { return new QEL_RMANIncrementalBackupMessage(*this); }
    QEL_CString toString() const override;
    // The type is written from version 2 on, the backup options in version 3;
    // an older stream leaves them at 2 and empty.
    void writeObject(QEL_Serialization& serialization) const override;
    // Every server entry must be present (VQM9203E) and a server info
    // (VQM9206E).
    void readObject(QEL_Serialization& serialization) override;

    static QEL_RMANIncrementalBackupMessage& asRMANIncrementalBackupMessage(QEL_Serializable& object);
    static const QEL_RMANIncrementalBackupMessage& asRMANIncrementalBackupMessage(const QEL_Serializable& object);
    static QEL_OnlyPointer<QEL_RMANIncrementalBackupMessage> toRMANIncrementalBackupMessage(
        QEL_OnlyPointer<QEL_Serializable>& owned);

    const QEL_CString& getTag() const { return mTag; }
    int32_t getLevel() const { return mLevel; }
    void setLevel(int32_t level) { mLevel = level; }
    int32_t getChannels() const { return mChannels; }
    void setChannels(int32_t channels) { mChannels = channels; }
    // A QEL_TrevleProfile::IncrementalType: 1 cumulative, 2 differential.
    int32_t getIncrementalType() const { return mIncrementalType; }
    void setIncrementalType(int32_t type) { mIncrementalType = type; }
    const QEL_CString& getProfilePath() const { return mProfilePath; }
    void setProfilePath(const QEL_CString& path) { mProfilePath = path; }
    // A text file naming one data file a line.
    const QEL_CString& getDatafileListPath() const { return mDatafileListPath; }
    void setDatafileListPath(const QEL_CString& path) { mDatafileListPath = path; }
    const QEL_CString& getCatalogUser() const { return mCatalogUser; }
    void setCatalogUser(const QEL_CString& user) { mCatalogUser = user; }
    const QEL_CString& getCatalogPassword() const { return mCatalogPassword; }
    void setCatalogPassword(const QEL_CString& password) { mCatalogPassword = password; }
    const QEL_CString& getCatalogConnectString() const { return mCatalogConnectString; }
    void setCatalogConnectString(const QEL_CString& connect) { mCatalogConnectString = connect; }
    // Placed directly behind "backup " in the RMAN command.
    const QEL_CString& getBackupOptions() const { return mBackupOptions; }
    void setBackupOptions(const QEL_CString& options) { mBackupOptions = options; }

    // Appends a copy unless an equal server info (same server, node, label,
    // password and options) is held already.
    void addServer(const QEL_ServerInfo& server);
    const QEL_List<QEL_ServerInfo>& getServers() const { return mServers; }
    QEL_List<QEL_ServerInfo>& getServers() { return mServers; }

private:
    QEL_CString mTag;
    int32_t mLevel;
    int32_t mChannels;
    int32_t mIncrementalType;
    QEL_CString mProfilePath;
    QEL_CString mDatafileListPath;
    QEL_CString mCatalogUser;
    QEL_CString mCatalogPassword;
    QEL_CString mCatalogConnectString;
    QEL_List<QEL_ServerInfo> mServers;
    QEL_CString mBackupOptions;
};

// The data mover's answer: 0 when the RMAN run and its recording succeeded,
// 2 otherwise.
class QEL_RMANIncrementalBackupMessage::Response
    : public QEL_SerializableClass<QEL_RMANIncrementalBackupMessage::Response> {
public:
    static constexpr const char16_t* kClassName = u"QEL_RMANIncrementalBackupMessage::Response";
    static constexpr int32_t kClassVersion = 2;

    explicit Response(int32_t returnCode);
    Response(const Response& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Response& operator=(const Response& other);
    ~Response() override;

    Response* clone() const override { return new Response(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static Response& asRMANIncrementalBackupMessageResponse(QEL_Serializable& object);
    static const Response& asRMANIncrementalBackupMessageResponse(const QEL_Serializable& object);
    static QEL_OnlyPointer<Response> toRMANIncrementalBackupMessageResponse(QEL_OnlyPointer<QEL_Serializable>& owned);

    int32_t getReturnCode() const { return mReturnCode; }

private:
    int32_t mReturnCode;
};
