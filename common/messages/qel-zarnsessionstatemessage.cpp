/*
 * Moves a session's name, state and id through a QEL_Serialization stream. writeObject and
 * readObject use the same order after the base part and the class header, and must change
 * together. The values are not checked here: constructor and readObject take a state or an id as
 * it comes.
 */
#include "common/messages/qel-zarnsessionstatemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_ZarnSessionStateMessage::QEL_ZarnSessionStateMessage() : mName(u"undef"), mState(0), mSessionId(0) {}

QEL_ZarnSessionStateMessage::QEL_ZarnSessionStateMessage(const QEL_WString& name, uint32_t sessionId, int32_t state)
    : mName(name),
      mState(state),
      mSessionId(sessionId)
{}

QEL_ZarnSessionStateMessage::QEL_ZarnSessionStateMessage(const QEL_ZarnSessionStateMessage& other) = default;

QEL_ZarnSessionStateMessage& QEL_ZarnSessionStateMessage::operator=(const QEL_ZarnSessionStateMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ZarnSessionStateMessage::~QEL_ZarnSessionStateMessage() = default;

QEL_CString QEL_ZarnSessionStateMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_ZarnSessionStateMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mName);
    // The stream order is name, state, session id, while the constructor takes the session id
    // before the state.
    serialization.writeInt(mState);
    serialization.writeULong(mSessionId);
}

// Members are replaced one at a time, so an exception partway leaves a mix of old and new values.
void QEL_ZarnSessionStateMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mName = serialization.readString();
    mState = serialization.readInt();
    mSessionId = serialization.readULong();
}
