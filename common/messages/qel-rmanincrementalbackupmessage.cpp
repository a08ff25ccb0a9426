/*
 * Moves a request for an RMAN incremental backup, and the return code that answers it, to and from
 * a serialization. The constructor takes the tag and gives the other settings defaults for the
 * setters to overwrite; writeObject then sends them in an order that readObject repeats exactly.
 * Two fields depend on the stream's version, one of them in the middle of the body. The static
 * cast functions give a receiver the concrete type of an object held as a QEL_Serializable.
 */
#include "common/messages/qel-rmanincrementalbackupmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

// Type 2 also stands for a version 1 stream, which does not carry the type, so changing this
// default changes how such a request is understood.
QEL_RMANIncrementalBackupMessage::QEL_RMANIncrementalBackupMessage(const QEL_CString& tag)
    : mTag(tag),
      mLevel(0),
      mChannels(1),
      mIncrementalType(2)
{}

// The members are copied one by one, and clone relies on this: a text or list left out here would
// be empty in the copy, and a number would be left unset.
QEL_RMANIncrementalBackupMessage::QEL_RMANIncrementalBackupMessage(const QEL_RMANIncrementalBackupMessage& other)
    : QEL_SerializableClass(other),
      mTag(other.mTag),
      mLevel(other.mLevel),
      mChannels(other.mChannels),
      mIncrementalType(other.mIncrementalType),
      mProfilePath(other.mProfilePath),
      mDatafileListPath(other.mDatafileListPath),
      mCatalogUser(other.mCatalogUser),
      mCatalogPassword(other.mCatalogPassword),
      mCatalogConnectString(other.mCatalogConnectString),
      mServers(other.mServers),
      mBackupOptions(other.mBackupOptions)
{}

QEL_RMANIncrementalBackupMessage& QEL_RMANIncrementalBackupMessage::operator=(
    const QEL_RMANIncrementalBackupMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_RMANIncrementalBackupMessage::~QEL_RMANIncrementalBackupMessage() = default;

QEL_CString QEL_RMANIncrementalBackupMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_RMANIncrementalBackupMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    // The returned version, not kClassVersion, decides what follows: 1 leaves out type and
    // options, 2 leaves out the options, 3 writes both.
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeCString(mTag);
    serialization.writeInt(mLevel);
    serialization.writeInt(mChannels);
    if (version >= 2) {
        serialization.writeInt(mIncrementalType);
    }
    serialization.writeCString(mProfilePath);
    serialization.writeCString(mDatafileListPath);
    serialization.writeCString(mCatalogUser);
    // The secret calls work with wide text, so the narrow password is widened here and narrowed
    // again by toAscii in readObject.
    serialization.writeSecretString(QEL_WString(mCatalogPassword));
    serialization.writeCString(mCatalogConnectString);
    QEL_writeObjectList(serialization, mServers);
    if (version >= 3) {
        serialization.writeCString(mBackupOptions);
    }
}

void QEL_RMANIncrementalBackupMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mTag = serialization.readCString();
    mLevel = serialization.readInt();
    mChannels = serialization.readInt();
    // The type lies between the channels and the profile path, so this test must match the one in
    // writeObject; otherwise the integer would be taken for part of a text, or the reverse.
    if (version >= 2) {
        mIncrementalType = serialization.readInt();
    }
    mProfilePath = serialization.readCString();
    mDatafileListPath = serialization.readCString();
    mCatalogUser = serialization.readCString();
    mCatalogPassword = serialization.readSecretString().toAscii();
    mCatalogConnectString = serialization.readCString();
    QEL_readObjectList(serialization, mServers, __FILE__, __LINE__);
    // A stream below version 3 ends after the servers, and mBackupOptions keeps the value it had
    // before the call.
    if (version >= 3) {
        mBackupOptions = serialization.readCString();
    }
}

QEL_RMANIncrementalBackupMessage& QEL_RMANIncrementalBackupMessage::asRMANIncrementalBackupMessage(
    QEL_Serializable& object)
{
    return QEL_castTo<QEL_RMANIncrementalBackupMessage>(object, __FILE__, __LINE__);
}

const QEL_RMANIncrementalBackupMessage& QEL_RMANIncrementalBackupMessage::asRMANIncrementalBackupMessage(
    const QEL_Serializable& object)
{
    return QEL_castTo<QEL_RMANIncrementalBackupMessage>(object, __FILE__, __LINE__);
}

QEL_OnlyPointer<QEL_RMANIncrementalBackupMessage> QEL_RMANIncrementalBackupMessage::toRMANIncrementalBackupMessage(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return QEL_takeAs<QEL_RMANIncrementalBackupMessage>(owned, __FILE__, __LINE__);
}

void QEL_RMANIncrementalBackupMessage::addServer(const QEL_ServerInfo& server)
{
    // A negative index means that the server is absent. Index 0 is a find at the first place, so a
    // test for <= 0 would append that server again.
    if (mServers.indexOf(server) < 0) {
        mServers.append(server);
    }
}

// ---- QEL_RMANIncrementalBackupMessage::Response ------------------------------------

QEL_RMANIncrementalBackupMessage::Response::Response(int32_t returnCode) : mReturnCode(returnCode) {}

QEL_RMANIncrementalBackupMessage::Response::Response(const Response& other)
    : QEL_SerializableClass(other),
      mReturnCode(other.mReturnCode)
{}

QEL_RMANIncrementalBackupMessage::Response& QEL_RMANIncrementalBackupMessage::Response::operator=(const Response& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_RMANIncrementalBackupMessage::Response::~Response() = default;

void QEL_RMANIncrementalBackupMessage::Response::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    // The body is a single integer at whatever version, so the returned version is not looked at
    // here or in readObject.
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mReturnCode);
}

void QEL_RMANIncrementalBackupMessage::Response::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mReturnCode = serialization.readInt();
}

QEL_RMANIncrementalBackupMessage::Response&
QEL_RMANIncrementalBackupMessage::Response::asRMANIncrementalBackupMessageResponse(QEL_Serializable& object)
{
    return QEL_castTo<Response>(object, __FILE__, __LINE__);
}

const QEL_RMANIncrementalBackupMessage::Response&
QEL_RMANIncrementalBackupMessage::Response::asRMANIncrementalBackupMessageResponse(const QEL_Serializable& object)
{
    return QEL_castTo<Response>(object, __FILE__, __LINE__);
}

QEL_OnlyPointer<QEL_RMANIncrementalBackupMessage::Response>
QEL_RMANIncrementalBackupMessage::Response::toRMANIncrementalBackupMessageResponse(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return QEL_takeAs<Response>(owned, __FILE__, __LINE__);
}
