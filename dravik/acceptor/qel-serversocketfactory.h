#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/pipeline/qel-messagequeue.h"
#include "dravik/acceptor/qel-listeningagent.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/communication/qel-inetaddress.h"
#include "library/communication/qel-inetsocketaddr.h"
#include "library/communication/qel-socket.h"
#include "library/communication/qel-winsocketfactory.h"
#include "library/thread/qel-mutex.h"
#include "platform/qel-platformsocket.h"

// The daemon's side of its TCP port: at construction it opens one listening
// socket per local address of the port (IPv6 addresses first, then IPv4) and
// starts a listening agent on each; start waits for an agent to post a
// pending connection, accepts it and hands it back as a QEL_Socket. A
// factory that has been closed stays closed: the listener makes a new one,
// which can bind the same port again because close has closed the old
// sockets.
//
// The addresses: the given host's, or with an empty host only the loopback
// addresses ::1 and 127.0.0.1, so that the daemon is not reachable from
// other hosts unless its settings name an address. IPv6 sockets are IPv6
// only, so the IPv4 socket of the same port binds as well; every listening
// socket reuses addresses, so a port whose old connections linger binds.
//
// States (bits): CLOSED 0, READY 1, ACCEPTING 2, INTERRUPTED 4.
//
// Shared through QEL_CountedPointer.
//
// Threading: the listener's thread calls start; the stop request's thread
// calls interrupt and close; each agent runs on its own thread. mLock
// (recursive) guards mState and the three maps and is held for the whole of
// close, so a start that looks at the state meanwhile waits for the close to
// finish; start does not hold it while it waits on the queue. The queue has
// its own lock; an agent hands start nothing but the listening handle.
class QEL_ServerSocketFactory : public QEL_WinSocketFactory {
public:
    static constexpr int32_t CLOSED = 0;
    static constexpr int32_t READY = 1;
    static constexpr int32_t ACCEPTING = 2;
    static constexpr int32_t INTERRUPTED = 4;
    // start gives up on an agent that has not stopped after this many passes.
    static constexpr int32_t MAX_RESTART_ATTEMPTS = 100;
    static constexpr uint32_t QUEUE_LENGTH = 50;

    // Listens when it returns. When no address could be opened the last
    // address's failure leaves the constructor (a bind failure as VQM2004E
    // with the port and the system's text).
    QEL_ServerSocketFactory(const QEL_CString& port, int32_t ipVersion, const QEL_CString& host);
    ~QEL_ServerSocketFactory() override;

    // The next accepted connection. QEL_InterruptedException or
    // QEL_QueueClosedException when interrupted or closed meanwhile,
    // QEL_IllegalStateException VQM9211E on a closed or already accepting
    // factory, VQM9202E when another start came first, and what the accept
    // raises (QEL_ErrnoException).
    virtual QEL_CountedPointer<QEL_Socket> start();
    // ACCEPTING to INTERRUPTED; true when a start was accepting.
    virtual bool interrupt();
    virtual void closeSocket(QEL_PlatformSocket::Handle handle);
    // Stops, joins and releases the agents, which closes the listening
    // sockets. VQM9211E when a new start is accepting at that moment.
    virtual void close();
    // Accepts one pending connection on the listening socket;
    // QEL_SocketWouldBlockException when there is none.
    virtual QEL_CountedPointer<QEL_Socket> makeConnection(QEL_PlatformSocket::Handle listeningSocket);
    void bindSocket(QEL_PlatformSocket::Handle handle, const QEL_InetSocketAddr& address);

    int32_t getState();
    void setState(int32_t state);
    // Under the lock: when fromMask equals the state or shares a bit with it,
    // the new state is set and the answer is true.
    bool setStateFromState(int32_t newState, int32_t fromMask);

    // The local addresses listened on, in the order they were opened.
    std::vector<QEL_InetSocketAddr> getListeningAddresses();

private:
    void openListeningSockets(int32_t family, int32_t& attempts, int32_t total);
    void listenSocket(QEL_PlatformSocket::Handle handle);
    void restartListeningAgents();

    QEL_Mutex mLock;
    int32_t mState;
    QEL_CString mPort;
    std::vector<QEL_CountedPointer<QEL_InetAddress>> mAddressResolvers;
    std::vector<QEL_PlatformSocket::Handle> mOpenOrder;                                    // under mLock
    std::map<QEL_PlatformSocket::Handle, std::unique_ptr<QEL_InetSocketAddr>> mAddresses;  // under mLock
    std::map<QEL_PlatformSocket::Handle, std::shared_ptr<QEL_ListeningAgent>> mAgents;     // under mLock
    std::map<QEL_PlatformSocket::Handle, int32_t> mRestartCounts;                          // under mLock
    QEL_CountedPointer<QEL_ListeningAgent::HandleQueue> mpcQueue;
};
