#pragma once

#include <memory>

#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"

// The factory of the Ordex clients' services: Ordex controllers, library
// associations, and the handlers of an Ordex connection (with the started
// and close notices).
//
// Threading: as its base.
class QEL_ORDEXServiceControlerFactory : public QEL_LumoServiceControlerFactory {
public:
    void registerHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection) override;
    void prepare(const QEL_InitMessage& message) override;
    ControlerPtr createServiceControler(const QEL_InitMessage& message) override;
    std::shared_ptr<QEL_VornProcessServiceAssociation> createAssociation(const ControlerPtr& pcControler) override;
};
