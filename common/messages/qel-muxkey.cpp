/*
 * Builds, copies, serializes and takes apart the text key of a stored object. The main constructor
 * checks the lengths and formats the text once; after that the readers search the text for its
 * last separators on each call, and no parsed value is cached. Any change to the format strings
 * therefore has to be matched in the readers' offsets. The server info is kept beside the text and
 * is not derived from it. The restore info is owned by the key, so copying a key clones it.
 */
#include "common/messages/qel-muxkey.h"

#include <cstdio>
#include <string>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-addressparser.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"

namespace {

// Where the server part of a key text begins: behind the backup id and "_".
constexpr size_t kServerStart = QEL_MuxKey::kBidLength + 1;

// The caller passes its own line, so the exception points at the reader that failed. Being
// noreturn, it lets getSequenceNumber end in this call without returning a value.
[[noreturn]] void raiseBadKeyText(const char* text, int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, text));
}

// The decimal number at a position, read up to the first non-digit; no
// digits give 0. Digits beyond the 32-bit range are not numbers a key holds,
// so the value saturates instead of wrapping.
int32_t decimalAt(const QEL_CString& text, size_t position)
{
    // A position at or behind the end of the text skips the loop and gives 0. Leading zeros do no
    // harm: "00042" gives 42.
    int64_t value = 0;
    for (size_t i = position; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so the value never exceeds ten times INT32_MAX plus 9 before
        // the cut, which 64 bits hold easily.
        if (value > INT32_MAX) {
            return INT32_MAX;
        }
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// The text "*" has no separators, so the readers of server, copy and numbers raise VQM9211E on a
// default key.
QEL_MuxKey::QEL_MuxKey() : mFullBackupDescription(u"*") {}

QEL_MuxKey::QEL_MuxKey(const QEL_WString& bid, const QEL_CString& description, const QEL_ServerInfo& serverInfo,
                       bool isCopy, int32_t copyIndex, int32_t sequenceNumber)
    : mServerInfo(serverInfo)
{
    // The length must be exact because getBid and kServerStart cut the text at fixed positions
    // instead of looking for the "_".
    if (bid.length() != kBidLength) {
        throw QEL_IllegalParameterException(bid, QEL_WString("must be 16 chars"), __FILE__, __LINE__);
    }
    if (description.length() > kMaxDescriptionLength) {
        throw QEL_IllegalParameterException(description, QEL_CString("not more than 66 chars"), __FILE__, __LINE__);
    }
    // The description is at most 66 bytes and the numbers at most 11
    // characters each, so the block fits.
    char block[128];
    // With description "DB", server number 7, copy index 0 and sequence number 42, a copy gives
    // "#DB:5007 1.COPY 00042" and an original "#DB:0007 00042".
    if (isCopy) {
        std::snprintf(block, sizeof block, "#%s:%d%03u %1d.COPY %05d", description.data(), 5,
                      serverInfo.getServerNumber(), copyIndex + 1, sequenceNumber);
    } else {
        std::snprintf(block, sizeof block, "#%s:%d%03u %05d", description.data(), 0, serverInfo.getServerNumber(),
                      sequenceNumber);
    }
    const QEL_WString serverName = serverInfo.getServerName();
    // Only the key text gets the shortened name; mServerInfo keeps the full one. For a name with
    // "@", getServerName and the server info's own name therefore differ.
    const QEL_WString serverPart =
        serverName.indexOf(u'@') >= 0 ? QEL_WString(QEL_AddressParser(serverName.toAscii()).getService()) : serverName;
    mFullBackupDescription = bid;
    mFullBackupDescription.append(u"_").append(serverPart).append(u"@");
    mFullBackupDescription.append(serverInfo.getServerLabel()).append(QEL_WString(block));
}

QEL_MuxKey::QEL_MuxKey(const QEL_WString& keyText, const QEL_ServerInfo& serverInfo)
    : mFullBackupDescription(keyText),
      mServerInfo(serverInfo)
{}

// The restore info is cloned because each key owns its own; copying the bare pointer would give
// one object two owners.
QEL_MuxKey::QEL_MuxKey(const QEL_MuxKey& other)
    : QEL_SerializableClass(other),
      mFullBackupDescription(other.mFullBackupDescription),
      mServerInfo(other.mServerInfo),
      mRestoreInfo(other.hasRestoreInfo() ? other.mRestoreInfo->clone() : nullptr)
{}

QEL_MuxKey& QEL_MuxKey::operator=(const QEL_MuxKey& other)
{
    if (&other != this) {
        mFullBackupDescription = other.mFullBackupDescription;
        mServerInfo = other.mServerInfo;
        mRestoreInfo = other.hasRestoreInfo() ? other.mRestoreInfo->clone() : nullptr;
    }
    return *this;
}

QEL_MuxKey::~QEL_MuxKey() = default;

// Must use the same fields as equals. A field added to the hash alone would give equal keys
// different hashes, and a hash map would miss them.
uint32_t QEL_MuxKey::hashCode() const
{
    return mFullBackupDescription.hash() + mServerInfo.hashCode();
}

bool QEL_MuxKey::equals(const QEL_Serializable& other) const
{
    const QEL_MuxKey& key = asMuxKey(other);
    return mFullBackupDescription == key.mFullBackupDescription && mServerInfo.equals(key.mServerInfo);
}

QEL_CString QEL_MuxKey::toString() const
{
    return QEL_printableText(*this);
}

// The order of the fields is the wire format and must match readObject. The restore info pointer
// may be null here, which the reading side accepts through QEL_readOptional, while the server info
// has to be present.
void QEL_MuxKey::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mFullBackupDescription);
    serialization.writeObject(&mServerInfo);
    serialization.writeObject(mRestoreInfo.get());
}

