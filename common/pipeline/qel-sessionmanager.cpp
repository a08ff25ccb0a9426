/*
 * Takes one session from CREATED through PREPARED, STARTING and RUNNING to DONE, with the tasks
 * registered first, then startBackup or startRestore, then start. Each line is named by its data
 * key: start puts it on the running list, endLine takes it off, and the session ends once that
 * list is empty and each counted success has been told. A success goes to the handlers at once, or
 * is held until the stub batch it belongs to is committed. State, lists and counters share one
 * lock, which methods take again while already holding it, so it has to be re-entrant. The
 * performance methods at the end sample the running tasks.
 */
#include "common/pipeline/qel-sessionmanager.h"

#include <algorithm>

#include <new>
#include <sstream>
#include <string>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-time.h"
#include "library/base/qel-unknownexception.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

QEL_CString narrow(const QEL_WString& text)
{
    return text.toAscii();
}

// Gives an empty pointer when the object is missing or is not a task, so callers have to test the
// result.
QEL_CountedPointer<QEL_Task> asTask(const QEL_CountedPointer<QEL_ConcurrentObject>& pcObject)
{
    return QEL_CountedPointer<QEL_Task>(dynamic_cast<QEL_Task*>(pcObject.get()));
}

uint32_t nowSeconds()
{
    return static_cast<uint32_t>(QEL_Time().getTime());
}

}  // namespace

// ---- event handler ---------------------------------------------------------

QEL_SessionManager::EventHandler::~EventHandler() noexcept(false) = default;

// The callbacks do nothing by default, so a handler overrides just the events it needs.
void QEL_SessionManager::EventHandler::onSessionStart(QEL_SessionManager& /*manager*/) {}

void QEL_SessionManager::EventHandler::onStart(QEL_SessionManager& /*manager*/, const QEL_DataKey& /*dataKey*/) {}

void QEL_SessionManager::EventHandler::onSuccess(QEL_SessionManager& /*manager*/, const QEL_DataKey& /*dataKey*/) {}

void QEL_SessionManager::EventHandler::onFailure(QEL_SessionManager& /*manager*/, const QEL_DataKey& /*dataKey*/) {}

void QEL_SessionManager::EventHandler::onSessionDone(QEL_SessionManager& /*manager*/, const KeyList& /*succeeded*/,
                                                     const KeyList& /*pending*/)
{}

// Receives what this handler's own callbacks raised. By default the failure is traced and goes no
// further, so the remaining handlers are still called.
void QEL_SessionManager::EventHandler::onHandlerError(QEL_Exception& exception, QEL_SessionManager& /*manager*/)
{
    QEL_TRACE(APPLICATION_MIN, exception.getMessage().toAscii().data());
}

// ---- abort trigger ---------------------------------------------------------

QEL_SessionManager::AbortTrigger::AbortTrigger(const QEL_CountedPointer<QEL_SessionManager>& pcManager)
    : mpcManager(pcManager)
{}

// Dropping the last reference to the trigger aborts the session, so the caller of start has to
// hold it for as long as the lines should run. After a normal end this changes nothing: abort
// finds no running line, and setState(DONE) returns because the state is DONE already.
QEL_SessionManager::AbortTrigger::~AbortTrigger() noexcept(false)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_SessionManager::AbortTrigger::~AbortTrigger()");
    if (mpcManager.get() != nullptr) {
        QEL_Task::ignoringFailure([this] { mpcManager->abort(); });
    }
    mpcManager = nullptr;
}

// ---- construction ----------------------------------------------------------

QEL_SessionManager::QEL_SessionManager(const QEL_FakeMode& fakeMode) : mLock(), mState(CREATED), mFakeMode(fakeMode)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_SessionManager::QEL_SessionManager()");
}

// Accepts self-assignment alone. The handlers are raw owned pointers, so a memberwise copy would
// have two sessions delete the same ones.
QEL_SessionManager& QEL_SessionManager::operator=(const QEL_SessionManager& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

// The session owns the handlers that addEventHandler released into its list. Each delete is
// guarded by itself, so a handler whose destructor raises does not keep the others from being
// deleted.
QEL_SessionManager::~QEL_SessionManager() noexcept(false)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_SessionManager::~QEL_SessionManager()");
    for (EventHandler* pHandler : mEventHandlers) {
        QEL_Task::ignoringFailure([pHandler] { delete pHandler; });
    }
    mEventHandlers.clear();
}

