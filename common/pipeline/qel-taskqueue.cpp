/*
 * Hands data messages to a consumer and runs the control messages queued between them on the
 * consumer's own thread. Both public getters share the loop in take, and its flag decides whether
 * an empty result is an error or the end of the data.
 */
#include "common/pipeline/qel-taskqueue.h"

#include "common/pipeline/qel-controlmessage.h"
#include "library/base/qel-illegalstateexception.h"

QEL_TaskQueue::QEL_TaskQueue() : QEL_MessageQueue<QEL_TaskMessage>(BOUND) {}

QEL_TaskQueue& QEL_TaskQueue::operator=(const QEL_TaskQueue& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_TaskQueue::~QEL_TaskQueue() noexcept(false) = default;

QEL_OnlyPointer<QEL_TaskMessage> QEL_TaskQueue::get()
{
    return take(true);
}

QEL_OnlyPointer<QEL_TaskMessage> QEL_TaskQueue::getOrEnd()
{
    return take(false);
}

QEL_OnlyPointer<QEL_TaskMessage> QEL_TaskQueue::take(bool raiseAtEnd)
{
    for (;;) {
        QEL_OnlyPointer<QEL_TaskMessage> pMessage = raiseAtEnd ? QEL_MessageQueue<QEL_TaskMessage>::get(0)
                                                               : QEL_MessageQueue<QEL_TaskMessage>::getOrEnd(0);
        // With raiseAtEnd set, the end of a closed queue has already raised inside get, so an
        // empty pointer here is an error.
        if (pMessage.get() == nullptr) {
            if (!raiseAtEnd) {
                return pMessage;
            }
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        switch (pMessage->getKind()) {
        case QEL_TaskMessage::DATA:
            return pMessage;
        case QEL_TaskMessage::CONTROL: {
            // Nothing checks this cast: a message of kind CONTROL must be a QEL_ControlMessage.
            // pControl takes the ownership, so the message is destroyed if its action is missing.
            QEL_OnlyPointer<QEL_ControlMessage> pControl(static_cast<QEL_ControlMessage*>(pMessage.release()));
            QEL_ControlMessage::Action* pAction = pControl->getAction();
            if (pAction == nullptr) {
                throw QEL_NullPointerException(
                    QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
            }
            pAction->execute(std::move(pControl), *this);
            // Leaves only the switch; the loop then takes the next message.
            break;
        }
        default:
            throw QEL_IllegalStateException(
                QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
    }
}
