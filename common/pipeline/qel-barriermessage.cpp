/*
 * Passes or waits at a barrier through one handle, which the constructor gets from the caller's
 * barrier and the message then owns; processing a message is the same as calling pass() and leaves
 * the queue untouched.
 */
#include "common/pipeline/qel-barriermessage.h"

#include "library/base/qel-exception.h"

QEL_BarrierMessage::QEL_BarrierMessage(QEL_Barrier& barrier)
    : QEL_ControlMessage(&getDefaultAction()),
      mpBarrier(barrier.createParty(true).release())
{}

QEL_BarrierMessage& QEL_BarrierMessage::operator=(const QEL_BarrierMessage& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_BarrierMessage::~QEL_BarrierMessage() = default;

void QEL_BarrierMessage::process(QEL_TaskQueue& /*queue*/)
{
    pass();
}

void QEL_BarrierMessage::pass()
{
    mpBarrier->passAndDetach();
}

void QEL_BarrierMessage::wait()
{
    mpBarrier->wait();
}
