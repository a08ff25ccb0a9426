/*
 * Builds, copies and serialises the answer of a service. Built from a request, it clones the
 * service key and records the request's class name; the key and the attachment are owned by the
 * response. The attachment is cloned on the way in and on the way out, so no caller ever shares it
 * with the message.
 */
#include "common/messages/qel-serviceresponsemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// The base constructor takes ownership of the pointer it gets, so it needs a clone; the request's
// own pointer would end up with two owners.
QEL_ServiceKey* copyKeyOf(const QEL_ServiceMessage& request)
{
    return request.getServiceKey() != nullptr ? request.getServiceKey()->clone() : nullptr;
}

}  // namespace

QEL_ServiceResponseMessage::QEL_ServiceResponseMessage(const QEL_ServiceMessage& request, int32_t result)
    : QEL_SerializableClass(copyKeyOf(request)),
      mResult(result),
      mText(request.getClassName())
{}

QEL_ServiceResponseMessage::QEL_ServiceResponseMessage(QEL_ServiceKey* pServiceKey, const QEL_WString& text,
                                                       int32_t result)
    : QEL_SerializableClass(pServiceKey),
      mResult(result),
      mText(text)
{}

QEL_ServiceResponseMessage::QEL_ServiceResponseMessage(int32_t result) : mResult(result) {}

// The base copy clones the service key; the attachment is cloned here through its virtual clone,
// as its concrete class is unknown.
QEL_ServiceResponseMessage::QEL_ServiceResponseMessage(const QEL_ServiceResponseMessage& other)
    : QEL_SerializableClass(other),
      mResult(other.mResult),
      mText(other.mText),
      mAttachment(other.mAttachment.get() != nullptr ? other.mAttachment->clone() : nullptr)
{}

QEL_ServiceResponseMessage& QEL_ServiceResponseMessage::operator=(const QEL_ServiceResponseMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ServiceResponseMessage::~QEL_ServiceResponseMessage() = default;

void QEL_ServiceResponseMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mResult);
    serialization.writeString(mText);
    serialization.writeObject(mAttachment.get());
}

void QEL_ServiceResponseMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ServiceMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mResult = serialization.readInt();
    mText = serialization.readString();
    // Unlike the service key, the attachment is read without naming an expected class, so the
    // receiver has to check the type before using it.
    mAttachment = serialization.readObject();
}

// Each call makes a new clone, so calling it twice gives two objects to delete, and changes to a
// clone do not reach the message.
QEL_Serializable* QEL_ServiceResponseMessage::getAttachment() const
{
    if (mAttachment.get() == nullptr) {
        QEL_TRACE(APPLICATION_MIN, "no attachement provided");
        return nullptr;
    }
    return mAttachment->clone();
}

void QEL_ServiceResponseMessage::setAttachment(QEL_Serializable* pAttachment)
{
    // Takes ownership at once, so the given object is deleted on every way out, even if cloning
    // throws. It must therefore come from new and not be used by the caller afterwards.
    QEL_OnlyPointer<QEL_Serializable> given(pAttachment);
    // The clone is made before the assignment, so a failing clone leaves the old attachment in
    // place.
    mAttachment = given.get() != nullptr ? given->clone() : nullptr;
}
