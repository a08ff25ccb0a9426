/*
 * Listens on several addresses at once and hands out accepted connections one at a time. Each
 * listening socket has an agent that posts the socket's handle to a shared queue and ends; start()
 * takes a handle, accepts on it and notes the agent for a restart, which the next pass of the
 * waiting loop carries out. One state value, changed under mLock, orders start(), interrupt() and
 * close(): only READY can become ACCEPTING, and only ACCEPTING can be interrupted.
 */
#include "dravik/acceptor/qel-serversocketfactory.h"

#include "dravik/acceptor/qel-socketwouldblockexception.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-queueclosedexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-timeoutexception.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {

constexpr uint32_t kSetupMask = COMM_MIN | SYSCALL_MIN;
constexpr uint32_t kStartMask = COMM_MIN | DEADLOCK_MAX;
constexpr uint32_t kAcceptMask = COMM_MAX | SYSCALL_MIN;
constexpr int32_t kQueueWait = 500;

[[noreturn]] void raiseState(int32_t line, const char* text)
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, text));
}

std::string messageText(const QEL_Exception& exception)
{
    const QEL_CString text = exception.getMessage().toAscii();
    return std::string(text.data(), text.length());
}

}  // namespace

// Opens the sockets right away. If the resolvers give no entry at all, nothing is tried, the state
// stays CLOSED and start() raises VQM9211E.
QEL_ServerSocketFactory::QEL_ServerSocketFactory(const QEL_CString& port, int32_t ipVersion, const QEL_CString& host)
    : mState(CLOSED),
      mPort(port)
{
    QEL_TRACE(COMM_MIN, "Parameters: " << port.data() << ", " << ipVersion << ")");
    // Without a host only the loopback addresses are used. A version of 4 or 6 picks one of them,
    // any other value, such as 0, picks both.
    if (host.isEmpty()) {
        // IPv6 first, like every other address list here.
        if (ipVersion != 4) {
            mAddressResolvers.push_back(new QEL_InetAddress(QEL_InetAddress::PASSIVE, 6, port, QEL_CString("::1")));
        }
        if (ipVersion != 6) {
            mAddressResolvers.push_back(
                new QEL_InetAddress(QEL_InetAddress::PASSIVE, 4, port, QEL_CString("127.0.0.1")));
        }
    } else {
        mAddressResolvers.push_back(new QEL_InetAddress(QEL_InetAddress::PASSIVE, ipVersion, port, host));
    }
    // Created before the sockets are opened, because each agent is given the queue when it is
    // made.
    mpcQueue = new QEL_ListeningAgent::HandleQueue(QUEUE_LENGTH);
    // The total over both families is needed beforehand, so that the opening code can recognize
    // the last attempt. With one IPv6 and one IPv4 entry it is 2: a failure at attempt 1 is only
    // traced, and a failure at attempt 2 is raised if attempt 1 failed too.
    int32_t total = 0;
    for (const QEL_CountedPointer<QEL_InetAddress>& pcResolver : mAddressResolvers) {
        total += static_cast<int32_t>(pcResolver->getEntries().size());
    }
    int32_t attempts = 0;
    openListeningSockets(QEL_PlatformSocket::FAMILY_INET6, attempts, total);
    openListeningSockets(QEL_PlatformSocket::FAMILY_INET, attempts, total);
    QEL_MutexLock lock(&mLock);
    if (!mAgents.empty()) {
        setStateFromState(READY, CLOSED);
    }
}

