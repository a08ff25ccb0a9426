/*
 * Supplies the default way a queue runs a control message: the action calls the message's own
 * process, which does nothing unless a subclass overrides it.
 */
#include "common/pipeline/qel-controlmessage.h"

#include "library/base/qel-exception.h"

QEL_ControlMessage::Action::~Action() = default;

void QEL_ControlMessage::DefaultAction::execute(QEL_OnlyPointer<QEL_ControlMessage> pMessage, QEL_TaskQueue& queue)
{
    // No explicit delete is needed: the owning parameter goes out of scope on return and on an
    // exception alike.
    pMessage->process(queue);
}

QEL_ControlMessage::Action& QEL_ControlMessage::getDefaultAction()
{
    // The language serialises the first use across threads.
    static DefaultAction defaultAction;
    return defaultAction;
}

QEL_ControlMessage::QEL_ControlMessage(Action* pAction) : QEL_TaskMessage(CONTROL), mpAction(pAction) {}

QEL_ControlMessage& QEL_ControlMessage::operator=(const QEL_ControlMessage& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ControlMessage::~QEL_ControlMessage() = default;

void QEL_ControlMessage::process(QEL_TaskQueue& /*queue*/) {}
