#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "dravik/acceptor/dravikoptions.h"
#include "dravik/acceptor/qel-serversocketfactory.h"
#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializablehandler.h"
#include "library/thread/qel-mutex.h"

// The daemon's listener: owns the server socket factory of the listen port,
// takes one accepted connection after the other, lets the peer check decide
// on it, and turns each served one into a process connection that runs on
// its own thread with the initial handlers. It keeps no reference to a
// started connection. A listener is never restarted: the server run makes a
// new one after a stop or an error.
//
// Threading: run runs on the server run's thread; stop on the stop request's,
// which holds the server's stop lock (order: stop lock, then mMutex).
// mMutex guards mStop; the factory guards itself.
class QEL_Dravik {
public:
    // One initial handler and the class name it is registered under.
    struct InitialHandler {
        QEL_WString className;
        QEL_OnlyPointer<QEL_SerializableHandler> pHandler;
    };
    using InitialHandlers = std::vector<InitialHandler>;
    // Makes the handlers of one connection, in the order they are registered.
    using InitialHandlerFactory =
        std::function<InitialHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                      const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter)>;

    // Opens the listen port. When it cannot be opened the failure is traced,
    // the trace ended and QEL_ServerExit(10) thrown.
    explicit QEL_Dravik(const DravikOptions& options);
    virtual ~QEL_Dravik();
    QEL_Dravik(const QEL_Dravik&) = delete;
    QEL_Dravik& operator=(const QEL_Dravik&) = delete;
    virtual QEL_Dravik* self() { return this; }

    // Serves connections until stopped; what the factory raises leaves it.
    void run();
    // May be called from another thread while run waits.
    void stop();

    // The factory every listener uses; set by the program before its first
    // run. Until the daemon's handlers are set, the stand-ins hold the four
    // class names, and each refuses its message (VQM9201E) to the sender.
    static void setInitialHandlerFactory(InitialHandlerFactory factory);
    static InitialHandlers makeStandInHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                               const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter);

    // Called on the listener's thread once a run has found no stop request
    // and goes to wait for its first connection: a stop from then on ends the
    // run with the factory's exception. Tests wait for it instead of polling.
    static void setWaitingHookForTests(void (*pHook)());

private:
    bool isStopped();
    // Refused peers are closed at once and reported; true when served.
    bool admit(QEL_Socket& socket, uint32_t& peerUid);

    DravikOptions mOptions;
    QEL_Mutex mMutex;
    bool mStop;  // under mMutex
    QEL_CountedPointer<QEL_ServerSocketFactory> mpcSocketFactory;
};
