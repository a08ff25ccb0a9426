/*
 * Reports a finished data key to the default log, with one message for each entry of the session's
 * tail list, or a single message when the session is a restore. onSuccess passes straight on to
 * reportDataKey, which gathers the time, file name and byte total once before it walks the list,
 * so the messages of one report share those values.
 */
#include "mmapi/qel-sormisessionsuccesslog.h"

#include "library/base/qel-system.h"
#include "library/base/qel-time.h"
#include "library/thread/qel-defaultlog.h"

QEL_SormiSessionSuccessLog::QEL_SormiSessionSuccessLog(int32_t level, QEL_DataMover* pDataMover)
    : SessionSuccessLog(level, pDataMover)
{}

QEL_SormiSessionSuccessLog::~QEL_SormiSessionSuccessLog() noexcept(false) = default;

void QEL_SormiSessionSuccessLog::onSuccess(QEL_SessionManager& manager, const QEL_DataKey& dataKey)
{
    reportDataKey(manager, dataKey);
}

void QEL_SormiSessionSuccessLog::reportDataKey(QEL_SessionManager& manager, const QEL_DataKey& dataKey)
{
    QEL_SessionManager::LockedIterator<QEL_SessionManager::TailEntry> it = manager.getTailTaskIterator();
    if (!manager.hasCreationInfo()) {
        return;
    }
    const bool restore = manager.getCreationInfo().isRestore();
    const QEL_CString time = QEL_Time().format("%x %X");
    uint64_t total = 0;
    const QEL_CountedPointer<QEL_Task> task = manager.getTask(dataKey);
    // The total stays 0 when the key has no task or the task's performance trace is off, so a
    // logged 0 does not mean that nothing was moved.
    if (task.get() != nullptr && task->isPerformanceTraceOn()) {
        total = task->getTotalIn();
    }
    const QEL_CString totalText = QEL_System::toWString(static_cast<int64_t>(total)).toAscii();
    const QEL_CString fileName = dataKey.getFileName().toAscii();
    while (it.next()) {
        // The key's text, not its serialised form.
        const QEL_CString key = it.current().key.getFullBackupDescription().toAscii();
        if (restore) {
            // A key text shorter than 16 characters is taken whole, so the copy never runs past
            // its end.
            const QEL_CString backupId(key.data(), key.length() < 16 ? key.length() : 16);
            QEL_DefaultLog::log(
                QEL_MsgString(58, "VQM0058I", time.data(), fileName.data(), totalText.data(), backupId.data()));
            return;
        }
        QEL_DefaultLog::log(QEL_MsgString(57, "VQM0057I", time.data(), fileName.data(), totalText.data(), key.data()));
    }
}
