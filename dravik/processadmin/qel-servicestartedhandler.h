#pragma once

#include <memory>

#include "dravik/processadmin/qel-dravikmessagehandler.h"
#include "library/base/qel-onlypointer.h"

// Hands a client's service-started notice to the association whose request
// it answers, found as the done handler finds it.
//
// Threading: runs on its connection's service thread.
class QEL_ServiceStartedHandler : public QEL_DravikMessageHandler {
public:
    explicit QEL_ServiceStartedHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_ServiceStartedHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    QEL_ServiceStartedHandler* asServiceStartedHandler() { return this; }
};