// ---- registration ----------------------------------------------------------

void QEL_SessionManager::addHeadTask(const QEL_DataKey& dataKey, const QEL_CountedPointer<QEL_Task>& pcTask)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_SessionManager::addHeadTask " << narrow(dataKey.getFileName()).data());
    {
        QEL_MutexLock lock(&mLock);
        bool replaced = false;
        // A key registered again gets its new task in the old entry's place, which also keeps its
        // place in the order start uses.
        for (HeadEntry& entry : mHeadTasks) {
            if (entry.key == dataKey) {
                entry.task = pcTask;
                replaced = true;
            }
        }
        if (!replaced) {
            mHeadTasks.push_back(HeadEntry{dataKey, pcTask});
        }
        mPendingDataKeys.push_back(dataKey);
        mDataKeys.push_back(dataKey);
        addTask(dataKey, pcTask);
    }
    // Done after the block has released the lock, so the task's own code does not run under this
    // method's hold of it.
    pcTask->setSessionManager(*this);
}

void QEL_SessionManager::addTailTask(const QEL_MuxKey& muxKey, const QEL_CountedPointer<QEL_TailTask>& pcTask)
{
    QEL_MutexLock lock(&mLock);
    bool replaced = false;
    for (TailEntry& entry : mTailTasks) {
        if (entry.key == muxKey) {
            entry.task = pcTask;
            replaced = true;
        }
    }
    if (!replaced) {
        mTailTasks.push_back(TailEntry{muxKey, pcTask});
    }
    // The tail list keeps the tail-task type, which the stub methods need. This call adds the same
    // task to the general list as well, through which tracing and the release of resources reach
    // it.
    addTask(muxKey, QEL_CountedPointer<QEL_Task>(pcTask.get()));
}

// Several tasks may be listed under one key, so nothing is replaced here. createPerformanceMessage
// searches this list for a line's compression task.
void QEL_SessionManager::addTask(const QEL_DataKey& dataKey, const QEL_CountedPointer<QEL_Task>& pcTask)
{
    QEL_MutexLock lock(&mLock);
    mTasks.push_back(pcTask);
    mTasksByDataKey.push_back(HeadEntry{dataKey, pcTask});
}

void QEL_SessionManager::addTask(const QEL_MuxKey& muxKey, const QEL_CountedPointer<QEL_Task>& pcTask)
{
    QEL_MutexLock lock(&mLock);
    mTasks.push_back(pcTask);
    mTasksByMuxKey.emplace_back(muxKey, pcTask);
}

// For tasks that belong to no single line or copy. They still go into mTasks, so
// setPerformanceTrace and releaseResources cover them too.
void QEL_SessionManager::addTask(const QEL_CountedPointer<QEL_Task>& pcTask)
{
    QEL_MutexLock lock(&mLock);
    mTasks.push_back(pcTask);
    mUnkeyedTasks.push_back(pcTask);
}

void QEL_SessionManager::addEventHandler(QEL_OnlyPointer<EventHandler> pHandler)
{
    // Handlers come before start, on the thread that builds the session.
    mEventHandlers.push_back(pHandler.release());
}

// ---- queries ---------------------------------------------------------------

QEL_CountedPointer<QEL_Task> QEL_SessionManager::getTask(const QEL_DataKey& dataKey)
{
    // Searches the head tasks alone; other tasks added under the same key are not found. An
    // unknown key gives an empty pointer.
    QEL_MutexLock lock(&mLock);
    for (const HeadEntry& entry : mHeadTasks) {
        if (entry.key == dataKey) {
            return entry.task;
        }
    }
    return QEL_CountedPointer<QEL_Task>();
}

QEL_CountedPointer<QEL_TailTask> QEL_SessionManager::getTailTask(const QEL_MuxKey& muxKey)
{
    QEL_MutexLock lock(&mLock);
    for (const TailEntry& entry : mTailTasks) {
        if (entry.key == muxKey) {
            return entry.task;
        }
    }
    return QEL_CountedPointer<QEL_TailTask>();
}

QEL_FakeMode QEL_SessionManager::getFakeMode() const
{
    QEL_MutexLock lock(&mLock);
    return mFakeMode;
}

