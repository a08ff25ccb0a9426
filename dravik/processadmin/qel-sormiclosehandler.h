#pragma once

#include <memory>

#include "dravik/processadmin/qel-dravikmessagehandler.h"
#include "library/base/qel-onlypointer.h"

// Hands a client's close notice, with its return channel, to the association
// that registered the handle the notice carries.
//
// Threading: runs on its connection's service thread.
class QEL_SormiCloseHandler : public QEL_DravikMessageHandler {
public:
    explicit QEL_SormiCloseHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_SormiCloseHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    QEL_SormiCloseHandler* asSormiCloseHandler() { return this; }
};
