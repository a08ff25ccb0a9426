#include "common/pipeline/qel-creationinfo.h"

#include <memory>
#include <new>
#include <string>

#include "common/pipeline/qel-simplesessionfactory.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-overflowexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

namespace {
constexpr uint32_t kTrace = 1024;
constexpr size_t kBackupIdLength = 16;

[[noreturn]] void mismatch(const QEL_DataKey& key, const char* what, uint64_t value, int32_t line)
{
    const std::string text = what + std::to_string(value);
    throw QEL_IllegalParameterException(key.toString(), QEL_CString(text.c_str()), __FILE__, line);
}
}  // namespace

QEL_CreationInfo::QEL_CreationInfo(const QEL_BackupMessage& message, uint32_t blockSize,
                                   QEL_SimpleSessionFactory& factory)
    : mMode(BACKUP),
      mCompression(static_cast<uint32_t>(message.getCompression())),
      mLines(0),
      mMux(0),
      mMuxKeyCount(0),
      mMuxKeyCapacity(0),
      mBlockSize(blockSize)
{
    QEL_TRACE(kTrace, "QEL_CreationInfo(const QEL_BackupMessage&, blockSize=" << blockSize << ")");
    const QEL_SerializableCollection<QEL_DataKey>& keys = message.getDataKeys();
    // On backup the mux count equals the number of lines, so three data keys give a mux of 3, and
    // getMuxIndex can return the line itself.
    mLines = mMux = static_cast<uint64_t>(keys.size());
    mDataKeys.resize(mLines);
    mObjectInfos.resize(mLines);
    for (uint64_t i = 0; i < mLines; ++i) {
        mDataKeys[i] = keys.get(static_cast<int32_t>(i));
        const QEL_DataKey& key = mDataKeys[i];
        mObjectInfos[i] =
            factory.createObjectInfo(key, static_cast<int32_t>(blockSize), static_cast<int32_t>(mCompression),
                                     static_cast<int32_t>(mLines), static_cast<int32_t>(i), message.getSizeValue());
        checkAllocation(key);
        checkLine(key);
        if (i == 0) {
            mBackupId = key.getBackupId();
        } else if (key.getBackupId() != mBackupId) {
            throw QEL_IllegalParameterException(key.toString(), mBackupId.toAscii(), __FILE__, __LINE__);
        }
    }
    // Resizing fills the table with default keys, which is why the number of keys really added is
    // counted apart in mMuxKeyCount.
    mMuxKeyCapacity = static_cast<uint64_t>(message.getServers().size());
    mpMuxKeys.resize(mMuxKeyCapacity);
}

QEL_CreationInfo::QEL_CreationInfo(const QEL_RestoreMessage& message, QEL_SimpleSessionFactory& factory)
    : mMode(RESTORE),
      mCompression(0),
      mLines(0),
      mMux(0),
      mMuxKeyCount(0),
      mMuxKeyCapacity(0),
      mBlockSize(0)
{
    QEL_TRACE(kTrace, "QEL_CreationInfo(const QEL_RestoreMessage&)");
    const QEL_List<QEL_DataKey> keys(message.getDataKeys());
    const QEL_List<QEL_MuxKey> muxKeys(message.getMuxKeys());
    mLines = static_cast<uint64_t>(keys.size());
    mDataKeys.resize(mLines);
    mObjectInfos.resize(mLines);
    for (uint64_t i = 0; i < mLines; ++i) {
        mDataKeys[i] = keys.get(static_cast<int32_t>(i));
        QEL_DataKey& key = mDataKeys[i];
        // Raises VQM9201E when the message names no stored object.
        const QEL_MuxKey& first = muxKeys.get(0);
        mObjectInfos[i] =
            factory.getObjectInfo(QEL_SimpleSessionFactory::ObjDescKey(key, first.getFullBackupDescription()));
        const VornObjectInfo& info = mObjectInfos[i];
        // The flag goes on the element of mDataKeys, so tasks see it when they ask getDataKey for
        // the line.
        if (info.mFileAttributes.devType == 'O' && info.mFileAttributes.devSubType == '|') {
            key.setRetriesForbidden(true);
        }
        checkLine(key);
        if (i == 0) {
            mBackupId = key.getBackupId();
            // Tested before the cast, because -1 would turn into 4294967295 and pass as a huge
            // block size.
            if (info.info.iBlockSizeDisk < 0) {
                const std::string text = "blockSize=" + std::to_string(info.info.iBlockSizeDisk);
                throw QEL_IllegalParameterException(key.toString(), QEL_CString(text.c_str()), __FILE__, __LINE__);
            }
            mBlockSize = static_cast<uint32_t>(info.info.iBlockSizeDisk);
            mCompression = static_cast<uint32_t>(info.info.iRlCompression);
            // Widening through a signed type extends the sign, so -1 becomes the largest 64-bit
            // value. The comparison for later lines uses the same casts, so equal stored counts
            // stay equal.
            mMux = static_cast<uint64_t>(static_cast<int64_t>(info.info.iNumMultiplex));
        } else {
            if (key.getBackupId() != mBackupId) {
                throw QEL_IllegalParameterException(key.toString(), mBackupId.toAscii(), __FILE__, __LINE__);
            }
            if (static_cast<uint32_t>(info.info.iBlockSizeDisk) != mBlockSize) {
                mismatch(key, "blockSize=", mBlockSize, __LINE__);
            }
            if (static_cast<uint32_t>(info.info.iRlCompression) != mCompression) {
                mismatch(key, "compression=", mCompression, __LINE__);
            }
            if (static_cast<uint64_t>(static_cast<int64_t>(info.info.iNumMultiplex)) != mMux) {
                mismatch(key, "mux=", mMux, __LINE__);
            }
        }
        checkAllocation(key);
    }
    mMuxKeyCapacity = static_cast<uint64_t>(muxKeys.size());
    mpMuxKeys.resize(mMuxKeyCapacity);
}

