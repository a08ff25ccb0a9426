#pragma once

#include <cstdint>

#include "common/messages/qel-performancemessage.h"
#include "dravik/planner/para.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializablehandler.h"

// The data mover's performance report of a run: each reported sample goes
// to the performance monitor; a finished or failed file's times and sizes go
// into the planner's entries, and for a backup or restore its summary line
// (VQM1155X) goes to the monitor as well.
//
// Threading: the run's connection thread.
class QEL_PerformanceMessageHandler : public QEL_SerializableHandler {
public:
    explicit QEL_PerformanceMessageHandler(const QEL_CountedPointer<Para>& pcPlanner);
    ~QEL_PerformanceMessageHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

    // The VQM1155X line of a sample: compression factor only for a finished
    // file that compressed, data rate in GB/h only for a measurable time.
    static QEL_WString summaryLine(const QEL_PerformanceMessage::Head& sample, int32_t session,
                                   const QEL_WString& server, const QEL_WString& mgmtClass);

private:
    QEL_CountedPointer<Para> mpcPlanner;
};
