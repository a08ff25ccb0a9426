#pragma once

#include <memory>

#include "dravik/processadmin/qel-dravikmessagehandler.h"
#include "library/base/qel-onlypointer.h"

// Hands a client's version-increment request, with its return channel, to
// the connection's \"backup\" association, whatever service sent it.
//
// Threading: runs on its connection's service thread.
class QEL_IncrementVersionHandler : public QEL_DravikMessageHandler {
public:
    explicit QEL_IncrementVersionHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_IncrementVersionHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    QEL_IncrementVersionHandler* asIncrementVersionHandler() { return this; }
};
