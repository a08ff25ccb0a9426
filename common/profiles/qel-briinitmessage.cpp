/*
 * Sets up, copies and transfers the message for a backup-interface run, and decides from its
 * function, run and mode whether the backup is a full one. The message owns one optional attached
 * object, which is cloned both when the message is copied and when a caller asks for it, so
 * neither shares it with the original. Writing and reading handle the base class part first and
 * then the same fields in the same order, with the class version deciding whether the flag is
 * among them.
 */
#include "common/profiles/qel-briinitmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"

QEL_BriInitMessage::QEL_BriInitMessage() : mReservedFlag(true)
{
    setFunction(u"backup");
    setType(u"file");
}

QEL_BriInitMessage::QEL_BriInitMessage(const QEL_BriInitMessage& other)
    : QEL_SerializableClass(other),
      mReservedFlag(other.mReservedFlag),
      mpAttachedObject(other.mpAttachedObject.get() != nullptr ? other.mpAttachedObject->clone() : nullptr)
{}

QEL_BriInitMessage& QEL_BriInitMessage::operator=(const QEL_BriInitMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_BriInitMessage::~QEL_BriInitMessage() = default;

void QEL_BriInitMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_TrevleInitMessage::writeObject(serialization);
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // The version-2 flag stands in front of the object of version 1.
    if (version >= 2) {
        serialization.writeInt(mReservedFlag ? 1 : 0);
    }
    serialization.writeObject(mpAttachedObject.get());
}

void QEL_BriInitMessage::readObject(QEL_Serialization& serialization)
{
    QEL_TrevleInitMessage::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    if (version >= 2) {
        // A version 1 stream carries no flag, so the member then keeps its earlier value, which is
        // true in a newly constructed message.
        mReservedFlag = serialization.readInt() != 0;
    }
    mpAttachedObject = QEL_OnlyPointer<QEL_Serializable>(serialization.readObject());
}

QEL_WString QEL_BriInitMessage::getApplicationType() const
{
    return QEL_WString(u"oracle");
}

bool QEL_BriInitMessage::isFullModeBackup() const
{
    if (getClassName() != kClassName) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // This test stands before the one for the run, so function "restore" with an empty run gives
    // false instead of raising. Function "split" with a run set and mode "ALL" gives true, with
    // mode "PARTIAL" false.
    if (getFunction() != u"split" && getFunction() != u"backup") {
        return false;
    }
    if (getBiRun().isEmpty()) {
        throw QEL_IllegalStateException(QEL_MsgString(8383, "VQM8383E"));
    }
    return getBiMode() == u"ALL" || getBiMode() == u"FULL";
}

QEL_OnlyPointer<QEL_Serializable> QEL_BriInitMessage::getAttachedObject() const
{
    return QEL_OnlyPointer<QEL_Serializable>(mpAttachedObject.get() != nullptr ? mpAttachedObject->clone() : nullptr);
}