// The reverse of getTask: compares addresses, not contents. A task that is not a head raises an
// exception carrying its address as text.
QEL_DataKey QEL_SessionManager::findDataKey(const QEL_Task& task)
{
    QEL_MutexLock lock(&mLock);
    for (const HeadEntry& entry : mHeadTasks) {
        if (entry.task.get() == &task) {
            return entry.key;
        }
    }
    std::ostringstream address;
    address << static_cast<const void*>(&task);
    throw QEL_IllegalParameterException("head task", address.str().c_str(), __FILE__, __LINE__);
}

int32_t QEL_SessionManager::getState()
{
    QEL_MutexLock lock(&mLock);
    return mState;
}

// The reference outlives the lock taken here. That holds because prepare sets the creation info
// and passes only once, so callers may use the reference while the session lives. Before prepare
// there is nothing to return and the call raises.
const QEL_CreationInfo& QEL_SessionManager::getCreationInfo()
{
    QEL_MutexLock lock(&mLock);
    if (mpCreationInfo.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return *mpCreationInfo;
}

bool QEL_SessionManager::hasCreationInfo()
{
    QEL_MutexLock lock(&mLock);
    return mpCreationInfo.get() != nullptr;
}

// ---- state and events ------------------------------------------------------

void QEL_SessionManager::refuseState(int32_t line)
{
    const std::string state = std::to_string(mState);
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, state.c_str()));
}

// Setting the current state again tells nobody, so a repeated DONE does not call onSessionDone
// twice. The handlers run with the lock held here; one that waits for another thread which needs
// this session would block both.
void QEL_SessionManager::setState(int32_t state)
{
    QEL_MutexLock lock(&mLock);
    if (state == mState) {
        return;
    }
    mState = state;
    fireEvent(state, nullptr);
}

void QEL_SessionManager::fireEvent(int32_t event, const QEL_DataKey* pDataKey)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_SessionManager::fireEvent("
                                   << static_cast<const void*>(pDataKey) << ", " << event
                                   << ") mEventHandlers.entries()=" << mEventHandlers.size());
    // The lists change before the handlers are called, so a handler sees the line already counted
    // among the succeeded.
    recordEvent(event, pDataKey);
    callHandlers(event, pDataKey);
}

// Only a success moves a key. A failed line stays pending, so the pending list given to
// onSessionDone holds the failed lines as well as those that never finished.
void QEL_SessionManager::recordEvent(int32_t event, const QEL_DataKey* pDataKey)
{
    if (event == LINE_SUCCEEDED && pDataKey != nullptr) {
        // Copied first, because the pointer may lead into a list that the next steps change.
        const QEL_DataKey key = *pDataKey;
        mSucceededDataKeys.push_back(key);
        for (auto it = mPendingDataKeys.begin(); it != mPendingDataKeys.end(); ++it) {
            if (*it == key) {
                mPendingDataKeys.erase(it);
                break;
            }
        }
    }
}

void QEL_SessionManager::callHandlers(int32_t event, const QEL_DataKey* pDataKey)
{
    // With a key the event concerns a line, without one the session. States other than RUNNING and
    // DONE match no branch, so handlers do not hear of PREPARED or STARTING.
    const auto call = [&](EventHandler& handler) {
        if (pDataKey != nullptr) {
            if (event == LINE_STARTED) {
                handler.onStart(*this, *pDataKey);
            } else if (event == LINE_SUCCEEDED) {
                handler.onSuccess(*this, *pDataKey);
            } else if (event == LINE_FAILED) {
                handler.onFailure(*this, *pDataKey);
            }
        } else if (event == RUNNING) {
            handler.onSessionStart(*this);
        } else if (event == DONE) {
            handler.onSessionDone(*this, mSucceededDataKeys, mPendingDataKeys);
        }
    };
    // An exception goes back to the handler that raised it, and the loops below carry on with the
    // next one.
    const auto guarded = [&](EventHandler& handler) {
        try {
            call(handler);
        } catch (QEL_Exception& e) {
            handler.onHandlerError(e, *this);
        } catch (...) {
            QEL_UnknownException unknown(
                QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), int32_t(__LINE__), "caught (...)"));
            handler.onHandlerError(unknown, *this);
        }
    };
    // Ends are told in the reverse order of starts, so a handler added later
    // (and built on the earlier ones) hears of an end first.
    if ((event & 0xd0) != 0) {
        // Counting from the size down to 1 and using i - 1 keeps the unsigned index from passing
        // below zero: three handlers are called as 2, 1, 0.
        for (size_t i = mEventHandlers.size(); i > 0; --i) {
            guarded(*mEventHandlers[i - 1]);
        }
    } else {
        for (size_t i = 0; i < mEventHandlers.size(); ++i) {
            guarded(*mEventHandlers[i]);
        }
    }
}

