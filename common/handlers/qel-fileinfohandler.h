#pragma once

#include <memory>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "common/handlers/qel-vornhandler.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/communication/qel-serializable.h"

// Takes the daemon's file information of the operation: the data mover keeps
// a copy for its reports, and a copy becomes the process-wide current file
// information. No reply.
//
// Threading: the connector's service thread; the data mover is observed.
class QEL_FileInfoHandler : public QEL_VornHandler {
public:
    QEL_FileInfoHandler() = default;
    QEL_FileInfoHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    ~QEL_FileInfoHandler() override;

    // Another class raises QEL_IllegalParameterException; a data mover that
    // is gone VQM9203E.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

private:
    QEL_WeakReference mDataMover;
};
