#pragma once

#include "dravik/planner/para.h"
#include "library/base/qel-countedpointer.h"
#include "library/communication/qel-serializablehandler.h"

// Changes one of two planner settings while the run goes on: versioning
// (parameter 0, only where the profile keeps versions) and the report level
// (parameter 1). Another parameter or value raises VQM9206E and changes
// nothing.
//
// Threading: the run's connection thread.
class QEL_ChangeConfigMessageHandler : public QEL_SerializableHandler {
public:
    explicit QEL_ChangeConfigMessageHandler(const QEL_CountedPointer<Para>& pcPlanner);
    ~QEL_ChangeConfigMessageHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

private:
    QEL_CountedPointer<Para> mpcPlanner;
};