// Fields are replaced as they are read, so an exception partway leaves the earlier ones already
// changed.
void QEL_MuxKey::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mFullBackupDescription = serialization.readString();
    mServerInfo = *QEL_readRequired<QEL_ServerInfo>(serialization, __FILE__, __LINE__);
    mRestoreInfo = QEL_readOptional<QEL_RestoreInfo>(serialization, __FILE__, __LINE__);
}

QEL_WString QEL_MuxKey::getBid() const
{
    return mFullBackupDescription.subString(0, kBidLength);
}

QEL_WString QEL_MuxKey::getBackupIdPrefix() const
{
    return mFullBackupDescription.subString(0, 6);
}

QEL_WString QEL_MuxKey::getServerName() const
{
    const int32_t at = mFullBackupDescription.lastIndexOf(u'@');
    // The constant is cast to signed so that a negative "not found" result compares as smaller.
    // Compared as unsigned it would become a huge number and pass the check.
    if (at < static_cast<int32_t>(kBidLength)) {
        raiseBadKeyText("No server name in BID found", __LINE__);
    }
    // An "@" at index 16 stands where the "_" belongs, and at - kServerStart would be -1. At index
    // 22 the name is the 5 characters from index 17.
    if (static_cast<size_t>(at) < kServerStart) {
        return QEL_WString();
    }
    return mFullBackupDescription.subString(kServerStart, at - kServerStart);
}

QEL_WString QEL_MuxKey::getServerLabel() const
{
    const int32_t at = mFullBackupDescription.lastIndexOf(u'@');
    if (at < static_cast<int32_t>(kBidLength)) {
        raiseBadKeyText("No server name in BID found", __LINE__);
    }
    const int32_t hash = mFullBackupDescription.lastIndexOf(u'#');
    if (hash < 0) {
        raiseBadKeyText("No Separator # found", __LINE__);
    }
    // The last "#" stands before the "@", so there is no label between them and the length below
    // would be negative.
    if (hash <= at) {
        return QEL_WString();
    }
    return mFullBackupDescription.subString(at + 1, hash - at - 1);
}

