#pragma once

#include <memory>

#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"

// The factory of the RMAN library's services: library controllers and
// associations, and the handlers an RMAN client needs on its connection.
//
// Threading: as its base.
class QEL_RmanServiceControlerFactory : public QEL_LumoServiceControlerFactory {
public:
    void registerHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection) override;
    void prepare(const QEL_InitMessage& message) override;
    ControlerPtr createServiceControler(const QEL_InitMessage& message) override;
    std::shared_ptr<QEL_VornProcessServiceAssociation> createAssociation(const ControlerPtr& pcControler) override;
};
