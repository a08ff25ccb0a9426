#pragma once

#include <cstdint>

#include "common/pipeline/qel-messagequeue.h"
#include "library/base/qel-countedpointer.h"
#include "library/communication/qel-waits4data.h"
#include "library/thread/qel-service.h"
#include "platform/qel-platformsocket.h"

// Watches one listening socket for the server socket factory. Each run waits
// at most half a second for a pending connection; when one is there the agent
// posts the listening socket's handle into the factory's queue and ends, and
// the factory's start accepts the connection and starts the agent again. The
// agent owns the listening socket and closes it when it is destroyed.
//
// Shared through std::shared_ptr (its thread holds it while it runs).
//
// Threading: run and handleException run on the agent's own thread; the
// factory starts, stops and joins it from the listener's thread or the stop
// request's. The handle is fixed after construction; the queue guards itself.
class QEL_ListeningAgent : public QEL_Service {
public:
    using HandleQueue = QEL_MessageQueue<QEL_PlatformSocket::Handle>;

    QEL_ListeningAgent(QEL_PlatformSocket::Handle listeningSocket, const QEL_CountedPointer<HandleQueue>& pcQueue);
    ~QEL_ListeningAgent() override;
    QEL_ListeningAgent(const QEL_ListeningAgent&) = delete;
    QEL_ListeningAgent& operator=(const QEL_ListeningAgent&) = delete;

    // One wait; true to wait again, false once the socket was posted.
    bool run() override;
    // A put that found no room for its whole time limit is retried; any other
    // failure closes the queue with it as the reason, which the waiting start
    // meets, and ends the agent.
    bool handleException(QEL_Exception& exception) override;

    QEL_PlatformSocket::Handle getSocket() const { return mSocket; }

private:
    const QEL_PlatformSocket::Handle mSocket;
    QEL_Waits4Data mWaiter;  // owns the socket
    QEL_CountedPointer<HandleQueue> mpcQueue;
};
