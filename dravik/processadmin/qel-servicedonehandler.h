#pragma once

#include <memory>

#include "dravik/processadmin/qel-dravikmessagehandler.h"
#include "library/base/qel-onlypointer.h"

// Hands a client's service-done notice to the association whose request it
// answers: by the handle the notice brings back as its attachment, else by
// the function word of its service key.
//
// Threading: runs on its connection's service thread.
class QEL_ServiceDoneHandler : public QEL_DravikMessageHandler {
public:
    explicit QEL_ServiceDoneHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_ServiceDoneHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    QEL_ServiceDoneHandler* asServiceDoneHandler() { return this; }
};
