#include "library/communication/qel-portalcommunicator.h"

#include "library/communication/qel-returnchannel.h"

QEL_PortalCommunicator::~QEL_PortalCommunicator() = default;
