/*
 * Answers for a planned session by asking the planner's server entry and management class on each
 * call, keeping just the index and the state itself. The state is read and written under its
 * mutex, and a write also marks the object changed so that a later notification reaches its
 * observers.
 */
#include "dravik/processadmin/qel-zarnsession.h"

#include "dravik/planner/brevikserver.h"
#include "dravik/planner/mgmtclass.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

QEL_ZarnSession::QEL_ZarnSession(Brevikserver& server, MgmtClass& mgmtClass, int32_t index)
    : mpServer(&server),
      mpMgmtClass(&mgmtClass),
      mIndex(index)
{}

QEL_ZarnSession::~QEL_ZarnSession() noexcept(false) = default;

int32_t QEL_ZarnSession::getState() const
{
    QEL_MutexLock lock(&mStateLock);
    return mState;
}

void QEL_ZarnSession::setState(int32_t state)
{
    QEL_MutexLock lock(&mStateLock);
    mState = state;
    setChanged();
}

QEL_WString QEL_ZarnSession::getServerName() const
{
    return mpServer->getBREVIKServername();
}

QEL_WString QEL_ZarnSession::getNodeName() const
{
    return mpServer->getNodeName();
}

QEL_WString QEL_ZarnSession::getPassword() const
{
    return mpServer->getPassword();
}

QEL_WString QEL_ZarnSession::getManagementClass() const
{
    return mpMgmtClass->getName();
}

QEL_CString QEL_ZarnSession::getOptions() const
{
    const QEL_CString options = optionsFor(mpServer->getAsNode());
    QEL_TRACE(DRAVIK_MIN, "opts.data() = " << options.data());
    return options;
}

QEL_CString QEL_ZarnSession::optionsFor(const QEL_CString& asNode)
{
    // Without a proxy node there is no option at all rather than one lacking its value; node N1
    // gives " -asnode=N1", its leading blank separating it from options before it.
    if (asNode.isEmpty()) {
        return QEL_CString();
    }
    QEL_CString options(" -asnode=");
    options += asNode;
    return options;
}