QEL_ServerSocketFactory::~QEL_ServerSocketFactory()
{
    // No exception may leave a destructor, so every failure ends here. After a close that went
    // through, the agent map is empty and the loop below has nothing to do.
    try {
        close();
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(TRACE_ALL, messageText(exception) << "\n ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
    // Agents left by a failed close still own their sockets; stop them so
    // their threads let go of the queue.
    for (auto& entry : mAgents) {
        try {
            entry.second->stop();
            entry.second->join();
        } catch (...) {
        }
    }
}

// Tries each entry of one family; attempts runs on across the calls for both families. One address
// that cannot be opened does not stop the others.
void QEL_ServerSocketFactory::openListeningSockets(int32_t family, int32_t& attempts, int32_t total)
{
    for (const QEL_CountedPointer<QEL_InetAddress>& pcResolver : mAddressResolvers) {
        for (const QEL_PlatformSocket::AddressEntry& entry : pcResolver->getEntries()) {
            if (entry.family != family) {
                continue;
            }
            ++attempts;
            auto pAddress = std::make_unique<QEL_InetSocketAddr>(QEL_CString(), mPort, entry);
            QEL_PlatformSocket::Handle handle = QEL_PlatformSocket::INVALID_HANDLE;
            try {
                handle = createSocket(*pAddress);
                // The result is only traced, since a socket without this option can still be
                // bound.
                const int32_t reuse = QEL_PlatformSocket::setReuseAddress(handle, true);
                QEL_TRACE(kSetupMask, "setsockopt( " << handle << ", SO_REUSEADDR, 1 ): " << reuse);
                if (family == QEL_PlatformSocket::FAMILY_INET6) {
                    // An IPv6 wildcard socket that also took IPv4 traffic could occupy the port
                    // the IPv4 socket needs, so a failure here gives the entry up.
                    const int32_t only = QEL_PlatformSocket::setIpv6Only(handle, true);
                    QEL_TRACE(kSetupMask, "setsockopt( " << handle << ", IPV6_V6ONLY, 1 ): " << only);
                    if (only != 0) {
                        closeSocket(handle);
                        throw QEL_ErrnoException(only, __FILE__, __LINE__);
                    }
                }
                // Both calls close the handle themselves before they throw, which is why the
                // handler below does not close it.
                bindSocket(handle, *pAddress);
                listenSocket(handle);
                auto pcAgent = std::make_shared<QEL_ListeningAgent>(handle, mpcQueue);
                QEL_MutexLock lock(&mLock);
                // From here the agent owns the socket.
                pcAgent->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
                // The listening handle is the common key of agents, addresses and restart counts.
                mAgents[handle] = pcAgent;
                mAddresses[handle] = std::move(pAddress);
                mOpenOrder.push_back(handle);
            } catch (const QEL_Exception& exception) {
                QEL_TRACE(kSetupMask, "Unsuccessful socket setup. Error information: " << messageText(exception));
                bool none;
                {
                    // The lock of the try block is already released here, so the map is locked
                    // afresh for the look.
                    QEL_MutexLock lock(&mLock);
                    none = mAgents.empty();
                }
                if (none && attempts == total) {
                    exception.raise();
                }
            }
        }
    }
}

void QEL_ServerSocketFactory::bindSocket(QEL_PlatformSocket::Handle handle, const QEL_InetSocketAddr& address)
{
    const int32_t error = QEL_PlatformSocket::bind(handle, address.getAddress(), address.getLength());
    if (error == 0) {
        return;
    }
    QEL_TRACE(kSetupMask, "bind( " << handle << " ): " << error);
    closeSocket(handle);
    // The exception is built only for its system error text and is not thrown itself; the caller
    // gets VQM2004E with the port and that text.
    const QEL_CString text = QEL_ErrnoException(error, __FILE__, __LINE__).getMessage().toAscii();
    throw QEL_Exception(QEL_MsgString(2004, "VQM2004E", mPort.data(), text.data()));
}

void QEL_ServerSocketFactory::listenSocket(QEL_PlatformSocket::Handle handle)
{
    const int32_t backlog = QEL_PlatformSocket::BACKLOG_MAX;
    QEL_TRACE(kSetupMask, "listen( " << handle << ", " << backlog << " )");
    const int32_t error = QEL_PlatformSocket::listen(handle, backlog);
    if (error != 0) {
        closeSocket(handle);
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
}

QEL_CountedPointer<QEL_Socket> QEL_ServerSocketFactory::start()
{
    QEL_TRACE(kStartMask, "QEL_ServerSocketFactory::start()");
    const int32_t state = getState();
    if (state == READY) {
        for (;;) {
            // Test and change happen under one lock, so of two threads that both saw READY only
            // one gets on; the other raises VQM9202E.
            if (!setStateFromState(ACCEPTING, READY)) {
                QEL_TRACE(kStartMask, "QEL_ServerSocketFactory::start(): already started");
                throw QEL_IllegalStateException(
                    QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
            }
            QEL_PlatformSocket::Handle handle = QEL_PlatformSocket::INVALID_HANDLE;
            bool received = false;
            // The state is looked at again after each timeout, which is how a waiting call notices
            // interrupt().
            while (getState() == ACCEPTING) {
                try {
                    restartListeningAgents();
                    QEL_OnlyPointer<QEL_PlatformSocket::Handle> pHandle = mpcQueue->get(kQueueWait);
                    handle = *pHandle;
                    received = true;
                    QEL_TRACE(COMM_MIN, "Heureka, receiving socket = " << handle);
                    break;
                } catch (const QEL_TimeoutException&) {
                    // The next pass restarts what has posted meanwhile.
                } catch (const QEL_Exception& exception) {
                    QEL_TRACE(kStartMask, "Exception when checking message queue: " << messageText(exception));
                    // Both states lead back to READY, so an interrupt that coincides with the
                    // failure is used up and start() can be called again.
                    setStateFromState(READY, ACCEPTING | INTERRUPTED);
                    throw;
                }
            }
            if (!received) {
                // INTERRUPTED is reset so that the next start() can wait again. A factory closed
                // meanwhile stays CLOSED, as the mask does not match it.
                setStateFromState(READY, INTERRUPTED);
                throw QEL_InterruptedException(__FILE__, __LINE__);
            }
            // Does nothing if interrupt() came after the handle was received. A connection made
            // now is still returned, and the next start() raises the interruption instead.
            setStateFromState(READY, ACCEPTING);
            try {
                QEL_CountedPointer<QEL_Socket> pcSocket = makeConnection(handle);
                QEL_MutexLock lock(&mLock);
                // An entry in this map marks the agent as due for a restart; the 0 counts the
                // passes that found it still running.
                mRestartCounts[handle] = 0;
                return pcSocket;
            } catch (const QEL_SocketWouldBlockException&) {
                // The client was gone before the accept. That is no failure of the listener, so
                // the outer loop goes back to waiting.
                QEL_MutexLock lock(&mLock);
                mRestartCounts[handle] = 0;
            } catch (...) {
                // The agent posted and ended; it must watch its socket again.
                QEL_MutexLock lock(&mLock);
                mRestartCounts[handle] = 0;
                throw;
            }
        }
    }
    // An interruption left over from an earlier call is reported once and cleared.
    if (state == INTERRUPTED) {
        setStateFromState(READY, INTERRUPTED);
        throw QEL_InterruptedException(__FILE__, __LINE__);
    }
    raiseState(__LINE__, "trying to start a started or closed server socket factory");
}

void QEL_ServerSocketFactory::restartListeningAgents()
{
    QEL_TRACE(COMM_MAX, "QEL_ServerSocketFactory::restartListeningAgents()");
    QEL_MutexLock lock(&mLock);
    for (auto entry = mRestartCounts.begin(); entry != mRestartCounts.end();) {
        auto agent = mAgents.find(entry->first);
        // The agent no longer exists, so its mark is dropped instead of being tried forever.
        if (agent == mAgents.end()) {
            entry = mRestartCounts.erase(entry);
            continue;
        }
        if (agent->second->getState() == QEL_Service::STOPPED) {
            // The ended thread is joined first, so restarts leave no handle behind.
            agent->second->join();
            agent->second->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
            QEL_TRACE(COMM_MAX, "Listening agent for socket " << entry->first << " started");
            entry = mRestartCounts.erase(entry);
            continue;
        }
        QEL_TRACE(COMM_MIN,
                  "Listening agent for socket " << entry->first << " not started, retry count = " << entry->second);
        // The count is tested before it is raised: with a limit of 3 an agent that has not ended
        // is let through on three passes and the fourth raises VQM9211E.
        if (entry->second >= MAX_RESTART_ATTEMPTS) {
            raiseState(__LINE__, "unsuccessfully trying to start a listening agent");
        }
        ++entry->second;
        ++entry;
    }
}

QEL_CountedPointer<QEL_Socket> QEL_ServerSocketFactory::makeConnection(QEL_PlatformSocket::Handle listeningSocket)
{
    QEL_TRACE(kStartMask, "QEL_ServerSocketFactory::makeConnection(" << listeningSocket << ")");
    unsigned char address[QEL_PlatformSocket::MAX_ADDRESS_LENGTH] = {};
    uint32_t length = 0;
    QEL_PlatformSocket::Handle accepted = QEL_PlatformSocket::INVALID_HANDLE;
    QEL_TRACE(kAcceptMask, "accept( " << listeningSocket << ", ... )");
    const int32_t error = QEL_PlatformSocket::acceptPending(listeningSocket, &accepted, address, &length);
    QEL_TRACE(kAcceptMask, "accept( " << listeningSocket << ", ... ): " << (error == 0 ? accepted : -1));
    // Told apart from other errors by its own exception type, which start() catches to go on
    // waiting.
    if (error == QEL_PlatformSocket::WOULD_BLOCK) {
        throw QEL_SocketWouldBlockException(__FILE__, __LINE__);
    }
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
    QEL_InetSocketAddr* pPeer = nullptr;
    // No socket object holds the accepted handle yet, so it must be closed here if the peer
    // address cannot be built.
    try {
        pPeer = new QEL_InetSocketAddr(address, length);
    } catch (...) {
        QEL_PlatformSocket::close(accepted);
        throw;
    }
    // The counted pointer holds the connection before its mode is set, so a throw from
    // setSocketMode unwinds through it.
    QEL_CountedPointer<QEL_Socket> pcSocket(new QEL_Socket(accepted, pPeer));
    setSocketMode(accepted);
    return pcSocket;
}

// Returns false and changes nothing unless a start() is waiting.
bool QEL_ServerSocketFactory::interrupt()
{
    return setStateFromState(INTERRUPTED, ACCEPTING);
}

void QEL_ServerSocketFactory::closeSocket(QEL_PlatformSocket::Handle handle)
{
    QEL_MutexLock lock(&mLock);
    const int32_t error = QEL_PlatformSocket::close(handle);
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
}

void QEL_ServerSocketFactory::close()
{
    // Turns a waiting start() into INTERRUPTED first, so that the branch below accepts the state.
    interrupt();
    QEL_MutexLock lock(&mLock);
    if ((mState & (READY | INTERRUPTED)) != 0) {
        // All agents are told to stop before the first one is joined, so they can end side by side
        // and not one after another.
        for (auto& entry : mAgents) {
            try {
                entry.second->stop();
            } catch (const QEL_Exception& exception) {
                QEL_TRACE(TRACE_ALL, messageText(exception) << "\n ignored.");
            } catch (...) {
                QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
            }
        }
        mpcQueue->close(QEL_OnlyPointer<QEL_Exception>());
        for (auto entry = mAgents.begin(); entry != mAgents.end();) {
            try {
                entry->second->join();
            } catch (const QEL_Exception& exception) {
                QEL_TRACE(TRACE_ALL, messageText(exception) << "\n ignored.");
            } catch (...) {
                QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
            }
            // The agent is dropped even if its join failed; erase gives the next position, which
            // keeps the loop valid.
            entry = mAgents.erase(entry);
        }
        // Restart marks go with their agents. The addresses stay, so getListeningAddresses still
        // answers after the close.
        mRestartCounts.clear();
        setState(CLOSED);
        return;
    }
    // Reached when another start() got in between the interrupt and the lock. A factory already
    // CLOSED passes both tests, so a second close does nothing.
    if (mState == ACCEPTING) {
        raiseState(__LINE__, "closing a server socket factory that is not yet stopped");
    }
}

int32_t QEL_ServerSocketFactory::getState()
{
    QEL_MutexLock lock(&mLock);
    QEL_TRACE(COMM_MAX, "mState=" << mState);
    return mState;
}

void QEL_ServerSocketFactory::setState(int32_t state)
{
    QEL_MutexLock lock(&mLock);
    QEL_TRACE(COMM_MAX, "QEL_ServerSocketFactory::setState(" << state << ")");
    mState = state;
}

bool QEL_ServerSocketFactory::setStateFromState(int32_t newState, int32_t fromMask)
{
    QEL_MutexLock lock(&mLock);
    bool changed = false;
    // The equality test also matches a state whose value is 0, which the bit test alone would
    // miss.
    if (fromMask == mState || (fromMask & mState) != 0) {
        // setState takes mLock again on the same thread, so the mutex has to be recursive.
        setState(newState);
        changed = true;
    }
    QEL_TRACE(COMM_MIN, "mState=" << mState);
    return changed;
}

std::vector<QEL_InetSocketAddr> QEL_ServerSocketFactory::getListeningAddresses()
{
    QEL_MutexLock lock(&mLock);
    std::vector<QEL_InetSocketAddr> addresses;
    // Follows the order of opening, IPv6 before IPv4, and copies each address, so the caller needs
    // no lock to use the result.
    for (QEL_PlatformSocket::Handle handle : mOpenOrder) {
        auto found = mAddresses.find(handle);
        if (found != mAddresses.end()) {
            addresses.push_back(*found->second);
        }
    }
    return addresses;
}
