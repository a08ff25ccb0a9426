/*
 * Waits on the listening socket and reports a pending connection through the queue without
 * accepting it. run and handleException answer alike: true asks for another round, false ends the
 * agent.
 */
#include "dravik/acceptor/qel-listeningagent.h"

#include "library/base/qel-exception.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// How long a post may wait for room in a full queue.
constexpr int32_t kPostTimeLimit = 500000;

}  // namespace

QEL_ListeningAgent::QEL_ListeningAgent(QEL_PlatformSocket::Handle listeningSocket,
                                       const QEL_CountedPointer<HandleQueue>& pcQueue)
    : mSocket(listeningSocket),
      mpcQueue(pcQueue)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_ListeningAgent::QEL_ListeningAgent(" << listeningSocket << ",...)");
    mWaiter.setSocket(listeningSocket);
}

QEL_ListeningAgent::~QEL_ListeningAgent()
{
    QEL_TRACE(COMM_MIN, "QEL_ListeningAgent::~QEL_ListeningAgent() for socket " << mSocket);
}

bool QEL_ListeningAgent::run()
{
    QEL_TRACE(COMM_MAX, "QEL_ListeningAgent::run() for socket " << mSocket);
    if (!mWaiter.dataWaiting(QEL_Waits4Data::READ)) {
        return true;
    }
    QEL_TRACE(COMM_MIN, "We got a connection on socket " << mSocket);
    // Ending after one post keeps the same pending connection from being posted again before it is
    // accepted.
    mpcQueue->put(QEL_OnlyPointer<QEL_PlatformSocket::Handle>(new QEL_PlatformSocket::Handle(mSocket)), kPostTimeLimit);
    return false;
}

bool QEL_ListeningAgent::handleException(QEL_Exception& exception)
{
    QEL_TRACE(TRACE_ALL, exception.getMessage().toAscii().data());
    // Nothing is lost by going on: the connection was not accepted, so the next wait can find it
    // still pending and post again.
    if (exception.isInstanceOf(QEL_WString(u"QEL_TimeoutException"))) {
        QEL_TRACE(TRACE_ALL, "Ignore timeout exception.");
        return true;
    }
    QEL_TRACE(TRACE_ALL, "QEL_ListeningAgent::handleError(): " << exception.getMessage().toAscii().data());
    // The queue takes ownership of what it is given, so it gets a clone and not the caller's
    // exception.
    mpcQueue->close(QEL_OnlyPointer<QEL_Exception>(exception.clone()));
    return false;
}