// ---- preparation -----------------------------------------------------------

void QEL_SessionManager::prepare(QEL_OnlyPointer<QEL_CreationInfo> pCreationInfo)
{
    // A session is prepared once; a second startBackup or startRestore is refused and leaves the
    // first creation info in place.
    if (mState != CREATED) {
        refuseState(__LINE__);
    }
    // Both callers hold the lock, so another thread that goes through the lock cannot find
    // PREPARED with the creation info still absent.
    setState(PREPARED);
    mpCreationInfo = std::move(pCreationInfo);
}

void QEL_SessionManager::throttle(
    const QEL_CountedPointer<QEL_Task>& pcTask, uint64_t input, uint64_t output,
    const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle>& pcThrottle)
{
    if (pcTask.get() == nullptr) {
        return;
    }
    pcTask->getPropertyTable().insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(
        new QEL_ThrottledDataBlockAllocator::Property(input, output, pcThrottle)));
}

void QEL_SessionManager::throttleSimulation(
    bool backup, const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle>& pcThrottle)
{
    const uint64_t lines = mpCreationInfo.get() != nullptr ? mpCreationInfo->getLineCount() : 0;
    if (mFakeMode.isZarnDoNothing()) {
        // A backup's files share the simulated server's throughput; a
        // restore reads the one stream at that rate.
        const uint64_t server = static_cast<uint32_t>(mFakeMode.getServerThroughput());
        // The division drops the remainder: a throughput of 10 over 4 lines gives 2 each. With no
        // lines the whole rate is used, which avoids dividing by zero.
        const uint64_t share = lines != 0 ? server / lines : server;
        for (const TailEntry& entry : mTailTasks) {
            const QEL_CountedPointer<QEL_Task> pcTail(entry.task.get());
            // A backup is limited in what the tail puts out, a restore in what it takes in. For
            // the head tasks below the two sides are swapped.
            if (backup) {
                throttle(pcTail, 0, share, pcThrottle);
            } else {
                throttle(pcTail, server, 0, pcThrottle);
            }
        }
    }
    if (mFakeMode.isDiskDoNothing()) {
        // A restore's one stream is split over its files' lines.
        const uint64_t disk = static_cast<uint32_t>(mFakeMode.getDiskThroughput());
        const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle> none;
        for (const HeadEntry& entry : mHeadTasks) {
            if (backup) {
                throttle(entry.task, disk, 0, none);
            } else {
                // With 3 lines and a disk throughput of 50, the output limit set on each head is
                // 150.
                throttle(entry.task, 0, disk * lines, none);
            }
        }
    }
}

void QEL_SessionManager::startBackup(
    const QEL_BackupMessage& message, QEL_OnlyPointer<QEL_CreationInfo> pCreationInfo,
    const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle>& pcThrottle)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_MutexLock lock(&mLock);
    prepare(std::move(pCreationInfo));
    if (mFakeMode.isEnabled()) {
        // Has to follow prepare, which supplies the line count, and reaches just the tasks
        // registered so far. The topology must therefore be complete before this method is called.
        throttleSimulation(true, pcThrottle);
        // Simulated disk reads make data of the stream's compression.
        mFakeMode.setCompressionSetting(message.getCompression());
    }
}

void QEL_SessionManager::startRestore(
    const QEL_RestoreMessage& /*message*/, QEL_OnlyPointer<QEL_CreationInfo> pCreationInfo,
    const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle>& pcThrottle)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_MutexLock lock(&mLock);
    prepare(std::move(pCreationInfo));
    if (mFakeMode.isEnabled()) {
        throttleSimulation(false, pcThrottle);
    }
}

void QEL_SessionManager::setPerformanceTrace(bool activate)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_MutexLock lock(&mLock);
    // In this state the creation info is in place and start has not yet run, so the setting
    // reaches the tasks before their first work.
    if (mState != PREPARED) {
        refuseState(__LINE__);
    }
    for (const QEL_CountedPointer<QEL_Task>& pcTask : mTasks) {
        pcTask->setPerformanceTrace(activate);
    }
}

// ---- running ---------------------------------------------------------------

