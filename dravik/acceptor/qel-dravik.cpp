/*
 * Accepts connections one after the other and hands each served peer to a process connection on a
 * thread of its own. The constructor opens the listen port; run then loops through start, admit,
 * registering the handlers and starting the connection, until stop sets the flag and closes the
 * socket factory. The handler factory and the test hook are process-wide: they sit in one holder
 * with its own mutex, apart from any listener, and a run reads them once before its loop.
 */
#include "dravik/acceptor/qel-dravik.h"

#include <iostream>

#include "dravik/acceptor/qel-serverexit.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "platform/korvane-toolrunner.h"

namespace {

struct FactoryHolder {
    QEL_Mutex mutex;
    QEL_Dravik::InitialHandlerFactory factory;  // under mutex
    void (*pWaitingHook)() = nullptr;           // under mutex
};

FactoryHolder& factoryHolder()
{
    static FactoryHolder* pHolder = new FactoryHolder();  // lives for the process
    return *pHolder;
}

// Answers a copy, so the factory is later called without the holder's mutex. A factory set while a
// run is under way takes effect with the next run.
QEL_Dravik::InitialHandlerFactory currentFactory()
{
    FactoryHolder& holder = factoryHolder();
    QEL_MutexLock lock(&holder.mutex);
    if (!holder.factory) {
        return &QEL_Dravik::makeStandInHandlers;
    }
    return holder.factory;
}

}  // namespace

QEL_Dravik::QEL_Dravik(const DravikOptions& options) : mOptions(options), mStop(false)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_Dravik::ctor()");
    // With no peer check in the options, one is made for the daemon's effective user id, so admit
    // can use the pointer without testing it.
    if (!mOptions.pcPeerCheck) {
        mOptions.pcPeerCheck = std::make_shared<const QEL_PeerCheck>(korvane::platform::effectiveUserId(), "");
    }
    try {
        mpcSocketFactory = new QEL_ServerSocketFactory(mOptions.listenPort, 0, mOptions.listenAddress);
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(0, "Exception: " << exception.getMessage().toAscii().data()
                                   << " (port: " << mOptions.listenPort.data() << ")");
        // The trace ends only after the failure has been written to it.
        stopTrace();
        throw QEL_ServerExit(10);
    }
}

QEL_Dravik::~QEL_Dravik() = default;

void QEL_Dravik::setInitialHandlerFactory(InitialHandlerFactory factory)
{
    FactoryHolder& holder = factoryHolder();
    QEL_MutexLock lock(&holder.mutex);
    holder.factory = std::move(factory);
}

QEL_Dravik::InitialHandlers QEL_Dravik::makeStandInHandlers(const std::shared_ptr<QEL_VornProcessConnection>&,
                                                            const std::shared_ptr<QEL_TlsLogWriter>&)
{
    // Neither argument is needed here. Each name gets a handler object of its own, because a
    // handler has a single owner.
    InitialHandlers handlers;
    for (const char16_t* name :
         {u"QEL_Version", u"QEL_InitMessage", u"QEL_StatusCheckMessage", u"QEL_TrevleInitMessage"}) {
        // The base handler answers every message with VQM9201E.
        handlers.push_back(
            InitialHandler{QEL_WString(name), QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_SerializableHandler())});
    }
    return handlers;
}

void QEL_Dravik::setWaitingHookForTests(void (*pHook)())
{
    FactoryHolder& holder = factoryHolder();
    QEL_MutexLock lock(&holder.mutex);
    holder.pWaitingHook = pHook;
}

bool QEL_Dravik::isStopped()
{
    QEL_MutexLock lock(&mMutex);
    return mStop;
}

bool QEL_Dravik::admit(QEL_Socket& socket, uint32_t& peerUid)
{
    // peerUid is written only for a served peer; after a refusal the caller's value stays, which
    // is 0 in run.
    const QEL_PeerCheck::Result result = mOptions.pcPeerCheck->check(socket);
    if (result.served) {
        peerUid = result.uid;
        QEL_TRACE(DRAVIK_MIN, "peer " << result.peer << " of user " << result.uid << " served");
        return true;
    }
    socket.close();
    // A user id can be reported only when one was found, so VQM2091W carries the peer alone.
    const QEL_MsgString warning = result.found ? QEL_MsgString(2090, "VQM2090W", result.peer.c_str(), result.uid)
                                               : QEL_MsgString(2091, "VQM2091W", result.peer.c_str());
    QEL_TRACE(DRAVIK_MIN, warning.toAscii().data());
    // The default log of the listener's thread has no writer of its own, so
    // the refusal is shown on standard output as well.
    std::cout << warning.toAscii().data() << std::endl;
    QEL_DefaultLog::warning(warning);
    return false;
}

void QEL_Dravik::run()
{
    QEL_TRACE(DRAVIK_MIN, "run()");
    // A stop that came before run ends it here, ahead of any wait on the closed socket factory.
    if (isStopped()) {
        return;
    }
    const InitialHandlerFactory factory = currentFactory();
    void (*pWaitingHook)() = nullptr;
    {
        // The hook is copied out under the mutex and called after the block, so a slow hook does
        // not keep other threads from the holder.
        FactoryHolder& holder = factoryHolder();
        QEL_MutexLock lock(&holder.mutex);
        pWaitingHook = holder.pWaitingHook;
    }
    if (pWaitingHook != nullptr) {
        pWaitingHook();
    }
    for (;;) {
        QEL_TRACE(DRAVIK_MIN, "waiting for socket ... ");
        // Blocks until a connection comes. A stop during this wait closes the factory, and its
        // exception leaves run from here, not through the check at the end of the loop.
        QEL_CountedPointer<QEL_Socket> pcSocket = mpcSocketFactory->start();
        QEL_TRACE(DRAVIK_MIN, "OK, got one !");
        uint32_t peerUid = 0;
        if (admit(*pcSocket, peerUid)) {
            auto pcConnection =
                std::make_shared<QEL_VornProcessConnection>(QEL_CountedPointer<QEL_Portal>(pcSocket.get()), peerUid);
            pcConnection->setLogWriter(QEL_DefaultLog::getWriter());
            // The handlers are made anew for each connection and moved out of the temporary
            // vector. All are registered before the connection's thread starts, so it finds them
            // in place.
            for (InitialHandler& handler : factory(pcConnection, mOptions.pcLogWriter)) {
                pcConnection->registerSerializableHandler(handler.className, std::move(handler.pHandler));
            }
            QEL_TRACE(DRAVIK_MAX, "starting processconnection");
            pcConnection->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
        }
        // Meets a stop that came while a connection was being set up; run then returns normally,
        // and the connection just started is left running.
        if (isStopped()) {
            break;
        }
    }
}

// The flag is set before the factory closes, so a run that has not begun sees it and returns,
// while a waiting one is woken by the close.
void QEL_Dravik::stop()
{
    QEL_TRACE(DRAVIK_MIN, "stop()");
    QEL_MutexLock lock(&mMutex);
    mStop = true;
    mpcSocketFactory->close();
}
