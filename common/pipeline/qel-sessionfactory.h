#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/pipeline/qel-compresstask.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-tailtask.h"
#include "common/pipeline/qel-task.h"
#include "common/pipeline/qel-throttleddatablockallocator.h"
#include "common/storage/qel-object-description.h"
#include "library/base/qel-collection.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

// Turns one backup or restore message into a prepared session: a session
// manager that owns the task graph of the stream, linked head to tail. Per
// file line an asynchronous and a compression task when compression is on;
// the lines meet in one asynchronous task (one line) or a multiplexer with an
// input per line; a multiplier follows when there is more than one copy; each
// copy ends in a storage task, with an asynchronous task in front of it
// behind a multiplier. The factory also keeps weak references to its
// sessions (so a stop can abort them), marks the backup start and stop times
// on the file spaces of every server it backs up to, and writes and lists the
// incremental stubs of the meta file space.
//
// Threading: sessions are built on the calling handler's thread, one at a
// time (the server start set is not locked). The session list is guarded by
// mSessionsLock, so abortSessions on the stop handler's thread and the
// building of a session on a message handler's thread do not interfere;
// abortSessions aborts outside that lock.
class QEL_SessionFactory : public QEL_SimpleSessionFactory {
public:
    using Throttle = QEL_ThrottledDataBlockAllocator::ExternalThrottle;
    using StubList = QEL_Collection<MetaInfoKey>;

