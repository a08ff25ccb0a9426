/*
 * Adds one more layer to the Ordex init message: each class calls its parent first, so the stream
 * holds the library part, then the Ordex header, then this one. The service key is inherited
 * unchanged; the application type is what differs.
 */
#include "dravik/acceptor/qel-ordexlfminitmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_OrdexLfmInitMessage::QEL_OrdexLfmInitMessage() = default;

QEL_OrdexLfmInitMessage::QEL_OrdexLfmInitMessage(const QEL_OrdexLfmInitMessage& other) = default;

QEL_OrdexLfmInitMessage& QEL_OrdexLfmInitMessage::operator=(const QEL_OrdexLfmInitMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_OrdexLfmInitMessage::~QEL_OrdexLfmInitMessage() = default;

void QEL_OrdexLfmInitMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ORDEXInitMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_OrdexLfmInitMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ORDEXInitMessage::readObject(serialization);
    // Checked against the same name and version constants that writeObject uses, so changing
    // either affects both directions.
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_WString QEL_OrdexLfmInitMessage::getApplicationType() const
{
    return QEL_WString(u"ordexlfm");
}
