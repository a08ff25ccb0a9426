#pragma once

#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-serializable.h"

// Handles one incoming serialisable object of the class it is registered
// for, and may answer with an object that goes back to the sender. Every
// concrete handler overrides handleMessage. Handlers are not copied.
//
// Threading: called on the receiving connection's thread.
class QEL_SerializableHandler {
public:
    QEL_SerializableHandler() = default;
    // Takes the object; the answer may be empty. The base raises VQM9201E.
    virtual QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message);
    virtual ~QEL_SerializableHandler();

    QEL_SerializableHandler(const QEL_SerializableHandler&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SerializableHandler& operator=(const QEL_SerializableHandler& other);
};
