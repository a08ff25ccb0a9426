#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-tailtask.h"
#include "common/pipeline/qel-task.h"
#include "common/pipeline/qel-throttleddatablockallocator.h"
#include "common/profiles/qel-fakemode.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-mutex.h"

// Owns the tasks of one backup or restore stream and follows its lines: the
// head task of every file line (by data key), the tail tasks that store or
// fetch the server objects (by mux key) and every task between. When a head
// task is closed or aborted the task base reports it here; the line's end
// goes to the event handlers, and the end of the last line releases every
// task's resources and ends the session.
//
// States: 1 created, 2 prepared, 8 starting, 4 running, 16 done. Each change
// of state is also fired as the event of its number; events 32, 64 and 128
// are a line's start, success and failure.
//
// Threading: mLock (recursive) guards every member below it except the
// simulation settings, which are fixed after startBackup or startRestore,
// and the handler list, which is filled before start. Every operation that
// reads or changes the session takes mLock for its whole run; event handlers
// run with it held, on the calling thread, but for the success of a line
// that its head task ended by abort: that one is told on the ending thread
// once the task has given up its own lock and mLock, so the lines of a
// stream that end together are told side by side. The session's end waits
// for every such telling: the last one to finish ends it. Lock order: mLock before any
// task's state lock (a registered task gives up its own lock to take mLock,
// then takes its own again). releaseResources waits for the tasks' threads
// while holding mLock, so no pipeline thread may need mLock to end: only the
// threads that drive the head tasks (feeders, drains, the session's owner)
// take it. updatePerformanceMessage takes no lock; each task guards its own
// record.
class QEL_SessionManager : public QEL_ConcurrentObject {
public:
    static constexpr int32_t CREATED = 1;
    static constexpr int32_t PREPARED = 2;
    static constexpr int32_t STARTING = 8;
    static constexpr int32_t RUNNING = 4;
    static constexpr int32_t DONE = 16;

    static constexpr int32_t LINE_STARTED = 32;
    static constexpr int32_t LINE_SUCCEEDED = 64;
    static constexpr int32_t LINE_FAILED = 128;

    using KeyList = std::vector<QEL_DataKey>;

    // How the session reports to the rest of the data mover. Called with the
    // session manager's lock held, except onSuccess, which may also come
    // without it and at the same time as other lines' onSuccess on their own
    // threads (see the class comment); a handler may call the session
    // manager. onSessionDone comes after every line's end was told.
    class EventHandler {
    public:
        virtual ~EventHandler() noexcept(false);
        virtual void onSessionStart(QEL_SessionManager& manager);
        virtual void onStart(QEL_SessionManager& manager, const QEL_DataKey& dataKey);
        virtual void onSuccess(QEL_SessionManager& manager, const QEL_DataKey& dataKey);
        virtual void onFailure(QEL_SessionManager& manager, const QEL_DataKey& dataKey);
        // Both lists are the session manager's own.
        virtual void onSessionDone(QEL_SessionManager& manager, const KeyList& succeeded, const KeyList& pending);
        // Another operation of this handler failed; this one traces it.
        virtual void onHandlerError(QEL_Exception& exception, QEL_SessionManager& manager);
    };

    // Aborts the session when the last reference to it goes; a done session
    // stays as it is. Keeps the session manager alive while it exists.
    class AbortTrigger : public QEL_ConcurrentObject {
    public:
        explicit AbortTrigger(const QEL_CountedPointer<QEL_SessionManager>& pcManager);
        AbortTrigger(const AbortTrigger&) = delete;
        AbortTrigger& operator=(const AbortTrigger&) = delete;
        ~AbortTrigger() noexcept(false) override;

    private:
        QEL_CountedPointer<QEL_SessionManager> mpcManager;
    };

    // Walks one of the session's collections with the session's lock held
    // for the walker's whole life: next, then current.
    template <class T>
    class LockedIterator {
    public:
        LockedIterator(QEL_Mutex& mutex, const std::vector<T>& items) : mLock(&mutex), mItems(items) {}
        LockedIterator(const LockedIterator&) = delete;
        LockedIterator& operator=(const LockedIterator&) = delete;
        bool next() { return ++mPosition < mItems.size(); }
        const T& current() const { return mItems.at(mPosition); }

