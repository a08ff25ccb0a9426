/*
 * Gives a storage server entry its value semantics and its serialised form. As entries key hash
 * maps, whatever equals accepts as the same must also get the same hashCode. writeObject and
 * readObject handle the same fields in one fixed order, and toString is built on the written form.
 */
#include "common/messages/qel-serverinfo.h"

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"

QEL_ServerInfo::QEL_ServerInfo() : mServerNumber(0), mServerValue(0) {}

QEL_ServerInfo::QEL_ServerInfo(const QEL_ServerInfo& other) = default;

QEL_ServerInfo& QEL_ServerInfo::operator=(const QEL_ServerInfo& other) = default;

QEL_ServerInfo::~QEL_ServerInfo() = default;

// Session options stay out of the sum: entries differing only there share a hash and equals tells
// them apart. Addition ignores order, so node A with server B hashes like node B with server A.
uint32_t QEL_ServerInfo::hashCode() const
{
    return mServerLabel.hash() + mPassword.hash() + mNodeName.hash() + mServerName.hash();
}

// The two numbers are not compared, so entries numbered 1 and 2 are equal when all five texts
// match.
bool QEL_ServerInfo::equals(const QEL_Serializable& other) const
{
    const QEL_ServerInfo& info = asServerInfo(other);
    return mServerName == info.mServerName && mNodeName == info.mNodeName && mServerLabel == info.mServerLabel &&
           mPassword == info.mPassword && mSessionOptions == info.mSessionOptions;
}

QEL_CString QEL_ServerInfo::toString() const
{
    return QEL_printableText(*this);
}

void QEL_ServerInfo::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mServerName);
    serialization.writeString(mNodeName);
    // Must stay paired with readSecretString; writeString would put the password in clear into the
    // stream.
    serialization.writeSecretString(mPassword);
    serialization.writeString(mServerLabel);
    serialization.writeString(mSessionOptions);
    serialization.writeUInt(mServerNumber);
    serialization.writeUInt(mServerValue);
}

void QEL_ServerInfo::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mServerName = serialization.readString();
    mNodeName = serialization.readString();
    mPassword = serialization.readSecretString();
    mServerLabel = serialization.readString();
    mSessionOptions = serialization.readString();
    mServerNumber = serialization.readUInt();
    mServerValue = serialization.readUInt();
}
