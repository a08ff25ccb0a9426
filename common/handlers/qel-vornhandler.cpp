/*
 * Holds the connector weakly and posts objects through it, locking the reference for each send so
 * that the connector stays alive during the call.
 */
#include "common/handlers/qel-vornhandler.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"

QEL_VornHandler::QEL_VornHandler(const std::shared_ptr<QEL_DravikConnector>& pcCommunicator)
    : mpCommunicator(pcCommunicator)
{}

QEL_VornHandler& QEL_VornHandler::operator=(const QEL_VornHandler& other)
{
    if (&other != this) {
        // Nothing is copied, so a handler keeps the connector it was built with.
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_VornHandler::~QEL_VornHandler() = default;

void QEL_VornHandler::sendObject(QEL_Serializable& object)
{
    if (std::shared_ptr<QEL_DravikConnector> communicator = getCommunicator()) {
        communicator->postSerializable(&object);
    }
}
