/*
 * Builds the controller and association for an RMAN client and registers its connection's
 * handlers. Both objects are the general library kinds, with no subclass of their own.
 */
#include "dravik/processadmin/qel-rmanservicecontrolerfactory.h"

#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "dravik/processadmin/qel-sormiservicecontroler.h"

void QEL_RmanServiceControlerFactory::registerHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection)
{
    // The flag false leaves out the started and close notices that an Ordex connection gets.
    registerLibraryHandlers(pcConnection, false);
}

void QEL_RmanServiceControlerFactory::prepare(const QEL_InitMessage& /*message*/) {}

QEL_LumoServiceControlerFactory::ControlerPtr QEL_RmanServiceControlerFactory::createServiceControler(
    const QEL_InitMessage& message)
{
    // The factory passes itself on as the controller's creating factory.
    return QEL_LumoServiceControler::make<QEL_SormiServiceControler>(message, this);
}

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_RmanServiceControlerFactory::createAssociation(
    const ControlerPtr& pcControler)
{
    return std::make_shared<QEL_SormiProcessServiceAssociation>(pcControler);
}