QEL_CountedPointer<QEL_SessionManager::AbortTrigger> QEL_SessionManager::start()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_MutexLock lock(&mLock);
    // The lock is held until this method leaves. A line that ends on another thread meanwhile
    // waits in endLine until the start has succeeded or failed.
    if (mState != PREPARED) {
        refuseState(__LINE__);
    }
    setState(STARTING);
    // Dropped on the way out of a failed start, the trigger aborts the lines
    // already started.
    QEL_CountedPointer<AbortTrigger> pcTrigger(new (std::nothrow)
                                                   AbortTrigger(QEL_CountedPointer<QEL_SessionManager>(this)));
    // The trigger is declared after the lock and so is destroyed before it: when a start fails,
    // the abort runs with the lock still held.
    if (pcTrigger.get() == nullptr) {
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // A copy: a line that ends while the next one starts changes the lists.
    const std::vector<HeadEntry> heads = mHeadTasks;
    size_t next = 0;
    try {
        for (; next < heads.size(); ++next) {
            // Listed before it is started, so a task that ends inside its own start is found by
            // endLine. Listed afterwards, its end would be taken for a repeated report, and the
            // line would stay on the running list.
            mRunningHeadTasks.push_back(heads[next]);
            heads[next].task->start();
            fireEvent(LINE_STARTED, &heads[next].key);
        }
    } catch (...) {
        // The lines never started end with the others: they share stages
        // with the started ones (a multiplexer ends only when every input
        // has), and releasing the session waits for those stages' threads.
        for (size_t i = next + 1; i < heads.size(); ++i) {
            mRunningHeadTasks.push_back(heads[i]);
        }
        throw;
    }
    // This calls onSessionStart, so handlers hear of the session only after onStart for its lines.
    setState(RUNNING);
    return pcTrigger;
}

void QEL_SessionManager::taskEnded(const QEL_DataKey& dataKey, bool success)
{
    // The value is never read; its destructor does the work. It calls the success handlers after
    // endLine has given up its hold of the lock, so a slow onSuccess need not delay the ends of
    // other lines.
    const LineEnd told = endLine(dataKey, success);
}

QEL_SessionManager::LineEnd QEL_SessionManager::endLine(const QEL_DataKey& dataKey, bool success)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_SessionManager::taskEnded " << narrow(dataKey.getFileName()).data() << " "
                                                                << (success ? "true" : "false"));
    QEL_MutexLock lock(&mLock);
    // Reports that arrive after the end are dropped. Before the start, a report is an error and is
    // refused below.
    if (mState == DONE) {
        return LineEnd();
    }
    if (mState != RUNNING && mState != STARTING) {
        refuseState(__LINE__);
    }
    bool found = false;
    for (auto it = mRunningHeadTasks.begin(); it != mRunningHeadTasks.end(); ++it) {
        if (it->key == dataKey) {
            mRunningHeadTasks.erase(it);
            found = true;
            break;
        }
    }
    // The first report of a line decides. Later ones, such as the one abort adds after the task's
    // own, end here without touching lists or counters.
    if (!found) {
        QEL_TRACE(APPLICATION_MAX, narrow(dataKey.getFileName()).data() << " allready removed");
        return LineEnd();
    }
    const QEL_DataKey key = dataKey;
    LineEnd end;
    // The key is in the batch if writeStubs put it there earlier. Such a success is neither
    // recorded nor told now; commitStubBatch decides whether it becomes a success or a failure.
    if (success && std::find(mBatchedDataKeys.begin(), mBatchedDataKeys.end(), key) != mBatchedDataKeys.end()) {
        // Stored only once its batch is committed.
        mHeldSuccesses.push_back(key);
    } else if (success) {
        // The lists change now, so the session's end finds the line among
        // the succeeded whoever ends it.
        recordEvent(LINE_SUCCEEDED, &key);
        // Keeps onSessionDone from overtaking onSuccess. If the last line succeeds, the count is 1
        // and endWhenTold below only leaves mEndPending set; tellSuccess later brings the count to
        // 0 and ends the session. If the last line fails and no other success is being told, the
        // session ends right here.
        ++mSuccessesBeingTold;
        end = LineEnd(*this, key);
    } else {
        QEL_Task::ignoringFailure([&] { fireEvent(LINE_FAILED, &key); });
    }
    if (mRunningHeadTasks.empty()) {
        mEndPending = true;
        endWhenTold();
    }
    return end;
}

