#pragma once

#include <cstdint>

#include "common/datamover/qel-datamover.h"
#include "library/base/qel-weakreference.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messagehandler.h"

// The daemon's log lines (message 117). Number 1204, a file that failed for
// good, becomes the result line "\n#ERROR <file>\n" and ends the file's
// backup access at once; every other text is relayed unchanged with its
// number, so the log writers take its severity from its message id and the
// daemon's result lines ("#SAVED", "#RESTORED") pass as they are.
//
// Threading: the connector's service thread; the data mover is observed.
class LogMessageHandler : public QEL_MessageHandler {
public:
    LogMessageHandler();
    explicit LogMessageHandler(QEL_DataMover& dataMover);
    ~LogMessageHandler() override;

    // 0. A 1204 whose data mover is gone raises VQM9203E after its line.
    int32_t handle(QEL_MessageBlock& block) override;

private:
    QEL_WeakReference mDataMover;
};
