#pragma once

#include <memory>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "common/handlers/qel-vornhandler.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/communication/qel-serializable.h"

// Answers a class-named inquire request: the current session factory's
// inquiry builds the result (keeping what a later restore of the found
// objects needs), and the result goes to the daemon as one
// QEL_InquiredMessage. Catches nothing: a wrong class, a missing data mover
// or factory and the inquiry's failures go to the connector's dispatch, and
// nothing is sent for that request.
//
// Threading: the connector's service thread; the data mover is observed.
class QEL_InquireHandler : public QEL_VornHandler {
public:
    QEL_InquireHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    ~QEL_InquireHandler() override;

    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

private:
    QEL_WeakReference mDataMover;
};
