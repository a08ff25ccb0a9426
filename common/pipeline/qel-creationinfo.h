#pragma once

#include <cstdint>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoremessage.h"
#include "common/storage/vornobjectinfo.h"
#include "library/base/qel-wstring.h"

class QEL_SimpleSessionFactory;

// What a session is built from and what its tasks look up later, gathered
// from one backup or restore message: one line per data key with its stored
// object information, the mux count, compression and block size, and the mux
// keys of the copies (one per server on backup, one per location on restore).
//
// Construction checks that the lines belong together: every backup id has at
// least 16 characters and no "*" (nor has any file name), all lines share
// one backup id, and on restore all lines agree on block size, compression
// and mux count. A block of the session's size must be allocatable.
//
// Threading: not locked. Filled on the handler thread that builds the
// session (construction, then addServer); afterwards only read, by the
// session manager and the tasks of that session.
class QEL_CreationInfo {
public:
    static constexpr int32_t BACKUP = 0;
    static constexpr int32_t RESTORE = 1;

    // Each line's object information comes from the factory's
    // createObjectInfo; room for one mux key per server of the message.
    QEL_CreationInfo(const QEL_BackupMessage& message, uint32_t blockSize, QEL_SimpleSessionFactory& factory);
    // Each line's object information is the one an inquiry kept under the
    // line's data key and the message's first mux key; room for every mux key
    // of the message, which the session factory then adds.
    QEL_CreationInfo(const QEL_RestoreMessage& message, QEL_SimpleSessionFactory& factory);
    QEL_CreationInfo(const QEL_CreationInfo&) = delete;
    QEL_CreationInfo& operator=(const QEL_CreationInfo&) = delete;
    virtual ~QEL_CreationInfo();

    bool isRestore() const { return mMode == RESTORE; }
    uint64_t getLineCount() const { return mLines; }
    uint64_t getMux() const { return mMux; }
    uint32_t getCompression() const { return mCompression; }
    bool hasCompression() const { return mCompression != 0; }
    uint32_t getBlockSize() const { return mBlockSize; }
    // A line outside the lines raises QEL_IllegalAccessException VQM9201E.
    const QEL_DataKey& getDataKey(uint64_t line) const;
    VornObjectInfo& getObjectInfo(uint64_t line);
    const VornObjectInfo& getObjectInfo(uint64_t line) const;
    // Backup: the line itself; restore: the file number of its stored object.
    uint64_t getMuxIndex(uint64_t line) const;
    uint64_t getMuxKeyCount() const { return mMuxKeyCount; }
    // A copy; an index not below the count raises VQM9201E.
    QEL_MuxKey getMuxKey(uint64_t index) const;
    QEL_WString getBackupId() const { return mBackupId; }
    // The sum of the lines' file sizes.
    int64_t getTotalSize() const;
    // The first line or mux key equal to the key; QEL_IllegalParameterException
    // VQM9206E (the key's text, "valid key") when none is.
    uint64_t indexOfDataKey(const QEL_DataKey& key) const;
    uint64_t indexOfMuxKey(const QEL_MuxKey& key) const;
    // Appends a copy; beyond the room QEL_OverflowException VQM9207E.
    void addServer(const QEL_MuxKey& muxKey);

private:
    void checkLine(const QEL_DataKey& key) const;
    void checkAllocation(const QEL_DataKey& key) const;
    void checkLineIndex(uint64_t line, int32_t sourceLine) const;

    int32_t mMode;
    uint32_t mCompression;
    uint64_t mLines;
    uint64_t mMux;
    uint64_t mMuxKeyCount;
    uint64_t mMuxKeyCapacity;
    uint32_t mBlockSize;
    std::vector<VornObjectInfo> mObjectInfos;
    std::vector<QEL_DataKey> mDataKeys;
    std::vector<QEL_MuxKey> mpMuxKeys;
    QEL_WString mBackupId;
};
