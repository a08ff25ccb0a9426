#pragma once

#include <cstdint>
#include <memory>

#include "library/base/qel-msgstring.h"
#include "library/communication/qel-message.h"
#include "library/thread/qel-mutex.h"

class QEL_PortalCommunicator;
class QEL_Serializable;

// The one answer to one request (type 51): an int result, an error with its
// kind, or a whole answer message (a serialisable object travels in a proxy
// message, type 52). Every request gets exactly one answer: a second raises
// QEL_IllegalStateException VQM9202E, and a channel destroyed unanswered
// sends VQM9302E with error kind 1.
//
// Wire: the message parts, then :uint{handle}:int{kind} and by kind
// :int{result} (0), :int{error kind}:text{text}:int{number} (1), or the
// answer message as a part (its type).
//
// Threading: may be answered from another thread than the one that received
// the request; mMutex makes check-and-send one step. Sending goes through the
// communicator, whose frame writer holds the portal's write lock.
class QEL_ReturnChannel : public QEL_Message {
public:
    static constexpr int32_t KIND_INT = 0;
    static constexpr int32_t KIND_ERROR = 1;

    QEL_ReturnChannel(uint32_t handle, const std::weak_ptr<QEL_PortalCommunicator>& communicator);
    // Sends VQM9302E (error kind 1) when unanswered; failures are dropped.
    ~QEL_ReturnChannel() override;
    QEL_ReturnChannel(const QEL_ReturnChannel&) = delete;
    QEL_ReturnChannel& operator=(const QEL_ReturnChannel&) = delete;

    using QEL_MessageBlock::write;
    void write() override;

    void sendInt(int32_t value);
    void sendError(const QEL_MsgString& message, int32_t errorKind);
    void sendError(const QEL_MsgString& message);
    // The object is written with the answer and stays the caller's.
    void sendSerializable(QEL_Serializable* object);
    // An answer that carries no object.
    void sendEmpty();
    // The answer's header type becomes the answer kind.
    void send(QEL_Message& answer);

    uint32_t getHandle() const { return mHandle; }
    bool isAnswered();

    // The answer being sent, for the communicator's filter, which reads it on
    // the answering thread while that thread holds mMutex: the kind (0 the
    // result, 1 an error, else the answer's type), result, error kind and the
    // answer message (null unless one is being sent).
    int32_t getKind() const { return mKind; }
    int32_t getResult() const { return mResult; }
    int32_t getErrorKind() const { return mErrorKind; }
    const QEL_Message* getAnswer() const { return mpAnswer; }

private:
    // Records nothing itself: the caller has set the answer under mMutex.
    void deliver();
    void checkUnanswered();

    std::weak_ptr<QEL_PortalCommunicator> mpCommunicator;
    uint32_t mHandle;
    int32_t mAnswered;  // guarded by mMutex
    int32_t mKind;      // guarded by mMutex
    int32_t mResult;
    QEL_MsgString mErrorMessage;
    int32_t mErrorKind;
    QEL_Message* mpAnswer;  // only while it is being sent; not owned
    QEL_Mutex mMutex;
};
