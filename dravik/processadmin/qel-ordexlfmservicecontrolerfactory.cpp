/*
 * Wraps the given controller in the log-file association; finding and building controllers is
 * inherited from the base factories.
 */
#include "dravik/processadmin/qel-ordexlfmservicecontrolerfactory.h"

#include "dravik/processadmin/qel-ordexlfmprocessserviceassociation.h"

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_ORDEXLfmServiceControlerFactory::createAssociation(
    const ControlerPtr& pcControler)
{
    return std::make_shared<QEL_OrdexLfmProcessServiceAssociation>(pcControler);
}
