#pragma once
#include <array>
#include <cstdint>
#include <vector>
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "dravik/acceptor/qel-livingcollection.h"
#include "dravik/acceptor/qel-livingpointer.h"
#include "dravik/restore/qel-datasource.h"
#include "dravik/restore/qel-datasourcetable.h"
#include "dravik/restore/qel-restoretarget.h"
#include "dravik/restore/qel-storagedevice.h"
#include "dravik/restore/qel-storagedevicemanager.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-consthashfunction.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-hashset.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-mutexlock.h"

// Plans and tracks one restore that may read from several servers, copies
// and stored objects over several data-mover sessions: which session reads
// which files from which object, and what becomes of a file that failed.
//
// Threading: mLock (recursive) is held by every public operation from start
// to end and guards every field and the whole restore model (targets, data
// sources, devices, the device manager), which has no locks of its own. The
// handlers are called with the lock held and must not wait for another
// connection's thread.
class QEL_RestoreSupervisor : public QEL_ConcurrentObject {
public:
    static constexpr int32_t COLLECTING = 0;
    static constexpr int32_t ACTIVE = 1;
    static constexpr int32_t FINISHED = 2;
    static constexpr int32_t BUSY = 3;
    static constexpr int32_t kTargetBuckets = 997;
    static constexpr int32_t kBuckets = 47;

    // Failure reasons handed to handleObjectFailed.
    static constexpr int32_t REASON_NOT_FOUND = 0;
    static constexpr int32_t REASON_FAILED = 1;
    static constexpr int32_t REASON_SHUTDOWN = 2;

    // Receives the final verdict on every file. A false answer asks to stop:
    // the supervisor shuts down at the end of the current step.
    class OperationsHandler {
    public:
        virtual bool handleObjectRestored(const QEL_DataKey& dataKey, QEL_RestoreSupervisor& supervisor) = 0;
        virtual bool handleObjectFailed(const QEL_DataKey& dataKey, QEL_RestoreSupervisor& supervisor,
                                        int32_t reason) = 0;
        virtual void handleObjectRetried(const QEL_DataKey& dataKey, int32_t retryCount,
                                         QEL_RestoreSupervisor& supervisor) = 0;
        virtual void handleDataSourceAbandoned(QEL_DataSource* pSource, QEL_RestoreSupervisor& supervisor) = 0;
        virtual ~OperationsHandler() = default;
    };

    // Decides whether an object that failed is read again.
    class RetryHandler {
    public:
        static constexpr int32_t REUSE_NOW = 0;
        static constexpr int32_t REUSE_LATER = 1;
        static constexpr int32_t REUSE_NEVER = 2;
        virtual bool isRetryAllowed() = 0;
        virtual int32_t checkRetry(QEL_DataSource* pSource, int32_t status, QEL_RestoreSupervisor& supervisor) = 0;
        virtual ~RetryHandler() = default;
    };

    using ServerIterator = QEL_UnsafeCollectionIterator<QEL_ServerInfo>;

    explicit QEL_RestoreSupervisor(int32_t activeCopyNumber);
    QEL_RestoreSupervisor(const QEL_RestoreSupervisor&) = delete;
    QEL_RestoreSupervisor& operator=(const QEL_RestoreSupervisor&) = delete;
    ~QEL_RestoreSupervisor() noexcept(false) override;

    virtual bool changeTargetState(QEL_RestoreTarget* pTarget, int32_t newState, int32_t reason = 0);
    virtual void shutdown();
    virtual void setRetryHandler(QEL_OnlyPointer<RetryHandler>& handler);
    virtual void setOperationsHandler(QEL_OnlyPointer<OperationsHandler>& handler);
    virtual void insertStorageDevice(const QEL_StorageDevice::Index& index,
                                     const QEL_LivingPointer<QEL_StorageDevice>& device);
    virtual bool isFinished();
    virtual bool wasSuccessful();
    virtual int32_t getActiveCopyNumber();
    virtual QEL_LivingPointer<QEL_StorageDevice> getStorageDevice(const QEL_StorageDevice::Index& index);
    virtual QEL_ServerInfo getServerInfo(int32_t sessionIndex);

