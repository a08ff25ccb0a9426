/*
 * Gives object handlers their base behaviour: an incoming object raises unless a subclass
 * overrides handleMessage, and so does assignment from a different handler.
 */
#include "library/communication/qel-serializablehandler.h"

#include "library/base/qel-exception.h"

QEL_OnlyPointer<QEL_Serializable> QEL_SerializableHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> /*message*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_SerializableHandler::~QEL_SerializableHandler() = default;

QEL_SerializableHandler& QEL_SerializableHandler::operator=(const QEL_SerializableHandler& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}
