#pragma once

#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/processadmin/qel-vornprocessserviceassociation.h"
#include "library/base/qel-wstring.h"

class QEL_InitMessage;
class QEL_ServiceKey;

// The factory of one kind of library client, and the process-wide directory
// of factories by the class name of the client's init message. A factory
// registers its kind's handlers on a connection, and gives each init message
// an association with the service controller that serves it.
//
// Threading: the directory is filled at start-up, before the first
// connection, and read by every connection thread; its own mutex makes a
// late registration (tests) safe. The directory does not own the factories,
// which live as long as the daemon.
class QEL_LumoServiceControlerFactory {
public:
    virtual ~QEL_LumoServiceControlerFactory();

    virtual void registerHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection) = 0;
    virtual void prepare(const QEL_InitMessage& message) = 0;
    virtual std::shared_ptr<QEL_VornProcessServiceAssociation> create(const QEL_InitMessage& message) = 0;
    // Later init messages of the key get a new controller; associations
    // keep the old one alive.
    virtual void terminateServiceControler(const QEL_ServiceKey& key) = 0;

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

private:
    static QEL_LumoServiceControlerFactory& lookup(const QEL_WString& className, int32_t line);
};
