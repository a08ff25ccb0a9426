#pragma once

#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-serializablehandler.h"

// Answers a client's version with the daemon's own and whether the two
// version texts are equal (the product names are not compared); what an
// unequal answer means is the client's decision. A failure is traced and
// answered with nothing, so the client's wait ends by its time-out.
//
// Threading: stateless; runs on the connection's service thread.
class QEL_VersionCheckHandler : public QEL_SerializableHandler {
public:
    explicit QEL_VersionCheckHandler(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_VersionCheckHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
};
