/*
 * Builds the controller and association for an Ordex client and registers its connection's
 * handlers. The controller is the Ordex one, which counts version requests, while the association
 * is the general library one.
 */
#include "dravik/processadmin/qel-ordexservicecontrolerfactory.h"

#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "dravik/processadmin/qel-ordexservicecontroler.h"

void QEL_ORDEXServiceControlerFactory::registerHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection)
{
    // The flag true adds the started and close notices.
    registerLibraryHandlers(pcConnection, true);
}

void QEL_ORDEXServiceControlerFactory::prepare(const QEL_InitMessage& /*message*/) {}

QEL_LumoServiceControlerFactory::ControlerPtr QEL_ORDEXServiceControlerFactory::createServiceControler(
    const QEL_InitMessage& message)
{
    // The factory passes itself on as the controller's creating factory.
    return QEL_LumoServiceControler::make<QEL_ORDEXServiceControler>(message, this);
}

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_ORDEXServiceControlerFactory::createAssociation(
    const ControlerPtr& pcControler)
{
    return std::make_shared<QEL_SormiProcessServiceAssociation>(pcControler);
}
