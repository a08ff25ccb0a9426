#pragma once

#include <cstdint>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-serializablecollection.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/base/qel-serializableclass.h"

// One backup stream that the daemon hands a data mover: the files to store,
// one server entry per copy and the planner's values for the stream. Unlike
// most messages it can be assigned.
//
// Threading: one thread at a time builds, writes or reads a message; the
// numbering of server entries is process-wide and thread-safe.
class QEL_BackupMessage : public QEL_SerializableClass<QEL_BackupMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_BackupMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_BackupMessage();
    QEL_BackupMessage(const QEL_BackupMessage& other);
    QEL_BackupMessage& operator=(const QEL_BackupMessage& other);
    ~QEL_BackupMessage() override;

    QEL_BackupMessage* clone() const override { return new QEL_BackupMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    // The flag of the second front-end mode reads as set only for the value 1.
    void readObject(QEL_Serialization& serialization) override;

    static QEL_BackupMessage& asBackupMessage(QEL_Serializable& object) { return castFrom(object); }

    void addDataKey(const QEL_DataKey& dataKey);
    // Gives the entry the next process-wide server number, then appends a
    // copy; the caller's entry keeps the number too.
    void addServer(QEL_ServerInfo& serverInfo);
    void removeDataKey(const QEL_DataKey& dataKey);
    void removeServer(const QEL_ServerInfo& serverInfo);
    // The next server number, advancing the process-wide counter.
    static uint32_t nextServerNumber();

    const QEL_SerializableCollection<QEL_DataKey>& getDataKeys() const { return mDataKeys; }
    const QEL_SerializableCollection<QEL_ServerInfo>& getServers() const { return mServers; }
    uint32_t getVersionsToKeep() const { return mVersionsToKeep; }
    void setVersionsToKeep(uint32_t value) { mVersionsToKeep = value; }
    int32_t getCompression() const { return mCompression; }
    void setCompression(int32_t value) { mCompression = value; }
    bool getHanaFlag() const { return mHanaFlag; }
    void setHanaFlag(bool value) { mHanaFlag = value; }
    int32_t getIdx() const { return mIdx; }
    void setIdx(int32_t value) { mIdx = value; }
    int32_t getCopyNumber() const { return mCopyNumber; }
    void setCopyNumber(int32_t value) { mCopyNumber = value; }
    int64_t getSizeValue() const { return mSizeValue; }
    void setSizeValue(int64_t value) { mSizeValue = value; }

private:
    QEL_SerializableCollection<QEL_DataKey> mDataKeys;
    QEL_SerializableCollection<QEL_ServerInfo> mServers;
    uint32_t mVersionsToKeep;
    int32_t mCompression;
    bool mHanaFlag;
    int32_t mIdx;         // returned in the numbered backup replies
    int32_t mCopyNumber;  // copy number of the stream's first copy
    int64_t mSizeValue;
};
