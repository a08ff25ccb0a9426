#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// The file access of online backups: trevle and the SAP tool exchange the
// files to be put into and out of backup mode through a switch list, a
// semaphore and a switch log in the switch directory. One exchange writes
// the list (after the tool removed the previous one), creates the
// semaphore, waits until the tool removes it, then reads, shows and removes
// the tool's log: "#SUCCESS" without "#ERROR" is success, every other line
// is shown to the operator. A file is in backup mode from the success of
// its "#BEGIN" exchange to the success of its "#END" exchange; a failed
// exchange changes neither list, so its files can be offered again.
//
// Each wait checks once a second (QEL_SWITCH_WAIT overrides the pause in
// seconds) up to the wait limit (VQM0411E), with VQM0400I every 60 checks.
//
// Threading: acquireBackupAccess and releaseAccess run from session threads
// and the connector's thread; the lock makes each exchange whole and guards
// every member. suspendDatabase, resumeDatabase and the destructor run on
// the main program's thread while no session runs, and take the lock too.
class QEL_FileOnlineHandler : public QEL_DataMover::FileAccessHandler {
public:
    QEL_FileOnlineHandler(const QEL_CString& switchList, const QEL_CString& switchLog, const QEL_CString& semaphore,
                          uint32_t waitLimit);
    // Files still in backup mode are written as "#END" lines to the list
    // (no semaphore, no log); a failure there is traced.
    ~QEL_FileOnlineHandler() override;

    // One "#BEGIN" exchange for the files not yet in backup mode, if any.
    void acquireBackupAccess(const QEL_DataMover::FileList& files) override;
    // One "#END" exchange for the files in backup mode whose keep flag is off.
    void releaseAccess(const QEL_DataMover::FileMap& files) override;
    // Access mode 1 only. A failure removes the three files (failures
    // traced) and is passed on.
    void suspendDatabase() override;
    void resumeDatabase() override;

    // Checks made while waiting for the SAP tool over the whole run.
    uint32_t getWaitedTotal() const;
    bool isInBackupMode(const QEL_WString& file) const;

    // Reads the tool's switch log and shows every operator line (a line
    // feed after the last): 0 for "#SUCCESS" without "#ERROR", 2 after an
    // "#ERROR" line, 1 without either. A log that cannot be opened:
    // QEL_Exception VQM0410E; a failed read or close: QEL_ErrnoException.
    static int32_t readAnswer(const QEL_CString& path);

private:
    void exchange(const std::vector<QEL_WString>& files, const char* pAction);
    void setSwitchList(const std::vector<QEL_WString>& files, const char* pAction);
    void waitForSemaphore(const char* pAction);
    void readLog(const char* pAction);
    void waitUntilGone(const QEL_CString& path);
    bool inBackupMode(const QEL_WString& file) const;

    mutable std::recursive_mutex mLock;
    uint32_t mWaitLimit;
    QEL_CString mSwitchList;
    QEL_CString mSwitchLog;
    QEL_CString mSemaphore;
    uint32_t mWaitedTotal = 0;
    bool mDatabaseSuspended = false;
    std::vector<QEL_WString> mPending;
    std::vector<QEL_WString> mInBackupMode;
    // 0 while "#BEGIN" lines are exchanged, 2 while "#END" lines are, 1 else.
    int32_t mExchangeMode = 1;
};
