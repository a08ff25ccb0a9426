/*
 * Transports a version-delete order and builds the names by which version stubs are written and
 * found again. The message owns an optional server part, ZarnInfo, and its stream layout grows
 * with the class version, so writer and reader branch on the version their header call returns.
 * ZarnInfo collects the servers and both backup-id texts; getStubName and getStubPattern join them
 * under one naming scheme and must change together.
 */
#include "common/messages/qel-versiondeletemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/communication/qel-serialization.h"

namespace {

// "_" separates the parts of a stub name and "*" ends its pattern, so a
// prefix holding either could not be told apart from them.
void checkStubPrefix(const QEL_CString& prefix)
{
    // Position 0 counts as a hit too, so "_A" is refused just like "A_B", while "AB" passes.
    if (prefix.indexOf('_') >= 0 || prefix.indexOf('*') >= 0) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
}

}  // namespace

// The message becomes the owner of the pointer, so the caller must not delete it or give it to a
// second owner.
QEL_VersionDeleteMessage::QEL_VersionDeleteMessage(ZarnInfo* pZarnInfo) : mZarnInfo(pZarnInfo), mVersionsToKeep(0) {}

QEL_VersionDeleteMessage::QEL_VersionDeleteMessage(const QEL_VersionDeleteMessage& other)
    : QEL_SerializableClass(other),
      mVersionsToKeep(other.mVersionsToKeep),
      mNames(other.mNames)
{
    // Without a server part the holder stays empty. Otherwise the clone passes through a generic
    // holder, because QEL_takeAs moves ownership out of one; the copy then shares no server part
    // with the source.
    if (other.hasZarnInfo()) {
        QEL_OnlyPointer<QEL_Serializable> copy(other.mZarnInfo->clone());
        mZarnInfo = QEL_takeAs<ZarnInfo>(copy, __FILE__, __LINE__);
    }
}

QEL_VersionDeleteMessage& QEL_VersionDeleteMessage::operator=(const QEL_VersionDeleteMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_VersionDeleteMessage::~QEL_VersionDeleteMessage() = default;

QEL_CString QEL_VersionDeleteMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_VersionDeleteMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // Version 1 carries just the number of versions to keep, version 2 puts the server part in
    // front of it, and version 3 adds the names behind it. The server part may be null.
    if (version > 1) {
        serialization.writeObject(mZarnInfo.get());
    }
    serialization.writeInt(mVersionsToKeep);
    if (version > 2) {
        serialization.writeInt(mNames.size());
        QEL_UnsafeCollectionIterator<QEL_CString> iterator(mNames, true);
        while (iterator.next()) {
            serialization.writeCString(iterator.current());
        }
    }
}

void QEL_VersionDeleteMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // The tests mirror those of writeObject. Fields that the stream's version lacks are not reset:
    // at version 1 the server part and the names stay as they were before the read.
    if (version > 1) {
        mZarnInfo = QEL_readOptional<ZarnInfo>(serialization, __FILE__, __LINE__);
    }
    mVersionsToKeep = serialization.readInt();
    if (version > 2) {
        const int32_t count = serialization.readInt();
        // The set is emptied first so that names from before the read do not remain among the new
        // ones.
        mNames.clear();
        for (int32_t i = 0; i < count; ++i) {
            mNames.add(serialization.readCString());
        }
    }
}

QEL_OnlyPointer<QEL_VersionDeleteMessage> QEL_VersionDeleteMessage::toVersionDeleteMessage(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return QEL_takeAs<QEL_VersionDeleteMessage>(owned, __FILE__, __LINE__);
}

// The method is const but returns a modifiable reference, so changes made through it go into the
// server part this message owns.
QEL_VersionDeleteMessage::ZarnInfo& QEL_VersionDeleteMessage::getZarnInfo() const
{
    if (!hasZarnInfo()) {
        QEL_raiseNullObject(__FILE__, __LINE__);
    }
    return *mZarnInfo;
}

// --- ZarnInfo --------------------------------------------------------------------

QEL_VersionDeleteMessage::ZarnInfo::ZarnInfo() = default;

// Copies both texts and both lists; the copy constructor of the message relies on this through
// clone.
QEL_VersionDeleteMessage::ZarnInfo::ZarnInfo(const ZarnInfo& other) = default;

QEL_VersionDeleteMessage::ZarnInfo& QEL_VersionDeleteMessage::ZarnInfo::operator=(const ZarnInfo& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_VersionDeleteMessage::ZarnInfo::~ZarnInfo() = default;

QEL_CString QEL_VersionDeleteMessage::ZarnInfo::toString() const
{
    return QEL_printableText(*this);
}

void QEL_VersionDeleteMessage::ZarnInfo::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mBackupIdPrefix);
    serialization.writeString(mBackupId);
    // Both lists have the same element type, so a different order in readObject would exchange
    // stub and inquire servers without a class mismatch to reveal it.
    QEL_writeObjectList(serialization, mStubServers);
    QEL_writeObjectList(serialization, mInquireServers);
}

void QEL_VersionDeleteMessage::ZarnInfo::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mBackupIdPrefix = serialization.readString();
    mBackupId = serialization.readString();
    QEL_readObjectList(serialization, mStubServers, __FILE__, __LINE__);
    QEL_readObjectList(serialization, mInquireServers, __FILE__, __LINE__);
}

QEL_VersionDeleteMessage::ZarnInfo& QEL_VersionDeleteMessage::ZarnInfo::asVersionDeleteMessageZarnInfo(
    QEL_Serializable& object)
{
    return QEL_castTo<ZarnInfo>(object, __FILE__, __LINE__);
}

void QEL_VersionDeleteMessage::ZarnInfo::addStubServer(const QEL_ServerInfo& serverInfo)
{
    // The list is searched for an equal entry before appending, so the servers keep the order in
    // which they were first added. addInquireServer makes no such test.
    if (!mStubServers.contains(serverInfo)) {
        mStubServers.append(serverInfo);
    }
}

QEL_CString QEL_VersionDeleteMessage::ZarnInfo::getStubName(const QEL_CString& prefix,
                                                            const QEL_ServerInfo& serverInfo) const
{
    // The check runs before anything is built, since the first "_" of the name has to be the one
    // that ends the prefix.
    checkStubPrefix(prefix);
    QEL_CString name(prefix);
    // Prefix "STUB", backup id "ID1", server "srv" and label "mc" give "STUB_ID1_srv@mc".
    name.append('_').append(mBackupId.toAscii()).append('_');
    name.append(serverInfo.getServerName().toAscii()).append('@').append(serverInfo.getServerLabel().toAscii());
    return name;
}

QEL_CString QEL_VersionDeleteMessage::ZarnInfo::getStubPattern(const QEL_CString& prefix, int32_t& offset) const
{
    checkStubPrefix(prefix);
    QEL_CString pattern(prefix);
    // Prefix "STUB" and backup-id prefix "ID" give "STUB_ID*". This covers the name from
    // getStubName only if the backup id begins with the backup-id prefix.
    pattern.append('_').append(mBackupIdPrefix.toAscii()).append('*');
    // The 1 skips the "_": for "STUB" the offset is 5, counted from 0, which is the "I" in
    // "STUB_ID1_srv@mc". If the prefix check throws, offset is left unchanged.
    offset = static_cast<int32_t>(prefix.length()) + 1;
    return pattern;
}
