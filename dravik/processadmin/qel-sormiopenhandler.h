#pragma once

#include <memory>

#include "dravik/processadmin/qel-dravikmessagehandler.h"
#include "library/base/qel-onlypointer.h"

// Hands a client's open request, with its return channel, to the connection's
// association of the request's open mode (3 \"backup\", 2 \"restore\", ...).
//
// Threading: runs on its connection's service thread.
class QEL_SormiOpenHandler : public QEL_DravikMessageHandler {
public:
    explicit QEL_SormiOpenHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_SormiOpenHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    QEL_SormiOpenHandler* asSormiOpenHandler() { return this; }
};
