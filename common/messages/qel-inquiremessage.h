#pragma once

#include <cstdint>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-serializablecollection.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicemessage.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// Asks a data mover which stored objects exist on which servers for a set
// of files or backup ids (either may be "*" or end in "*"). Kind 3 is the
// inquiry of a version delete; other kinds are handed on to the per-server
// queries.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_InquireMessage : public QEL_SerializableClass<QEL_InquireMessage, QEL_ServiceMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_InquireMessage";
    static constexpr int32_t kClassVersion = 1;
    static constexpr int32_t kVersionDeleteInquiry = 3;

    // Empty lists, no service key.
    explicit QEL_InquireMessage(int32_t inquiryKind = 1, int32_t latestOnly = 0);
    QEL_InquireMessage(const QEL_InquireMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_InquireMessage& operator=(const QEL_InquireMessage& other);
    ~QEL_InquireMessage() override;

    QEL_InquireMessage* clone() const override { return new QEL_InquireMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_InquireMessage& asInquireMessage(QEL_Serializable& object) { return castFrom(object); }

    void addDataKey(const QEL_DataKey& dataKey) { mDataKeys.append(dataKey); }
    void addServer(const QEL_ServerInfo& serverInfo) { mServers.append(serverInfo); }
    // Removes the first entry with that server name and hands it to the
    // caller; null when none has it.
    QEL_ServerInfo* takeServer(const QEL_WString& serverName);
    bool hasLatestOnlyResultset() const { return mLatestOnly == 1; }
    const QEL_SerializableCollection<QEL_DataKey>& getDataKeys() const { return mDataKeys; }
    const QEL_SerializableCollection<QEL_ServerInfo>& getServers() const { return mServers; }
    int32_t getInquiryKind() const { return mInquiryKind; }

private:
    QEL_SerializableCollection<QEL_DataKey> mDataKeys;
    QEL_SerializableCollection<QEL_ServerInfo> mServers;
    int32_t mInquiryKind;
    int32_t mLatestOnly;
};