void QEL_SessionManager::tellSuccess(const QEL_DataKey& dataKey)
{
    // Calls the handlers directly because endLine has already recorded the key; fireEvent would
    // list it as succeeded twice. The guard makes sure the count below is lowered even when
    // telling fails, as the session could not end otherwise.
    QEL_Task::ignoringFailure([&] { callHandlers(LINE_SUCCEEDED, &dataKey); });
    QEL_MutexLock lock(&mLock);
    --mSuccessesBeingTold;
    endWhenTold();
}

void QEL_SessionManager::endWhenTold()
{
    // Reached from the last line's end and from each told success; whichever meets both conditions
    // last ends the session on its own thread.
    QEL_MutexLock lock(&mLock);
    if (!mEndPending || mSuccessesBeingTold > 0) {
        return;
    }
    // Cleared before the steps below, whose handlers may call back into this session on the same
    // thread, so that the end is not begun a second time.
    mEndPending = false;
    // Only a batch with lines waiting for it: a restore, or a backup
    // whose tails store each stub at once, has nothing to commit.
    if (!mBatchedDataKeys.empty() || !mHeldSuccesses.empty()) {
        commitStubBatch();
    }
    // The order matters: the commit still works through the tail tasks, and it moves held lines to
    // the succeeded list. Only then are resources released and DONE reported, with the lists
    // final.
    releaseResources();
    setState(DONE);
}

void QEL_SessionManager::abort()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_SessionManager::abort");
    QEL_MutexLock lock(&mLock);
    while (!mRunningHeadTasks.empty()) {
        // A copy, because the entry leaves the list during this pass while its task and key are
        // still in use.
        const HeadEntry entry = mRunningHeadTasks.front();
        QEL_Task::ignoringFailure([&] { entry.task->abort(false); });
        // The task base reports the end itself; this second report finds
        // the line gone and only traces.
        QEL_Task::ignoringFailure([&] { taskEnded(entry.key, false); });
        // Makes sure the loop advances when the reports did not remove the line, as when endLine
        // returns early in state DONE. Task and key are both compared, so that the next line, now
        // at the front, is not dropped without its own abort.
        if (!mRunningHeadTasks.empty() && mRunningHeadTasks.front().task.get() == entry.task.get() &&
            mRunningHeadTasks.front().key == entry.key) {
            mRunningHeadTasks.erase(mRunningHeadTasks.begin());
        }
    }
    // A success still being told on its line's thread ends the session
    // when it is told.
    if (!mEndPending) {
        setState(DONE);
    }
}

// ---- line end --------------------------------------------------------------

QEL_SessionManager::LineEnd::LineEnd(QEL_SessionManager& manager, const QEL_DataKey& dataKey)
    : mpcManager(&manager),
      mDataKey(dataKey)
{}

// Emptying the source leaves one object to tell the success. Two would call the handlers twice and
// lower the count twice for one line.
QEL_SessionManager::LineEnd::LineEnd(LineEnd&& other) noexcept
    : mpcManager(other.mpcManager),
      mDataKey(other.mDataKey)
{
    other.mpcManager = nullptr;
}

QEL_SessionManager::LineEnd& QEL_SessionManager::LineEnd::operator=(LineEnd&& other) noexcept
{
    if (this != &other) {
        // A success still waiting in the target is told before it is overwritten; otherwise its
        // count would never be lowered.
        tell();
        mpcManager = other.mpcManager;
        other.mpcManager = nullptr;
        mDataKey = other.mDataKey;
    }
    return *this;
}

QEL_SessionManager::LineEnd::~LineEnd()
{
    tell();
}

void QEL_SessionManager::LineEnd::tell() noexcept
{
    // The local reference keeps the session alive through the call, and clearing the member first
    // turns a second tell, such as the destructor's, into nothing.
    const QEL_CountedPointer<QEL_SessionManager> pcManager = mpcManager;
    mpcManager = nullptr;
    if (pcManager.get() != nullptr) {
        QEL_Task::ignoringFailure([&] { pcManager->tellSuccess(mDataKey); });
    }
}

