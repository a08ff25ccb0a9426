/*
 * Keeps the counter that the processes of one SAP HANA backup share in the client's shared
 * directory. A process first adds its pipes, later its saved files, and removes the shared files
 * once the counter is complete. Both updates go through withLockedRunCounter, which holds off
 * other threads with the planner mutex and other processes with the file lock.
 */
#include "dravik/planner/qel-para.h"

#include "dravik/planner/qel-clientfilescope.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "dravik/acceptor/qel-filemutex.h"
#include "dravik/planner/qel-hanaruncounter.h"
#include "library/thread/qel-mutexlock.h"

// ---- SAP HANA run counter -------------------------------------------------

namespace {

// The run's file lock, held from construction to destruction.
class HeldFileLock {
public:
    explicit HeldFileLock(const QEL_CString& name) : mLock(name)
    {
        QEL_TRACE(DRAVIK_MIN, "Acquiring file lock");
        mLock.lock();
        QEL_TRACE(DRAVIK_MIN, "Got file lock");
    }
    ~HeldFileLock()
    {
        // An exception leaving a destructor ends the program, so a failed unlock is only traced.
        try {
            mLock.unlock();
        } catch (const QEL_Exception& exception) {
            QEL_TRACE(DRAVIK_MIN, "file lock not released cleanly: " << exception.getMessage().toAscii().data());
        }
    }
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;

private:
    QEL_FileMutex mLock;
};

// Runs use(counter) with the run counter's two locks held, given back on
// every way out: the planner mutex, then the run's file lock, taken with the
// client's rights since the counter lies in the client's shared directory.
template <class Use>
auto withLockedRunCounter(QEL_Para& planner, Use&& use)
{
    QEL_HanaRunCounter counter(planner.getHanaSharedBase());
    QEL_TRACE(DRAVIK_MIN, "Acquiring trevle lock");
    QEL_MutexLock lock(&QEL_Para::getPlannerMutex());
    QEL_TRACE(DRAVIK_MIN, "Got trevle lock");
    // Locals are destroyed in reverse order: the file lock is given back while the client's rights
    // still apply, then the rights, and the mutex last.
    const QEL_ClientFileScope asClient(planner.getClientIdentity(), planner.getHanaSharedBase());
    HeldFileLock fileLock(counter.lockName());
    return use(counter);
}

}  // namespace

void QEL_Para::expireSharedFiles()
{
    if (mHanaSharedBase.isEmpty()) {
        QEL_TRACE(DRAVIK_MIN, "no shared files to expire");
        return;
    }
    const QEL_ClientFileScope asClient(getClientIdentity(), mHanaSharedBase);
    QEL_HanaRunCounter(mHanaSharedBase).removeSharedFiles();
}

// pipes must not be negative, since the cast would turn -1 into a huge unsigned count.
void QEL_Para::updateNumberOfHanaPipes(uint64_t expected, int64_t pipes)
{
    QEL_TRACE(DRAVIK_MIN, "updateNumberOfHanaPipes(" << expected << ", " << pipes << ")");
    withLockedRunCounter(
        *this, [&](QEL_HanaRunCounter& counter) { counter.addProcess(expected, static_cast<uint64_t>(pipes)); });
}

bool QEL_Para::updateHanaBackupProgress()
{
    // Taken before the locks, so it is the count at the time of the call, not after a wait for
    // other processes.
    const uint64_t saved = static_cast<uint64_t>(getnumfiles(Fileinfo::SAVED));
    return withLockedRunCounter(*this, [&](QEL_HanaRunCounter& counter) {
        const QEL_HanaRunCounter::Counts counts = counter.addSaved(saved);
        QEL_DefaultLog::log(QEL_MsgString(8648, "HANA_FULL_BACKUP_PROGRESS", int64_t(saved), int64_t(counts.saved),
                                          int64_t(counts.pipes), mExternalHanaBid.data(),
                                          QEL_System::getHostName().data()));
        // Judged on the counts this addition returned, with the locks still held, so no other
        // process can change the counter in between.
        if (!QEL_HanaRunCounter::isComplete(counts)) {
            return false;
        }
        // Opens a second client scope inside the one already held. The files are gone before
        // another process can get the lock.
        expireSharedFiles();
        return true;
    });
}
