#pragma once

#include "dravik/planner/para.h"
#include "library/base/qel-countedpointer.h"
#include "library/communication/qel-portalcommunicator.h"

// The shutdown callback of a backup-interface run's connection: when the
// connection ends, or a one-way message of the run fails, the planner is told
// to stop (its stop message goes out once).
//
// Threading: called once, on the connection's thread or the thread that
// shuts it down.
class QEL_ProcessConnCallback : public QEL_PortalCommunicator::ShutdownCallback {
public:
    explicit QEL_ProcessConnCallback(const QEL_CountedPointer<Para>& pcPlanner);
    ~QEL_ProcessConnCallback() override;
    void onShutdown() override;

private:
    QEL_CountedPointer<Para> mpcPlanner;
};
