/*
 * Writes and reads the Ordex init message as the library message followed by a class header of its
 * own, and builds the service key from path, suffix and function. Writing and reading must keep
 * the same order, or the reader meets the bytes of another part.
 */
#include "dravik/acceptor/qel-ordexinitmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_ORDEXInitMessage::QEL_ORDEXInitMessage() = default;

QEL_ORDEXInitMessage::QEL_ORDEXInitMessage(const QEL_ORDEXInitMessage& other) = default;

QEL_ORDEXInitMessage& QEL_ORDEXInitMessage::operator=(const QEL_ORDEXInitMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ORDEXInitMessage::~QEL_ORDEXInitMessage() = default;

void QEL_ORDEXInitMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_SormiInitMessage::writeObject(serialization);
    // The header carries no fields after it; a field added here would need its counterpart in
    // readObject.
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_ORDEXInitMessage::readObject(QEL_Serialization& serialization)
{
    QEL_SormiInitMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_WString QEL_ORDEXInitMessage::getApplicationType() const
{
    return QEL_WString(u"ordex");
}

QEL_OnlyPointer<QEL_ServiceKey> QEL_ORDEXInitMessage::getServiceKey() const
{
    QEL_WString path = getProfilePath();
    // A profile path "base" with the suffix "a1" gives the key path "base-a1".
    path += QEL_WString(u"-");
    path += getServiceSuffix();
    return QEL_OnlyPointer<QEL_ServiceKey>(new QEL_ServiceKey(path, getFunction()));
}
