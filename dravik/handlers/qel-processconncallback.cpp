/*
 * Passes the end of a run's connection on to its planner as a stop message with code 0, through a
 * counted reference.
 */
#include "dravik/handlers/qel-processconncallback.h"

#include "library/thread/qel-defaulttrace.h"

QEL_ProcessConnCallback::QEL_ProcessConnCallback(const QEL_CountedPointer<Para>& pcPlanner) : mpcPlanner(pcPlanner) {}

QEL_ProcessConnCallback::~QEL_ProcessConnCallback() = default;

void QEL_ProcessConnCallback::onShutdown()
{
    QEL_TRACE(DRAVIK_MIN, "connection ended: stopping the planner");
    mpcPlanner->send_stop_msg(0);
}