    private:
        QEL_MutexLock mLock;
        const std::vector<T>& mItems;
        size_t mPosition = static_cast<size_t>(-1);
    };

    // A line's success still to be told, without any lock, when this goes
    // (by the head task, once it has given up its own lock and the
    // session's). Keeps the session manager alive; empty when nothing is to
    // be told.
    class LineEnd {
    public:
        LineEnd() = default;
        LineEnd(QEL_SessionManager& manager, const QEL_DataKey& dataKey);
        LineEnd(LineEnd&& other) noexcept;
        LineEnd& operator=(LineEnd&& other) noexcept;
        LineEnd(const LineEnd&) = delete;
        LineEnd& operator=(const LineEnd&) = delete;
        ~LineEnd();

    private:
        void tell() noexcept;

        QEL_CountedPointer<QEL_SessionManager> mpcManager;
        QEL_DataKey mDataKey;
    };

    struct HeadEntry {
        QEL_DataKey key;
        QEL_CountedPointer<QEL_Task> task;
    };
    struct TailEntry {
        QEL_MuxKey key;
        QEL_CountedPointer<QEL_TailTask> task;
    };

    // Takes a copy of the simulation settings of the factory that builds the
    // session.
    explicit QEL_SessionManager(const QEL_FakeMode& fakeMode);
    QEL_SessionManager(const QEL_SessionManager&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SessionManager& operator=(const QEL_SessionManager& other);
    // Deletes the event handlers in list order; failures are traced.
    ~QEL_SessionManager() noexcept(false) override;

    // Prepare the session (state 1 to 2, VQM9211E otherwise). In simulation
    // they throttle the tail and head tasks' blocks; the throttle may be empty.
    virtual void startBackup(const QEL_BackupMessage& message, QEL_OnlyPointer<QEL_CreationInfo> pCreationInfo,
                             const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle>& pcThrottle);
    virtual void startRestore(const QEL_RestoreMessage& message, QEL_OnlyPointer<QEL_CreationInfo> pCreationInfo,
                              const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle>& pcThrottle);
    // Every task, in registration order; only while prepared (VQM9211E).
    virtual void setPerformanceTrace(bool activate);
    // Starts every head task (only while prepared, VQM9211E otherwise) and
    // hands out the trigger whose last release aborts the session.
    virtual QEL_CountedPointer<AbortTrigger> start();
    // Aborts every running line; the session is done afterwards.
    virtual void abort();
    // The head task of the line was closed: every tail task writes the line's
    // stub. A restore session does nothing. Tail tasks that batch their
    // stubs hold them until the end of the session's last line (or until a
    // batch is full): one commit then makes the stream's data and every stub
    // durable, and only then are the batch's lines told as succeeded, or, if
    // a commit failed, all of them as failed.
    virtual void writeStubs(const QEL_DataKey& dataKey);
    // One head entry per running line, one tail entry per tail task.
    virtual QEL_OnlyPointer<QEL_PerformanceMessage> createPerformanceMessage();
    // Refreshes the entries from their tasks' performance records.
    virtual void updatePerformanceMessage(QEL_PerformanceMessage& message);
    // releaseResource of every task in registration order; a failure is
    // logged as VQM2028W and the walk goes on.
    virtual void releaseResources();

    // Registration, by the session factory before start. addHeadTask links
    // the task back to this session manager.
    void addHeadTask(const QEL_DataKey& dataKey, const QEL_CountedPointer<QEL_Task>& pcTask);
    void addTailTask(const QEL_MuxKey& muxKey, const QEL_CountedPointer<QEL_TailTask>& pcTask);
    void addTask(const QEL_DataKey& dataKey, const QEL_CountedPointer<QEL_Task>& pcTask);
    void addTask(const QEL_MuxKey& muxKey, const QEL_CountedPointer<QEL_Task>& pcTask);
    void addTask(const QEL_CountedPointer<QEL_Task>& pcTask);
    // Before start only; the session manager owns the handler from here.
    void addEventHandler(QEL_OnlyPointer<EventHandler> pHandler);

    // A head task's line ended (closed: true; aborted: its success flag).
    // Everything is told before it returns.
    void taskEnded(const QEL_DataKey& dataKey, bool success);
    // The same, but a success is told when the result goes: a head task
    // keeps it until it holds no lock.
    LineEnd endLine(const QEL_DataKey& dataKey, bool success);

    // Empty when none.
    QEL_CountedPointer<QEL_Task> getTask(const QEL_DataKey& dataKey);
    QEL_CountedPointer<QEL_TailTask> getTailTask(const QEL_MuxKey& muxKey);
    LockedIterator<QEL_DataKey> getDataKeyIterator() { return LockedIterator<QEL_DataKey>(mLock, mDataKeys); }
    LockedIterator<TailEntry> getTailTaskIterator() { return LockedIterator<TailEntry>(mLock, mTailTasks); }
    LockedIterator<QEL_CountedPointer<QEL_Task>> getTaskIterator()
    {
        return LockedIterator<QEL_CountedPointer<QEL_Task>>(mLock, mTasks);
    }
    QEL_FakeMode getFakeMode() const;
    // The key under which the very task is a head task; VQM9206E ("head
    // task", its address) for any other task.
    QEL_DataKey findDataKey(const QEL_Task& task);
    int32_t getState();
    // The stream's creation info: its mode flag tells a backup session (0)
    // from a restore session (1). VQM9203E before startBackup or startRestore.
    const QEL_CreationInfo& getCreationInfo();
    bool hasCreationInfo();

    // The lock a registered task takes before its own.
    QEL_Mutex& getLock() { return mLock; }

private:
    void prepare(QEL_OnlyPointer<QEL_CreationInfo> pCreationInfo);
    [[noreturn]] void refuseState(int32_t line);
    void setState(int32_t state);
    // Commits every tail task's batch of stubs and tells each line of it
    // its end: succeeded when every commit went through, failed otherwise
    // (the commit's fault is logged).
    void commitStubBatch();
    // dataKey is null for the events without a line.
    void fireEvent(int32_t event, const QEL_DataKey* pDataKey);
    // fireEvent in two halves: the session's lists, under mLock, and the
    // handlers.
    void recordEvent(int32_t event, const QEL_DataKey* pDataKey);
    void callHandlers(int32_t event, const QEL_DataKey* pDataKey);
    // A line's success told without mLock; then the session ends if it waits.
    void tellSuccess(const QEL_DataKey& dataKey);
    // Once the last line has ended and no success is being told: commits
    // what waits in a batch, releases every task, and the session is done.
    void endWhenTold();
    // In simulation: throttles of the tail tasks for the server, of the head
    // tasks for the disk.
    void throttleSimulation(bool backup,
                            const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle>& pcThrottle);
    void throttle(const QEL_CountedPointer<QEL_Task>& pcTask, uint64_t input, uint64_t output,
                  const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle>& pcThrottle);

    mutable QEL_Mutex mLock;
    int32_t mState;
    QEL_FakeMode mFakeMode;
    std::vector<HeadEntry> mHeadTasks;
    std::vector<HeadEntry> mRunningHeadTasks;
    std::vector<TailEntry> mTailTasks;
    std::vector<QEL_CountedPointer<QEL_Task>> mTasks;
    std::vector<HeadEntry> mTasksByDataKey;  // several per key
    std::vector<std::pair<QEL_MuxKey, QEL_CountedPointer<QEL_Task>>> mTasksByMuxKey;
    std::vector<QEL_CountedPointer<QEL_Task>> mUnkeyedTasks;
    KeyList mDataKeys;
    QEL_OnlyPointer<QEL_CreationInfo> mpCreationInfo;
    std::vector<EventHandler*> mEventHandlers;  // owned
    KeyList mPendingDataKeys;
    KeyList mSucceededDataKeys;
    KeyList mBatchedDataKeys;  // stubs waiting in a tail task's batch
    KeyList mHeldSuccesses;    // lines closed, their success told after the batch's commit
    int32_t mSuccessesBeingTold = 0;  // successes handed out by endLine, not yet told
    bool mEndPending = false;         // the last line has ended; the end waits for the tellings
};
