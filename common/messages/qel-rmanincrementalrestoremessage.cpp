/*
 * Moves a request for an RMAN incremental restore, and its answer of one integer, to and from a
 * serialization. The request body has a single layout: texts, the secret password, the channels
 * and, last, two lists of narrow texts that share writeTexts and readTexts. Since the returned
 * version is not consulted, both sides must agree on each field and its place. A receiver gets at
 * the concrete type by reference, or by handing over its owning pointer.
 */
#include "common/messages/qel-rmanincrementalrestoremessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

namespace {

// A list of narrow texts: the count, then each text.
void writeTexts(QEL_Serialization& serialization, const QEL_List<QEL_CString>& list)
{
    // The count tells readTexts where this list stops, which it needs because a second list can
    // follow directly.
    serialization.writeInt(list.size());
    for (int32_t i = 0; i < list.size(); ++i) {
        serialization.writeCString(list.get(i));
    }
}

void readTexts(QEL_Serialization& serialization, QEL_List<QEL_CString>& list)
{
    const int32_t count = serialization.readInt();
    // Reading replaces the list and does not add to it. The count is read first, so if that read
    // throws, the old entries are still there.
    list.clear();
    for (int32_t i = 0; i < count; ++i) {
        // Order and duplicates are kept: a count of 3 with the texts a, b, a gives three entries
        // in that order.
        list.append(serialization.readCString());
    }
}

}  // namespace

// The channels start at 0 here, whereas the backup request starts at 1.
QEL_RMANIncrementalRestoreMessage::QEL_RMANIncrementalRestoreMessage(const QEL_CString& tag) : mTag(tag), mChannels(0)
{}

// A new member must be added to this list too, since one left out does not take the source's value
// in the copy.
QEL_RMANIncrementalRestoreMessage::QEL_RMANIncrementalRestoreMessage(const QEL_RMANIncrementalRestoreMessage& other)
    : QEL_SerializableClass(other),
      mTag(other.mTag),
      mCatalogUser(other.mCatalogUser),
      mCatalogPassword(other.mCatalogPassword),
      mCatalogConnectString(other.mCatalogConnectString),
      mChannels(other.mChannels),
      mProfilePath(other.mProfilePath),
      mDatafiles(other.mDatafiles),
      mRestoredNames(other.mRestoredNames)
{}

QEL_RMANIncrementalRestoreMessage& QEL_RMANIncrementalRestoreMessage::operator=(
    const QEL_RMANIncrementalRestoreMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_RMANIncrementalRestoreMessage::~QEL_RMANIncrementalRestoreMessage() = default;

QEL_CString QEL_RMANIncrementalRestoreMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_RMANIncrementalRestoreMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeCString(mTag);
    serialization.writeCString(mCatalogUser);
    // The password needs the secret call in both directions: readObject undoes this with
    // readSecretString and toAscii, so one side cannot change to plain text calls alone.
    serialization.writeSecretString(QEL_WString(mCatalogPassword));
    serialization.writeCString(mCatalogConnectString);
    serialization.writeInt(mChannels);
    serialization.writeCString(mProfilePath);
    // Both lists have the same form on the stream, so swapping these two calls on one side would
    // exchange data files and restored names without an error.
    writeTexts(serialization, mDatafiles);
    writeTexts(serialization, mRestoredNames);
}

void QEL_RMANIncrementalRestoreMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mTag = serialization.readCString();
    mCatalogUser = serialization.readCString();
    mCatalogPassword = serialization.readSecretString().toAscii();
    mCatalogConnectString = serialization.readCString();
    mChannels = serialization.readInt();
    mProfilePath = serialization.readCString();
    readTexts(serialization, mDatafiles);
    readTexts(serialization, mRestoredNames);
}

QEL_RMANIncrementalRestoreMessage& QEL_RMANIncrementalRestoreMessage::asRMANIncrementalRestoreMessage(
    QEL_Serializable& object)
{
    return QEL_castTo<QEL_RMANIncrementalRestoreMessage>(object, __FILE__, __LINE__);
}

const QEL_RMANIncrementalRestoreMessage& QEL_RMANIncrementalRestoreMessage::asRMANIncrementalRestoreMessage(
    const QEL_Serializable& object)
{
    return QEL_castTo<QEL_RMANIncrementalRestoreMessage>(object, __FILE__, __LINE__);
}

QEL_OnlyPointer<QEL_RMANIncrementalRestoreMessage> QEL_RMANIncrementalRestoreMessage::toRMANIncrementalRestoreMessage(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    // The caller's owning pointer is passed by reference and not copied, so that the helper can
    // take the object out of it.
    return QEL_takeAs<QEL_RMANIncrementalRestoreMessage>(owned, __FILE__, __LINE__);
}

// ---- QEL_RMANIncrementalRestoreMessage::Response ------------------------------------

QEL_RMANIncrementalRestoreMessage::Response::Response(int32_t returnCode) : mReturnCode(returnCode) {}

QEL_RMANIncrementalRestoreMessage::Response::Response(const Response& other)
    : QEL_SerializableClass(other),
      mReturnCode(other.mReturnCode)
{}

QEL_RMANIncrementalRestoreMessage::Response& QEL_RMANIncrementalRestoreMessage::Response::operator=(
    const Response& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_RMANIncrementalRestoreMessage::Response::~Response() = default;

void QEL_RMANIncrementalRestoreMessage::Response::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    // No version test follows, because the return code is the entire body.
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mReturnCode);
}

void QEL_RMANIncrementalRestoreMessage::Response::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mReturnCode = serialization.readInt();
}

QEL_RMANIncrementalRestoreMessage::Response&
QEL_RMANIncrementalRestoreMessage::Response::asRMANIncrementalRestoreMessageResponse(QEL_Serializable& object)
{
    return QEL_castTo<Response>(object, __FILE__, __LINE__);
}

const QEL_RMANIncrementalRestoreMessage::Response&
QEL_RMANIncrementalRestoreMessage::Response::asRMANIncrementalRestoreMessageResponse(const QEL_Serializable& object)
{
    return QEL_castTo<Response>(object, __FILE__, __LINE__);
}

QEL_OnlyPointer<QEL_RMANIncrementalRestoreMessage::Response>
QEL_RMANIncrementalRestoreMessage::Response::toRMANIncrementalRestoreMessageResponse(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    // A receiver that only wants to look at the return code can use the reference casts above and
    // keep its ownership.
    return QEL_takeAs<Response>(owned, __FILE__, __LINE__);
}