    // Raises VQM1024E for the first file that the list names a second time
    // or that the restore holds already, before any of the list is entered:
    // a refused list must not reach the data mover either.
    template <class Record>
    void checkInquireData(const Record* pRecords, int32_t count)
    {
        std::vector<QEL_WString> names;
        names.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            names.push_back(pRecords[i].getfilename());
        }
        requireEachNamedOnce(names);
    }
    // The restore list: any record type with getfilename, getBackupId (the
    // first 16 characters) and getTargetPath (the restore destination: the
    // file's own name when its list line names no target). Without the
    // check first, a file named twice raises VQM1024E; the earlier targets
    // stay.
    template <class Record>
    void addInquireData(const Record* pRecords, int32_t count)
    {
        QEL_MutexLock lock(&mLock);
        requireState(COLLECTING, __LINE__);
        for (int32_t i = 0; i < count; ++i) {
            addInquireTarget(pRecords[i].getfilename(), pRecords[i].getBackupId(), pRecords[i].getTargetPath());
        }
    }
    // One file of the restore list; what addInquireData does per record.
    void addInquireTarget(const QEL_WString& fileName, const QEL_WString& backupId, const QEL_WString& destination);

    virtual bool addInquiredData(const QEL_InquiredMessage& inquired);
    virtual bool handleRestoreResponse(const QEL_RestoreResponseMessage& response);
    virtual int32_t getSessionIndexForServer(const QEL_WString& serverName);
    virtual QEL_OnlyPointer<QEL_RestoreMessage> getRestoreMessageForSession(int32_t sessionIndex);
    virtual QEL_OnlyPointer<QEL_RestoreMessage> getRestoreMessageForServer(const QEL_ServerInfo& server);
    virtual QEL_OnlyPointer<QEL_RestoreMessage> getSequentialRestoreMessage(const QEL_WString& fileName,
                                                                            const QEL_WString& serverName);

    ServerIterator getServerIterator();
    // The destination that the restore requests give for the file, as
    // addInquireData resolved it; false for a file not in the restore list.
    bool findDestination(const QEL_WString& fileName, QEL_WString& destination);
    void setTargetRestorable(const QEL_WString& fileName);
    void changeActiveLogCopy();
    int32_t getState();
    int32_t getHighestCopyNumber();

private:
    using Targets = QEL_HashSet<QEL_WString, QEL_LivingPointer<QEL_RestoreTarget>, QEL_ValHash<QEL_WString>>;
    using Devices = QEL_HashSet<QEL_StorageDevice::Index, QEL_LivingPointer<QEL_StorageDevice>,
                                QEL_ValHash<QEL_StorageDevice::Index>>;
    using SessionServers = QEL_HashSet<int32_t, QEL_ServerInfo, QEL_ConstHashFunction<int32_t, QEL_BasicTypeHash>>;

    void requireState(int32_t state, int32_t line) const;
    void requireEachNamedOnce(const std::vector<QEL_WString>& names);
    int32_t registerSession(const QEL_ServerInfo& server);
    QEL_OnlyPointer<QEL_RestoreMessage> buildMessage(QEL_DataSource& source, const QEL_ServerInfo& server,
                                                     int32_t sessionIndex);
    QEL_OnlyPointer<QEL_RestoreMessage> getRestoreMessageForServerAndSessionIndex(const QEL_ServerInfo& server,
                                                                                  int32_t sessionIndex);
    bool switchCopyToContinueRestore();
    // Whether any target is in one of the states of the mask, from the
    // counts kept per state: asked after every answer, where a walk of
    // every target made a restore's cost grow with the square of its files.
    bool hasTargetIn(int32_t mask) const;
    void countStateChange(int32_t from, int32_t to);
    QEL_RestoreTarget* targetOf(const QEL_WString& fileName);
    void applyRetryVerdicts(const QEL_RestoreResponseMessage& response, bool& ok);
    OperationsHandler& operations(int32_t line);

    mutable QEL_Mutex mLock;
    int32_t mState = COLLECTING;
    QEL_OnlyPointer<OperationsHandler> mpOperationsHandler;
    QEL_OnlyPointer<RetryHandler> mpRetryHandler;
    int32_t mActiveCopyNumber;
    int32_t mHighestCopyNumber = 0;
    int32_t mNextSessionIndex = 0;
    Targets mRestoreTargets{kTargetBuckets};
    QEL_DataSourceTable mDataSources{kBuckets};
    QEL_StorageDeviceManager mStorageDeviceManager;
    QEL_List<QEL_ServerInfo> mServers;
    Devices mStorageDevices{kBuckets};
    QEL_CountedPointer<QEL_LivingCollection> mpcLivingCollection;
    SessionServers mSessionServers{kBuckets};
    // Targets per state, indexed by the state's bit (NEW .. FAILED).
    std::array<int32_t, 5> mTargetsIn{};
};