QEL_WString QEL_MuxKey::getServerPart() const
{
    const int32_t hash = mFullBackupDescription.lastIndexOf(u'#');
    if (hash < 0) {
        raiseBadKeyText("No Separator # found", __LINE__);
    }
    if (static_cast<size_t>(hash) < kServerStart) {
        return QEL_WString();
    }
    return mFullBackupDescription.subString(kServerStart, hash - kServerStart);
}

int32_t QEL_MuxKey::getSequenceNumber() const
{
    const QEL_CString text = mFullBackupDescription.toAscii();
    const int32_t colon = text.lastIndexOf(':');
    if (colon >= 0) {
        // Skips the colon and the copy digit behind it: in ":5007 1.COPY 00042" reading starts at
        // "007", stops at the blank and gives 7. Without the skip the result would be 5007.
        return decimalAt(text, colon + 2);
    }
    const int32_t hash = text.lastIndexOf('#');
    if (hash >= 0) {
        return decimalAt(text, hash + 4);
    }
    raiseBadKeyText("No Separator : found", __LINE__);
}

// In a key built here this is the zero-padded number at the end, so "#DB:5007 1.COPY 00042" gives
// 42, where getSequenceNumber gives 7.
int32_t QEL_MuxKey::getTrailingNumber() const
{
    const QEL_CString text = mFullBackupDescription.toAscii();
    const int32_t blank = text.lastIndexOf(' ');
    if (blank < 0) {
        raiseBadKeyText("Illegal BID fromat.", __LINE__);
    }
    return decimalAt(text, blank + 1);
}

int32_t QEL_MuxKey::getCopyNumber() const
{
    const QEL_CString text = mFullBackupDescription.toAscii();
    int32_t start = text.lastIndexOf(':');
    if (start < 0) {
        start = text.lastIndexOf('#');
    }
    if (start < 0) {
        raiseBadKeyText("No Separator : found", __LINE__);
    }
    // Searching from the separator on keeps blanks or a ".COPY" inside the description from being
    // taken for the copy part.
    const QEL_CString part = text.subString(start);
    if (!part.contains(".Copy", QEL_CString::ignoreCase)) {
        return 0;
    }
    const int32_t blank = part.indexOf(' ');
    if (blank < 0) {
        return 0;
    }
    // For ":5007 1.COPY 00042" the first blank is at index 5, the digit at 6, and the result is 1.
    // Extra blanks before the number are skipped.
    size_t position = blank;
    while (position < part.length() && part[position] == ' ') {
        ++position;
    }
    return decimalAt(part, position);
}

bool QEL_MuxKey::hasSameCopyNumber(const QEL_MuxKey& other) const
{
    return getCopyNumber() == other.getCopyNumber();
}

// A key without ".COPY" counts as 0 and so ranks below copy 1.
bool QEL_MuxKey::hasLowerCopyNumber(const QEL_MuxKey& other) const
{
    return getCopyNumber() < other.getCopyNumber();
}

QEL_WString QEL_MuxKey::getObjectName() const
{
    QEL_WString name = getBid();
    // Uses the number behind the colon, not the trailing one, and drops its padding: "007" adds
    // "_7" to the backup id.
    name.append(u"_").append(QEL_WString(std::to_string(getSequenceNumber()).c_str()));
    return name;
}

QEL_WString QEL_MuxKey::getObjectPathPrefix() const
{
    return QEL_WString(u"\\");
}

QEL_WString QEL_MuxKey::getObjectSpaceName() const
{
    return QEL_WString(u"FILE");
}

// The reference points into the object this key owns. It must not be used after setRestoreInfo, an
// assignment to the key or the key's end.
QEL_RestoreInfo& QEL_MuxKey::peekRestoreInfo() const
{
    if (!hasRestoreInfo()) {
        QEL_raiseNullObject(__FILE__, __LINE__);
    }
    return *mRestoreInfo;
}

void QEL_MuxKey::setRestoreInfo(QEL_RestoreInfo* pRestoreInfo)
{
    mRestoreInfo = pRestoreInfo;
}
