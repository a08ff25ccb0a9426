#pragma once

#include <cstdint>

#include "common/datamover/qel-datamover.h"
#include "library/base/qel-cstring.h"

// The file access of online backups: trevle and the SAP tool exchange the
// files to be put into and out of backup mode through a switch list, a
// semaphore and a switch log in the switch directory. This form keeps the
// three names and the wait limit; the exchange itself is the default
// handler's (nothing is waited for yet).
//
// Threading: the names are set by the constructor and only read.
class QEL_FileOnlineHandler : public QEL_DataMover::FileAccessHandler {
public:
    QEL_FileOnlineHandler(const QEL_CString& switchList, const QEL_CString& switchLog, const QEL_CString& semaphore,
                          uint32_t waitLimit);
    ~QEL_FileOnlineHandler() override;

    const QEL_CString& getSwitchList() const { return mSwitchList; }
    const QEL_CString& getSwitchLog() const { return mSwitchLog; }
    const QEL_CString& getSemaphore() const { return mSemaphore; }
    uint32_t getWaitLimit() const { return mWaitLimit; }
    // Seconds waited for the SAP tool over the whole run.
    uint32_t getWaitedTotal() const { return mWaitedTotal; }

private:
    QEL_CString mSwitchList;
    QEL_CString mSwitchLog;
    QEL_CString mSemaphore;
    uint32_t mWaitLimit;
    uint32_t mWaitedTotal = 0;
};