    // Logs VQM2017I with the block size for the functions "backup" and
    // "archive"; in simulation with a network rate, makes the backup
    // throttle (output at that rate) and the restore throttle (input).
    QEL_SessionFactory(const std::shared_ptr<SessionPool>& pcPool, const QEL_WString& function, uint32_t blockSize,
                       const QEL_WString& optionFile, bool performanceTrace, const QEL_FakeMode& fakeMode,
                       bool startPool);
    QEL_SessionFactory(const QEL_SessionFactory&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SessionFactory& operator=(const QEL_SessionFactory& other);
    // For "backup" and "archive", marks the backup end on every server whose
    // start was marked (best effort), then releases the rest.
    ~QEL_SessionFactory() noexcept(false) override;

    // An incremental stub: no data, the stub text as its object information,
    // the description given, low-level name the raw-device prefix and
    // "INCR". Failures as for the meta-information stubs.
    virtual void writeIncrementalStub(const QEL_ServerInfo& server, const QEL_CString& stubText,
                                      const QEL_CString& description);
    // Appends one key (description, object id, server) per incremental stub
    // whose description matches the pattern.
    virtual void queryIncrementalStubs(const QEL_ServerInfo& server, const QEL_CString& pattern, StubList& stubs);

    // The session in its prepared state; the caller adds its handlers and
    // starts it. A backup marks the start time on each server not yet
    // marked through this factory first (best effort, tried again by the
    // next backup after a failure).
    virtual QEL_CountedPointer<QEL_SessionManager> createBackupSession(const QEL_BackupMessage& message);
    virtual QEL_CountedPointer<QEL_SessionManager> createRestoreSession(const QEL_RestoreMessage& message);
    virtual QEL_OnlyPointer<QEL_CreationInfo> createCreationInfo(const QEL_BackupMessage& message);
    virtual QEL_OnlyPointer<QEL_CreationInfo> createCreationInfo(const QEL_RestoreMessage& message);
    virtual QEL_CountedPointer<QEL_SessionManager> createSessionManager(QEL_CreationInfo& creationInfo);
    virtual QEL_CountedPointer<QEL_Task> createAsyncTask(QEL_Task::Mode mode);
    virtual QEL_CountedPointer<QEL_Task> createMuxTask(uint64_t muxBound, QEL_Task::Mode mode);
    virtual QEL_CountedPointer<QEL_Task> createMultiplyerTask(QEL_Task::Mode mode);
    virtual QEL_CountedPointer<QEL_Task> createCompressTask(int32_t algorithm, uint32_t blockSize, QEL_Task::Mode mode);
    // VQM9211E for a creation info of another mode than backup or restore.
    virtual QEL_CountedPointer<QEL_TailTask> createZarnTask(QEL_CreationInfo& creationInfo, uint64_t index);
    // Keeps every description (the factory owns them from here) under its
    // file name, backup id and description, where a restore's creation
    // info finds its object information.
    virtual void setInquireList(const QEL_Collection<QEL_Object_Description*>& inquireList);

    // Aborts every session of this factory that still exists; a failing
    // abort is traced and the walk goes on.
    void abortSessions();

    // The size of the protected database in bytes, measured by the front end
    // after the run; the end marks of the servers carry it when the factory
    // ends (0: none is reported).
    void setProtectSize(uint64_t bytes);
    uint64_t getProtectSize() const;
    // Forgets the sessions that are gone and observes this one.
    void addSessionManager(const QEL_CountedPointer<QEL_SessionManager>& pcManager);
    // Adds the copy's mux key to the creation info; a backup id of other
    // than 16 characters raises VQM9206E.
    void updateZarnConnection(QEL_CreationInfo& target, int32_t copyNumber, const QEL_ServerInfo& serverInfo,
                              const QEL_WString& backupDescription, bool isArchive, int32_t versionNumber);

    uint32_t getBlockSize() const { return mBlockSize; }
    const QEL_CountedPointer<Throttle>& getBackupThrottle() const { return mpcBackupThrottle; }
    const QEL_CountedPointer<Throttle>& getRestoreThrottle() const { return mpcRestoreThrottle; }

protected:
    // Building blocks of the topology. Each returns or links what it made.
    struct Connectors {
        QEL_CountedPointer<QEL_Task> head;
        QEL_CountedPointer<QEL_Task> tail;
    };
    Connectors createIntermediateTopology(QEL_SessionManager& session, QEL_CreationInfo& creationInfo);
    void createHeadTopology(QEL_SessionManager& session, QEL_CreationInfo& creationInfo,
                            const QEL_CountedPointer<QEL_Task>& pcConnector);
    void createHeadLine(QEL_SessionManager& session, QEL_CreationInfo& creationInfo,
                        const QEL_CountedPointer<QEL_Task>& pcConnector, uint64_t lineIndex);
    void createTailTopology(QEL_SessionManager& session, QEL_CreationInfo& creationInfo,
                            const QEL_CountedPointer<QEL_Task>& pcConnector);
    void createTailLine(QEL_SessionManager& session, QEL_CreationInfo& creationInfo,
                        const QEL_CountedPointer<QEL_Task>& pcConnector, uint64_t index);
    // predecessor -> successor, the successor registered with the session.
    static void linkTasks(QEL_SessionManager& session, const QEL_CountedPointer<QEL_Task>& pcPredecessor,
                          const QEL_CountedPointer<QEL_Task>& pcSuccessor);
    static void linkKeyTasks(QEL_SessionManager& session, const QEL_DataKey& key,
                             const QEL_CountedPointer<QEL_Task>& pcPredecessor,
                             const QEL_CountedPointer<QEL_Task>& pcSuccessor);

    // The backup start mark of one server; raises on failure.
    virtual void markBackupStart(const QEL_ServerInfo& server);

private:
    // The end mark (called by the destructor, so not replaceable).
    void markBackupStop(const QEL_ServerInfo& server);
    bool isBackupFunction() const;
    bool hasStartMark(const QEL_ServerInfo& server) const;
    QEL_WString optionFileOf(const QEL_ServerInfo& server) const;
    static QEL_Task::Mode modeOf(const QEL_CreationInfo& creationInfo);

    QEL_CountedPointer<Throttle> mpcBackupThrottle;
    QEL_CountedPointer<Throttle> mpcRestoreThrottle;
    QEL_Mutex mSessionsLock;
    std::vector<QEL_WeakReference> mSessionManagers;  // guarded by mSessionsLock
    std::vector<ServerKey> mServerStartSet;           // only grows
    uint32_t mBlockSize;
    bool mPerformanceTrace;
    std::atomic<uint64_t> mProtectSize;  // set on the front end's thread, read by the destructor
};
