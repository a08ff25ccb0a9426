#pragma once

#include <memory>
#include <unordered_map>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/processadmin/qel-vornprocessserviceassociation.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

class QEL_InitMessage;
class QEL_LumoServiceControler;
class QEL_ServiceKey;

// The factory of one kind of library client, and the process-wide directory
// of factories by the class name of the client's init message. A factory
// registers its kind's handlers on a connection, and gives each init message
// an association with the service controller that serves it.
//
// A factory keeps the registry of its controllers: the text of a service
// key to a weak reference, so that every connection of one service shares
// the controller while an association holds it, and the registry never
// keeps one alive.
//
// Threading: the directory is filled at start-up, before the first
// connection, and read by every connection thread; its own mutex makes a
// late registration (tests) safe. The directory does not own the factories,
// which live as long as the daemon. mLock (recursive) guards a factory's
// registry; create holds it while it finds, builds and enters a controller,
// whose constructor and destructor take it again (lock order: the factory's,
// then the controller's).
class QEL_LumoServiceControlerFactory {
public:
    using ControlerPtr = std::shared_ptr<QEL_LumoServiceControler>;

    QEL_LumoServiceControlerFactory();
    virtual ~QEL_LumoServiceControlerFactory();

    virtual void registerHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection) = 0;
    virtual void prepare(const QEL_InitMessage& message) = 0;
    // The controller of the message's service key (a living one, or a new
    // one entered under the key), and a new association with it.
    virtual std::shared_ptr<QEL_VornProcessServiceAssociation> create(const QEL_InitMessage& message);
    // Removes the key's entry when its controller is gone.
    virtual void forgetServiceControler(const QEL_ServiceKey& key);
    // Empty when none lives.
    virtual ControlerPtr findServiceControler(const QEL_ServiceKey& key);
    // Drops the entries of gone controllers, then enters this one.
    virtual void registerServiceControler(const QEL_ServiceKey& key, const ControlerPtr& pcControler);
    // The kind's controller and association; this base has none
    // (QEL_IllegalStateException VQM9202E).
    virtual ControlerPtr createServiceControler(const QEL_InitMessage& message);
    virtual std::shared_ptr<QEL_VornProcessServiceAssociation> createAssociation(const ControlerPtr& pcControler);
    // Later init messages of the key get a new controller (7064 logged when
    // one lived); associations keep the old one alive.
    virtual void terminateServiceControler(const QEL_ServiceKey& key);

    // The number of registry entries, gone controllers included.
    size_t getRegistrySize();

    // A later entry under the same name replaces the earlier; null removes it.
    static void registerFactory(const QEL_WString& className, QEL_LumoServiceControlerFactory* pFactory);
    // The factory of the message's class prepares and creates. Without one:
    // QEL_InstantiationException VQM9205E naming the class.
    static std::shared_ptr<QEL_VornProcessServiceAssociation> createAssociationFor(const QEL_InitMessage& message);
    static void registerHandlersFor(const QEL_InitMessage& message,
                                    const std::shared_ptr<QEL_VornProcessConnection>& pcConnection);
    // The RMAN factory ends the controller of the message's service key;
    // VQM9205E when no RMAN factory is registered.
    static void terminateRmanServiceControler(const QEL_InitMessage& message);

    // The three factories of the library clients under their init messages'
    // class names; they live as long as the process.
    static void registerLibraryFactories();

protected:
    // The handlers of a library client on its connection, in their order;
    // an Ordex client also gets the started and close notices' handlers.
    static void registerLibraryHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection, bool ordex);

private:
    struct NameHash {
        size_t operator()(const QEL_WString& name) const { return name.hash(); }
    };
    void traceRegistry(const QEL_WString& keyText);

    QEL_Mutex mLock;
    std::unordered_map<QEL_WString, std::weak_ptr<QEL_LumoServiceControler>, NameHash> mControlers;  // under mLock

    static QEL_LumoServiceControlerFactory& lookup(const QEL_WString& className, int32_t line);
};
