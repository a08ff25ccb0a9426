#pragma once

#include <cstdint>

#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-set.h"
#include "library/base/qel-wstring.h"

// The daemon's instruction to a data mover to delete old backup versions and
// to write version stubs: how many full versions to keep and, in the server
// part, where stubs go and which servers to inquire. A set of names travels
// along; no receiver of this system reads it.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_VersionDeleteMessage : public QEL_SerializableClass<QEL_VersionDeleteMessage> {
public:
    class ZarnInfo;

    static constexpr const char16_t* kClassName = u"QEL_VersionDeleteMessage";
    static constexpr int32_t kClassVersion = 3;

    // Takes the server part (may be null); keeps 0 versions, no names.
    explicit QEL_VersionDeleteMessage(ZarnInfo* pZarnInfo = nullptr);
    QEL_VersionDeleteMessage(const QEL_VersionDeleteMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_VersionDeleteMessage& operator=(const QEL_VersionDeleteMessage& other);
    ~QEL_VersionDeleteMessage() override;

    QEL_VersionDeleteMessage* clone() const override { return new QEL_VersionDeleteMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_VersionDeleteMessage& asVersionDeleteMessage(QEL_Serializable& object) { return castFrom(object); }
    // Hands an owned object over as a version-delete message; an empty holder
    // gives an empty one, another class raises VQM9206E.
    static QEL_OnlyPointer<QEL_VersionDeleteMessage> toVersionDeleteMessage(QEL_OnlyPointer<QEL_Serializable>& owned);

    // The server part; QEL_NullPointerException VQM9203E when there is none.
    ZarnInfo& getZarnInfo() const;
    bool hasZarnInfo() const { return mZarnInfo.get() != nullptr; }
    int32_t getVersionsToKeep() const { return mVersionsToKeep; }
    void setVersionsToKeep(int32_t versionsToKeep) { mVersionsToKeep = versionsToKeep; }
    QEL_Set<QEL_CString>& getNames() { return mNames; }
    const QEL_Set<QEL_CString>& getNames() const { return mNames; }

private:
    QEL_OnlyPointer<ZarnInfo> mZarnInfo;
    int32_t mVersionsToKeep;
    QEL_Set<QEL_CString> mNames;
};

// The server part of a version delete: the backup-id prefix of the operation,
// the backup id of the run, the servers (with their management classes) that
// receive a version stub and the servers that are inquired.
class QEL_VersionDeleteMessage::ZarnInfo : public QEL_SerializableClass<QEL_VersionDeleteMessage::ZarnInfo> {
public:
    static constexpr const char16_t* kClassName = u"QEL_VersionDeleteMessage::ZarnInfo";
    static constexpr int32_t kClassVersion = 1;

    ZarnInfo();
    ZarnInfo(const ZarnInfo& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    ZarnInfo& operator=(const ZarnInfo& other);
    ~ZarnInfo() override;

    ZarnInfo* clone() const override { return new ZarnInfo(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static ZarnInfo& asVersionDeleteMessageZarnInfo(QEL_Serializable& object);

    void setBackupIdPrefix(const QEL_WString& prefix) { mBackupIdPrefix = prefix; }
    QEL_WString getBackupIdPrefix() const { return mBackupIdPrefix; }
    void setBackupId(const QEL_WString& backupId) { mBackupId = backupId; }
    QEL_WString getBackupId() const { return mBackupId; }
    // Appends unless an equal entry is held.
    void addStubServer(const QEL_ServerInfo& serverInfo);
    void addInquireServer(const QEL_ServerInfo& serverInfo) { mInquireServers.append(serverInfo); }
    const QEL_List<QEL_ServerInfo>& getStubServers() const { return mStubServers; }
    const QEL_List<QEL_ServerInfo>& getInquireServers() const { return mInquireServers; }

    // The name of the stub that records this run on one server: prefix, "_",
    // backup id, "_", server name, "@", server label. A prefix holding "_" or
    // "*" raises QEL_IllegalStateException VQM9202E.
    QEL_CString getStubName(const QEL_CString& prefix, const QEL_ServerInfo& serverInfo) const;
    // The pattern of the stubs of every run of the backup-id prefix: prefix,
    // "_", backup-id prefix, "*"; offset is where a run's backup id starts in
    // a found stub name. The same prefix check as getStubName.
    QEL_CString getStubPattern(const QEL_CString& prefix, int32_t& offset) const;

private:
    QEL_WString mBackupIdPrefix;
    QEL_WString mBackupId;
    QEL_List<QEL_ServerInfo> mStubServers;
    QEL_List<QEL_ServerInfo> mInquireServers;
};
