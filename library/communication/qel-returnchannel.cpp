/*
 * Sends the answer to one request and refuses a second. Each send method ends up holding mMutex
 * while it checks that nothing was sent, stores the answer in the members and calls deliver, which
 * posts the channel itself through the communicator. write lays those members out in wire form. A
 * channel that dies unanswered sends an error from its destructor.
 */
#include "library/communication/qel-returnchannel.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

QEL_ReturnChannel::QEL_ReturnChannel(uint32_t handle, const std::weak_ptr<QEL_PortalCommunicator>& communicator)
    : mpCommunicator(communicator),
      mHandle(handle),
      mAnswered(0),
      mKind(KIND_INT),
      mResult(0),
      mErrorMessage(-1, QEL_WString(), nullptr),
      mErrorKind(0),
      mpAnswer(nullptr)
{
    getHeader().setType(TYPE_RESPONSE);
}

QEL_ReturnChannel::~QEL_ReturnChannel()
{
    // An exception that escapes a destructor ends the program, so a failed send stops here. One
    // such failure is VQM9203E from deliver, when the communicator is already gone.
    try {
        if (!isAnswered()) {
            sendError(QEL_MsgString(9302, "VQM9302E"), 1);
        }
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(COMM_MIN, exception.getMessage().toAscii().data() << " ignored.");
    } catch (...) {
        QEL_TRACE(COMM_MIN, "caught exception (...); ignored.");
    }
}

bool QEL_ReturnChannel::isAnswered()
{
    QEL_MutexLock lock(&mMutex);
    return mAnswered != 0;
}

void QEL_ReturnChannel::write()
{
    openSection();
    QEL_Message::write();
    putUInt(mHandle);
    putInt(mKind);
    if (mKind == KIND_INT) {
        putInt(mResult);
    } else if (mKind == KIND_ERROR) {
        // Goes out in the order QEL_ResponseMessage::read expects: kind, text, number. A text
        // a}:tend{}b leaves as a}:tend{ }b, and the reader does not take the space out again.
        putInt(mErrorKind);
        // A text item cannot hold its own end sequence. An error text may quote
        // outside input, and the request must get its answer all the same, so
        // the sequence is broken up rather than refused.
        putText(mErrorMessage.getText().replaceAll(QEL_WString(u"}:tend{}"), QEL_WString(u"}:tend{ }")));
        putInt(mErrorMessage.getNumber());
    } else {
        // send sets mpAnswer together with such a kind, and deliver clears it afterwards, so this
        // branch must run while deliver is posting.
        writePart(*mpAnswer);
    }
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void QEL_ReturnChannel::checkUnanswered()
{
    // The caller must hold mMutex until deliver is done, or two threads could both pass this test.
    if (mAnswered != 0) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
}

void QEL_ReturnChannel::deliver()
{
    // Set before the post, so a failed send counts as the answer too: another try raises VQM9202E,
    // and the destructor stays silent.
    mAnswered = 1;
    try {
        // The shared pointer keeps the communicator alive through the post and the failure report.
        const std::shared_ptr<QEL_PortalCommunicator> pcCommunicator = mpCommunicator.lock();
        if (!pcCommunicator) {
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        try {
            pcCommunicator->postMessage(*this);
        } catch (...) {
            QEL_StackTraceMark mark(QEL_CString("caught here"), __FILE__, __LINE__);
            try {
                pcCommunicator->onResponseFailure();
            } catch (...) {
                // The first failure is the one the answering code must see.
            }
            throw;
        }
    } catch (...) {
        // The answer belongs to the caller and may be a local, as in sendSerializable, so the
        // pointer must not outlive this call.
        mpAnswer = nullptr;
        throw;
    }
    mpAnswer = nullptr;
}

void QEL_ReturnChannel::sendInt(int32_t value)
{
    QEL_MutexLock lock(&mMutex);
    checkUnanswered();
    mKind = KIND_INT;
    mResult = value;
    deliver();
}

void QEL_ReturnChannel::sendError(const QEL_MsgString& message, int32_t errorKind)
{
    QEL_MutexLock lock(&mMutex);
    checkUnanswered();
    mKind = KIND_ERROR;
    mErrorMessage = QEL_MsgString(message.getNumber(), message.getText(), message.getContext());
    mErrorKind = errorKind;
    deliver();
}

void QEL_ReturnChannel::sendError(const QEL_MsgString& message)
{
    sendError(message, 0);
}

void QEL_ReturnChannel::send(QEL_Message& answer)
{
    QEL_MutexLock lock(&mMutex);
    checkUnanswered();
    // The type must be neither 0 nor 1, which write would take for an int or an error; a proxy
    // message gives 52.
    mKind = answer.getHeader().getType();
    mpAnswer = &answer;
    deliver();
}

void QEL_ReturnChannel::sendSerializable(QEL_Serializable* object)
{
    QEL_SerializableProxyMessage message(object);
    send(message);
}

void QEL_ReturnChannel::sendEmpty()
{
    // A proxy without an object still has kind 52, so the requester gets a null object and not an
    // int.
    QEL_SerializableProxyMessage message;
    send(message);
}
