/*
 * Holds the file keys, server entries and numeric values of one backup stream and moves them
 * through a serialization stream. writeObject and readObject mirror each other step by step, the
 * two collections ahead of the single values, and have to be changed together. Server entries get
 * their number in addServer, from a counter that the messages of the process share.
 */
#include "common/messages/qel-backupmessage.h"

#include <atomic>

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"

namespace {

// Numbers of server entries, unique within the process and in call order.
std::atomic<uint32_t> serverCounter{0};

}  // namespace

QEL_BackupMessage::QEL_BackupMessage()
    : mVersionsToKeep(0),
      mCompression(0),
      mHanaFlag(false),
      mIdx(0),
      mCopyNumber(1),
      mSizeValue(0)
{}

QEL_BackupMessage::QEL_BackupMessage(const QEL_BackupMessage& other) = default;

// Copies field by field, so a new member must be added here by hand, while the defaulted copy
// constructor picks it up by itself.
QEL_BackupMessage& QEL_BackupMessage::operator=(const QEL_BackupMessage& other)
{
    if (&other != this) {
        mDataKeys = other.mDataKeys;
        mServers = other.mServers;
        mVersionsToKeep = other.mVersionsToKeep;
        mCompression = other.mCompression;
        mHanaFlag = other.mHanaFlag;
        mIdx = other.mIdx;
        mCopyNumber = other.mCopyNumber;
        mSizeValue = other.mSizeValue;
    }
    return *this;
}

QEL_BackupMessage::~QEL_BackupMessage() = default;

QEL_CString QEL_BackupMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_BackupMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    mDataKeys.writeTo(serialization);
    mServers.writeTo(serialization);
    serialization.writeUInt(mVersionsToKeep);
    serialization.writeInt(mCompression);
    serialization.writeInt(mHanaFlag ? 1 : 0);
    serialization.writeInt(mIdx);
    serialization.writeInt(mCopyNumber);
    serialization.writeRirevUde64(mSizeValue);
}

void QEL_BackupMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mDataKeys.readFrom(serialization);
    mServers.readFrom(serialization);
    mVersionsToKeep = serialization.readUInt();
    mCompression = serialization.readInt();
    // A received 2 gives false here, whereas QEL_ConfigMessage takes a nonzero int as true for its
    // flags.
    mHanaFlag = serialization.readInt() == 1;
    mIdx = serialization.readInt();
    mCopyNumber = serialization.readInt();
    mSizeValue = serialization.readRirevUde64();
}

void QEL_BackupMessage::addDataKey(const QEL_DataKey& dataKey)
{
    mDataKeys.append(dataKey);
}

void QEL_BackupMessage::addServer(QEL_ServerInfo& serverInfo)
{
    // Numbering comes before the append so that the stored entry carries the number.
    serverInfo.setServerNumber(nextServerNumber());
    mServers.append(serverInfo);
}

void QEL_BackupMessage::removeDataKey(const QEL_DataKey& dataKey)
{
    mDataKeys.remove(dataKey);
}

void QEL_BackupMessage::removeServer(const QEL_ServerInfo& serverInfo)
{
    mServers.remove(serverInfo);
}

uint32_t QEL_BackupMessage::nextServerNumber()
{
    // fetch_add returns the value before the increment, so the first entry gets 0 and the second
    // 1; after 4294967295 the unsigned counter starts again at 0.
    return serverCounter.fetch_add(1);
}
