/*
 * Reads the answer to a request and keeps it until the requester asks for the result. read takes
 * the handle and a kind, which decides what follows: 0 an int, 1 an error, anything else a nested
 * message set aside unread in mpAnswer. getSerializable parses that block on demand, and
 * throwError raises the stored error. setError puts the response into the error state without a
 * read.
 */
#include "library/communication/qel-responsemessage.h"

#include "library/base/qel-exception.h"
#include "library/communication/qel-responseexception.h"
#include "library/communication/qel-serializableproxymessage.h"

namespace {

const char16_t kClassName[] = u"QEL_ResponseMessage";

}  // namespace

QEL_ResponseMessage::QEL_ResponseMessage()
    : mHandle(0),
      mKind(0),
      mResult(0),
      mErrorMessage(-1, QEL_WString(), nullptr),
      mErrorKind(0)
{
    getHeader().setType(TYPE_RESPONSE);
}

QEL_ResponseMessage& QEL_ResponseMessage::operator=(const QEL_ResponseMessage& /*other*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_ResponseMessage::~QEL_ResponseMessage() = default;

void QEL_ResponseMessage::read()
{
    // The reads follow the order in QEL_ReturnChannel::write: base parts, handle, kind, payload.
    // Both sides must change together.
    QEL_Message::read();
    mHandle = getUInt();
    mKind = getInt();
    if (mKind == 0) {
        mResult = getInt();
    } else if (mKind == 1) {
        // The text comes before the number on the wire, but QEL_MsgString takes the number first.
        // The locals fix the order of the reads, which C++ leaves open between the arguments of
        // one call.
        mErrorKind = getInt();
        const QEL_WString text = getText();
        const int32_t number = getInt();
        mErrorMessage = QEL_MsgString(number, text, nullptr);
    } else {
        // Kept unread: getSerializable reads it when asked. The position then
        // stands inside the answer, and nothing behind it is read.
        mpAnswer = new QEL_MessageBlock(u"message");
        readPart(*mpAnswer);
        return;
    }
    // Pairs with the two end manipulators that close the message in QEL_ReturnChannel::write.
    step();
    step();
}

QEL_WString QEL_ResponseMessage::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_Serializable* QEL_ResponseMessage::clone() const
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

bool QEL_ResponseMessage::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_Serializable::isInstanceOf(className);
}

void QEL_ResponseMessage::writeObject(QEL_Serialization& /*serialization*/) const
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_ResponseMessage::readObject(QEL_Serialization& /*serialization*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_Serializable* QEL_ResponseMessage::getSerializable()
{
    if (mpAnswer.get() == nullptr) {
        return nullptr;
    }
    // From a copy, so that the answer reads the same at every call.
    QEL_MessageBlock answer(*mpAnswer);
    QEL_SerializableProxyMessage proxy;
    answer.readNested(proxy);
    // Null when the proxy carried no object, as after QEL_ReturnChannel::sendEmpty.
    return proxy.takeObject().release();
}

void QEL_ResponseMessage::throwError() const
{
    throw QEL_ResponseException(mErrorKind, mErrorMessage);
}

void QEL_ResponseMessage::setError(int32_t errorKind, const QEL_MsgString& message)
{
    // mResult and an mpAnswer from an earlier read stay as they are, so ask isError first.
    mKind = 1;
    mErrorKind = errorKind;
    mErrorMessage = QEL_MsgString(message.getNumber(), message.getText(), message.getContext());
}
