/*
 * Holds the outcome of an open request as a status, a number and an optional attached object, and
 * turns a failed outcome into an exception when a result is asked for. The constructors each fill
 * one form of the answer, and writeObject and readObject move the three fields in the same order.
 * The result getters either hand out what is held or pass the stored status to raiseFailure, which
 * picks the message.
 */
#include "common/messages/qel-sormiopenresponsemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"

QEL_SormiOpenResponseMessage::QEL_SormiOpenResponseMessage(int32_t status) : mStatus(status), mResultNumber(0) {}

QEL_SormiOpenResponseMessage::QEL_SormiOpenResponseMessage(const QEL_Serializable& object)
    : mStatus(SUCCESS),
      mResultNumber(0),
      mpAttachment(object.clone())
{}

QEL_SormiOpenResponseMessage::QEL_SormiOpenResponseMessage(const QEL_Number& number)
    : mStatus(SUCCESS),
      mResultNumber(number.toUnsignedLong())
{}

// The holder of the source may be empty, so it is tested before clone is called through it; a
// response without attachment copies to one without.
QEL_SormiOpenResponseMessage::QEL_SormiOpenResponseMessage(const QEL_SormiOpenResponseMessage& other)
    : QEL_SerializableClass(other),
      mStatus(other.mStatus),
      mResultNumber(other.mResultNumber),
      mpAttachment(other.mpAttachment.get() != nullptr ? other.mpAttachment->clone() : nullptr)
{}

QEL_SormiOpenResponseMessage& QEL_SormiOpenResponseMessage::operator=(const QEL_SormiOpenResponseMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SormiOpenResponseMessage::~QEL_SormiOpenResponseMessage() = default;

QEL_CString QEL_SormiOpenResponseMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_SormiOpenResponseMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mStatus);
    serialization.writeULong(mResultNumber);
    // Without an attachment this passes null, so the single readObject call of the reader has its
    // counterpart in the stream whatever the status is.
    serialization.writeObject(mpAttachment.get());
}

void QEL_SormiOpenResponseMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // The status is taken as it arrives, with no range check here; getStatusName and raiseFailure
    // therefore handle values outside the enum themselves.
    mStatus = serialization.readInt();
    mResultNumber = serialization.readULong();
    mpAttachment = serialization.readObject();
}

const QEL_SormiOpenResponseMessage& QEL_SormiOpenResponseMessage::asSormiOpenResponseMessage(
    const QEL_Serializable& object)
{
    return QEL_castTo<QEL_SormiOpenResponseMessage>(object, __FILE__, __LINE__);
}

// The attachment decides, not the status, so a response built from a number, with status 0 and
// nothing attached, also ends in raiseFailure. That method does not return, which is why no return
// follows it.
QEL_Serializable& QEL_SormiOpenResponseMessage::getOpenResult() const
{
    if (mpAttachment.get() != nullptr) {
        return *mpAttachment;
    }
    raiseFailure(QEL_WString(), __FILE__, __LINE__);
}

QEL_Number QEL_SormiOpenResponseMessage::getResultNumber(const QEL_WString& text) const
{
    if (mStatus == SUCCESS) {
        return QEL_Number::makeUnsignedLong(mResultNumber);
    }
    raiseFailure(text, __FILE__, __LINE__);
}

QEL_WString QEL_SormiOpenResponseMessage::getStatusName(int32_t status)
{
    static const char16_t* const kNames[] = {u"SUCCESS",          u"DATAMOVER_ERROR",      u"NO_SESSIONS_AT_ALL",
                                             u"NO_IDLE_SESSIONS", u"MULTIPLE_FILES_FOUND", u"FILE_NOT_FOUND"};
    // The check guards the array index: 5 gives "FILE_NOT_FOUND", while 6 gives "status 6" and -1
    // gives "status -1". A new status needs its name at the matching position and a new upper
    // bound here.
    if (status >= SUCCESS && status <= FILE_NOT_FOUND) {
        return QEL_WString(kNames[status]);
    }
    return QEL_WString(u"status ") + QEL_System::toWString(status);
}

void QEL_SormiOpenResponseMessage::raiseFailure(const QEL_WString& text, const char* sourceFile, int32_t line) const
{
    // The messages of the statuses 1 to 5 are consecutive.
    static const char* const kIdentifiers[] = {"VQM7055E", "VQM7056E", "VQM7057E", "VQM7058E", "VQM7059E"};
    // Number and identifier must stay in step: status 3 gives 7054 + 3 = 7057 and index 2, which
    // is "VQM7057E".
    if (mStatus >= DATAMOVER_ERROR && mStatus <= FILE_NOT_FOUND) {
        // The local keeps the converted text alive while its data pointer is used to build the
        // message.
        const QEL_CString insert = text.toAscii();
        throw QEL_IllegalStateException(QEL_MsgString(7054 + mStatus, kIdentifiers[mStatus - 1], insert.data()));
    }
    // The text of the caller is not used in this branch; status 9 gives the condition "status 9 !=
    // SUCCESS", together with the caller's source name and line.
    const QEL_CString condition = (getStatusName(mStatus) + QEL_WString(u" != SUCCESS")).toAscii();
    throw QEL_IllegalStateException(
        QEL_MsgString(9211, "VQM9211E", QEL_sourceName(sourceFile), line, condition.data()));
}