void QEL_SessionManager::writeStubs(const QEL_DataKey& dataKey)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_MutexLock lock(&mLock);
    // Stubs are written for backups alone; a restore, or a session not yet prepared, passes
    // through unchanged.
    if (mpCreationInfo.get() == nullptr || mpCreationInfo->isRestore()) {
        return;
    }
    const uint64_t line = mpCreationInfo->indexOfDataKey(dataKey);
    // Every copy is asked before a stub is added to any. One full batch commits them all, and this
    // line's stub then opens the next batch on each copy.
    bool full = false;
    for (const TailEntry& entry : mTailTasks) {
        full = full || entry.task->isStubBatchFull();
    }
    if (full) {
        commitStubBatch();
    }
    bool pending = false;
    for (const TailEntry& entry : mTailTasks) {
        entry.task->addStub(mpCreationInfo->getObjectInfo(line), dataKey);
        pending = entry.task->hasPendingStubs() || pending;
    }
    if (pending) {
        // From here the line's success is held back, so this method has to run before the line is
        // reported as ended. Tails that stored the stub at once leave nothing pending, and the
        // success is told directly.
        mBatchedDataKeys.push_back(dataKey);
    }
}

void QEL_SessionManager::commitStubBatch()
{
    QEL_MutexLock lock(&mLock);
    // One flag covers all copies. If the first of two copies commits and the second raises, the
    // failure is logged and the held lines are reported as failed, since they are not stored on
    // every copy.
    bool committed = true;
    for (const TailEntry& entry : mTailTasks) {
        try {
            entry.task->commitStubs();
        } catch (const QEL_Exception& e) {
            QEL_DefaultLog::error(e.getMessage());
            committed = false;
        } catch (...) {
            QEL_DefaultLog::error(
                QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), int32_t(__LINE__), "commitStubs"));
            committed = false;
        }
    }
    mBatchedDataKeys.clear();
    // Taken out of the member before handlers run, so a call back into the session cannot report
    // these lines again. The clear gives the moved-from list a definite empty state.
    const KeyList held = std::move(mHeldSuccesses);
    mHeldSuccesses.clear();
    for (const QEL_DataKey& key : held) {
        // These keys were not recorded when their lines ended, so fireEvent is used here, which
        // records a success as well as telling it.
        QEL_Task::ignoringFailure([&] { fireEvent(committed ? LINE_SUCCEEDED : LINE_FAILED, &key); });
    }
}

void QEL_SessionManager::releaseResources()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_MutexLock lock(&mLock);
    // A copy keeps the walk valid should a task change the list while it is being released. A
    // failing release becomes a warning; the other tasks are still released and the session's
    // result stays as it is.
    const std::vector<QEL_CountedPointer<QEL_Task>> tasks = mTasks;
    for (const QEL_CountedPointer<QEL_Task>& pcTask : tasks) {
        try {
            pcTask->releaseResource();
        } catch (const QEL_Exception& e) {
            QEL_DefaultLog::warning(QEL_MsgString(2028, "VQM2028W", e.getMessage().toAscii().data()));
        } catch (...) {
            const QEL_UnknownException unknown(
                QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), int32_t(__LINE__), "..."));
            QEL_DefaultLog::warning(QEL_MsgString(2028, "VQM2028W", unknown.getMessage().toAscii().data()));
        }
    }
}

// ---- performance -----------------------------------------------------------

QEL_OnlyPointer<QEL_PerformanceMessage> QEL_SessionManager::createPerformanceMessage()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_SessionManager::createPerformanceMessage()");
    QEL_OnlyPointer<QEL_PerformanceMessage> pMessage(new QEL_PerformanceMessage());
    const uint32_t now = nowSeconds();
    QEL_MutexLock lock(&mLock);
    // Only lines running at this moment get a sample; those already ended are left out of the
    // message.
    for (const HeadEntry& head : mRunningHeadTasks) {
        QEL_TRACE(APPLICATION_MIN, "QEL_CSTR(headIter.key().getFileName())=" << narrow(head.key.getFileName()).data());
        QEL_CountedPointer<QEL_Task> pcCompress;
        // The walk does not stop at a match, so the last compression task listed under the key is
        // used. Without one the pointer stays empty, and the update takes the byte counts from the
        // head.
        for (const HeadEntry& keyed : mTasksByDataKey) {
            if (keyed.key == head.key && keyed.task.get() != nullptr &&
                keyed.task->isA(QEL_WString(u"QEL_CompressTask"))) {
                QEL_TRACE(APPLICATION_MIN, "found compress task");
                pcCompress = keyed.task;
            }
        }
        if (head.task.get() != nullptr) {
            pMessage->addSample(QEL_PerformanceMessage::Head::make(
                head.key.getFileName(), now, QEL_CountedPointer<QEL_ConcurrentObject>(head.task.get()),
                QEL_CountedPointer<QEL_ConcurrentObject>(pcCompress.get())));
        }
    }
    for (const TailEntry& tail : mTailTasks) {
        if (tail.task.get() == nullptr) {
            continue;
        }
        QEL_PerformanceMessage::Tail entry = QEL_PerformanceMessage::Tail::make(
            tail.key.getServerInfo().getServerValue(), QEL_CountedPointer<QEL_ConcurrentObject>(tail.task.get()));
        // A key without copy part names copy 0; so does one whose text this
        // reader cannot take apart.
        int32_t copy = 0;
        try {
            copy = tail.key.getCopyNumber();
        } catch (const QEL_Exception&) {
            copy = 0;
        }
        entry.mCopyNumber = copy > 0 ? static_cast<uint32_t>(copy) : 0;
        pMessage->addCounter(entry);
    }
    return pMessage;
}

