#pragma once

#include <memory>

#include "dravik/processadmin/qel-dravikmessagehandler.h"
#include "library/base/qel-onlypointer.h"

// Hands a client's report on a storage session, with its return channel, to
// the association the report names.
//
// Threading: runs on its connection's service thread.
class QEL_ZarnSessionStateHandler : public QEL_DravikMessageHandler {
public:
    explicit QEL_ZarnSessionStateHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_ZarnSessionStateHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    QEL_ZarnSessionStateHandler* asZarnSessionStateHandler() { return this; }
};