QEL_CreationInfo::~QEL_CreationInfo() = default;

void QEL_CreationInfo::checkLine(const QEL_DataKey& key) const
{
    const QEL_WString backupId = key.getBackupId();
    // An id of 15 characters is refused and one of 16 passes; longer ones are accepted too.
    if (backupId.length() < kBackupIdLength || backupId.contains(u"*") || key.getFileName().contains(u"*")) {
        throw QEL_IllegalParameterException(key.toString(), mBackupId.toAscii(), __FILE__, __LINE__);
    }
}

void QEL_CreationInfo::checkAllocation(const QEL_DataKey& key) const
{
    // A trial only: the buffer is released on return, so nothing is reserved and a later
    // allocation can still fail. The nothrow form returns null, which lets the error carry the
    // file name instead of surfacing as std::bad_alloc. A block size of 0 passes.
    std::unique_ptr<uint8_t[]> pBuffer(new (std::nothrow) uint8_t[mBlockSize]);
    if (!pBuffer) {
        throw QEL_OutOfMemoryException(QEL_MsgString(4005, "VQM4005E", key.getFileName().toAscii().data()));
    }
}

void QEL_CreationInfo::checkLineIndex(uint64_t line, int32_t sourceLine) const
{
    if (line >= mLines) {
        // Reports the line of the accessor that was called, not of this helper.
        raiseIllegalAccess(__FILE__, sourceLine);
    }
}

const QEL_DataKey& QEL_CreationInfo::getDataKey(uint64_t line) const
{
    checkLineIndex(line, __LINE__);
    return mDataKeys[line];
}

VornObjectInfo& QEL_CreationInfo::getObjectInfo(uint64_t line)
{
    checkLineIndex(line, __LINE__);
    return mObjectInfos[line];
}

const VornObjectInfo& QEL_CreationInfo::getObjectInfo(uint64_t line) const
{
    checkLineIndex(line, __LINE__);
    return mObjectInfos[line];
}

uint64_t QEL_CreationInfo::getMuxIndex(uint64_t line) const
{
    switch (mMode) {
    case BACKUP:
        return line;
    case RESTORE:
        return static_cast<uint64_t>(static_cast<int64_t>(getObjectInfo(line).info.iFileNum));
    default: {
        const std::string mode = std::to_string(mMode);
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), mode.c_str()));
    }
    }
}

QEL_MuxKey QEL_CreationInfo::getMuxKey(uint64_t index) const
{
    // Compared with the count, not the capacity, since the slots in between hold default keys that
    // no one added.
    if (index >= mMuxKeyCount) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return mpMuxKeys[index];
}

int64_t QEL_CreationInfo::getTotalSize() const
{
    int64_t total = 0;
    for (const VornObjectInfo& info : mObjectInfos) {
        total += info.mFileAttributes.fl_size;
    }
    return total;
}

uint64_t QEL_CreationInfo::indexOfDataKey(const QEL_DataKey& key) const
{
    // A linear search, so each call costs time in proportion to the lines; with duplicate keys the
    // lowest line wins.
    for (uint64_t i = 0; i < mLines; ++i) {
        if (mDataKeys[i] == key) {
            return i;
        }
    }
    throw QEL_IllegalParameterException(key.toString(), QEL_CString("valid key"), __FILE__, __LINE__);
}

uint64_t QEL_CreationInfo::indexOfMuxKey(const QEL_MuxKey& key) const
{
    // Stops at the keys added so far, so a default key in an unused slot can never match.
    for (uint64_t i = 0; i < mMuxKeyCount; ++i) {
        if (mpMuxKeys[i] == key) {
            return i;
        }
    }
    throw QEL_IllegalParameterException(key.toString(), QEL_CString("valid key"), __FILE__, __LINE__);
}

void QEL_CreationInfo::addServer(const QEL_MuxKey& muxKey)
{
    QEL_TRACE(kTrace, "QEL_CreationInfo::addServer()");
    // The table never grows here: with room for two keys, a third call throws and leaves table and
    // count unchanged.
    if (mMuxKeyCount >= mMuxKeyCapacity) {
        throw QEL_OverflowException(QEL_MsgString(9207, "VQM9207E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    mpMuxKeys[mMuxKeyCount] = muxKey;
    QEL_TRACE(kTrace, "mpMuxKeys[" << mMuxKeyCount << "]=" << muxKey.toString().data());
    // Raised last, so a copy that throws leaves its slot uncounted.
    ++mMuxKeyCount;
}
