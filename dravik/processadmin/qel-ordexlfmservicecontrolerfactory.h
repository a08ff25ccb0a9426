#pragma once

#include <memory>

#include "dravik/processadmin/qel-ordexservicecontrolerfactory.h"

// The factory of the Ordex log-file-management client: an Ordex factory
// whose association serves the first of several matching log files.
//
// Threading: as its base.
class QEL_ORDEXLfmServiceControlerFactory : public QEL_ORDEXServiceControlerFactory {
public:
    std::shared_ptr<QEL_VornProcessServiceAssociation> createAssociation(const ControlerPtr& pcControler) override;
};