void QEL_SessionManager::updatePerformanceMessage(QEL_PerformanceMessage& message)
{
    // Works without the session's lock, as the message carries its own references to the tasks. In
    // a head entry, mState 1 means closing, 2 ended without success and 3 ended with success.
    QEL_List<QEL_PerformanceMessage::Head>& heads = message.getSamples();
    for (int32_t i = 0; i < heads.size(); ++i) {
        QEL_PerformanceMessage::Head& head = heads.get(i);
        // A final state is reported once, then the entry stays as it is.
        if (head.mState > 1) {
            head.mReportFlag = false;
            continue;
        }
        head.mReportFlag = true;
        const QEL_CountedPointer<QEL_Task> pcHead = asTask(head.mpcHeadTask);
        if (pcHead.get() == nullptr) {
            continue;
        }
        const QEL_Task::PerformanceRecord record = pcHead->getPerformanceRecord();
        uint32_t compressionBusy = 0;
        const QEL_CountedPointer<QEL_Task> pcCompress = asTask(head.mpcCompressTask);
        // With compression, the two counts are what went into and came out of that task, say 1000
        // and 400. Without it both are the head's input, 1000 and 1000, which reads as no saving.
        if (pcCompress.get() != nullptr) {
            const QEL_Task::PerformanceRecord compressed = pcCompress->getPerformanceRecord();
            head.mBytesProcessed = compressed.bytesIn;
            head.mBytesCompressed = compressed.bytesOut;
            compressionBusy = compressed.busy;
        } else {
            head.mBytesProcessed = record.bytesIn;
            head.mBytesCompressed = record.bytesIn;
        }
        switch (record.state) {
        case QEL_Task::RUNNING:
            head.mTime = record.time;
            // The reader's load is what the head's busy value leaves of 100: busy 30 gives 70. The
            // subtraction is unsigned, so busy must not exceed 100.
            head.mReaderLoad = 100 - static_cast<uint32_t>(record.busy);
            head.mCompressionLoad = compressionBusy;
            break;
        case QEL_Task::CLOSING:
            // Looks at mState before the next line sets it: the first update in this state takes
            // the time from the record, later ones the current time.
            head.mTime = head.mState == 1 ? nowSeconds() : record.time;
            head.mState = 1;
            head.mReaderLoad = 0;
            head.mCompressionLoad = 0;
            break;
        case QEL_Task::CLOSED:
        case QEL_Task::FAILED:
        case QEL_Task::ABORTED: {
            const uint32_t now = nowSeconds();
            head.mTime = now;
            // The success flag picks the value, not which of the three end states was reached.
            // Both values exceed 1, so the next update clears the report flag and leaves the entry
            // frozen.
            head.mState = record.success ? 3 : 2;
            head.mEndTime = now;
            head.mReaderLoad = 0;
            head.mCompressionLoad = 0;
            break;
        }
        default:
            break;
        }
    }
    QEL_List<QEL_PerformanceMessage::Tail>& tails = message.getCounters();
    // Tails have no final state here; their load is read afresh on each update for as long as the
    // message holds the task.
    for (int32_t i = 0; i < tails.size(); ++i) {
        QEL_PerformanceMessage::Tail& tail = tails.get(i);
        const QEL_CountedPointer<QEL_Task> pcTail = asTask(tail.mpcTailTask);
        if (pcTail.get() != nullptr) {
            tail.mStorageLoad = pcTail->getPerformanceRecord().busy;
        }
    }
}
