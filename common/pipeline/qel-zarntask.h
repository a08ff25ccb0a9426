#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-serverinfo.h"
#include "common/pipeline/qel-tailtask.h"
#include "common/pipeline/qel-taskclass.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-resourcecontroller.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/util/qel-struct64.h"

class QEL_CreationInfo;

// The storage task, the tail of every line: one per server copy of a
// stream. On backup it writes the data blocks it is given, whole and one
// after another, into one object of the multiplexed-data file space
// ("\<backup id>_<server number>"), commits it when the stream is closed and
// then stores one stub per file in the data file space. On restore it reads
// that object back, one stored block per read. It borrows one session of the
// pool for its whole life and gives it back by dropping the holder.
//
// Threading: every operation that touches the session, its operations or the
// transaction runs under the task base's state lock. The task is driven by
// its predecessor's thread (backup), by its reader's thread (restore) and by
// the session manager's thread (writeStubs); the borrowed session is used
// only by this task.
class QEL_ZarnTask : public QEL_TaskClass<QEL_ZarnTask, QEL_TailTask> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ZarnTask";

    using SessionPool = QEL_ResourceController<QEL_ServerInfo, QEL_Brevik::Session>;

    // The copy of the given index of the creation info; the mode is the
    // creation info's. Opens the object on backup, begins the retrieval on
    // restore. The pool must outlive the task's session.
    QEL_ZarnTask(QEL_CreationInfo& creationInfo, const std::shared_ptr<SessionPool>& pSessionManager, uint64_t index,
                 uint32_t traceMask = 64, uint32_t dataTraceMask = 128,
                 const QEL_WString& name = QEL_WString(u"pcZarnTask"));
    QEL_ZarnTask(const QEL_ZarnTask&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ZarnTask& operator=(const QEL_ZarnTask& other);
    // Aborts; nothing it raises leaves the destructor.
    ~QEL_ZarnTask() noexcept(false) override;

    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mProperties; }

    // Only after the backup was closed (state 3), else VQM9211E. The first
    // stub of a stream joins the data object's transaction, so that one
    // commit makes the file's data and its stub durable together; each
    // later stub has a transaction of its own. A stub that cannot be named
    // or sent raises QEL_ZarnException VQM5006E (the data object is
    // committed alone first, for the stream's other files), a failing commit
    // VQM5005E when it held the data object, else VQM5007E. Once the data
    // object's commit failed, every later stub raises VQM5005E: it would
    // name data the server does not hold.
    void writeStubs(VornObjectInfo& record, const QEL_DataKey& dataKey) override;
    // The stubs of the stream in batches (the session manager's way): the
    // first joins the data object's transaction and the later ones the same
    // transaction, up to the server's objects per transaction, and
    // commitStubs commits them together: one commit for the data and every
    // file of the stream. A stub that cannot be named or sent raises
    // VQM5006E after what the batch holds was committed for the stream's
    // other files. A failed commit (VQM5005E, or VQM5007E without the data
    // object) loses the whole batch, and every later addStub and
    // commitStubs raises VQM5005E, so that no file of it counts as stored;
    // so does a batch dropped by an abort or a release before its commit.
    void addStub(VornObjectInfo& record, const QEL_DataKey& dataKey) override;
    bool hasPendingStubs() override;
    bool isStubBatchFull() override;
    void commitStubs() override;

    // "lumo" and "lumomux", preceded by the simulation file-space prefix when
    // simulation is on.
    static QEL_CString dataFilespaceName();
    static QEL_CString muxFilespaceName();

    // The size estimate of a data object of that total file size: the
    // digits of VORN_ESTIMATED_SIZE when it is set (anything else in it
    // gives 0), else (total / 100 + 1) * (100 + p) + block size with p from
    // VORN_ZARNOFFSET when it is not negative, else 10; all bits set when
    // the product overflows. A total of 0 gives 0.
    static dsStruct64_t computeSizeEstimate(dsStruct64_t totalSize, uint32_t blockSize);

    // The stub's high- and low-level names of a file, split at the last
    // delimiter (the server's high-level delimiter). A name longer than the
    // API's fields raises QEL_Brevik::Exception: cut, it would name another
    // file. The constructor of a backup checks every file of the stream so.
    static void stubName(const QEL_WString& fileName, char16_t delimiter, QEL_WString& highLevel,
                         QEL_WString& lowLevel);
    // Raises as stubName does, without making the names: the planner checks
    // every file of a list so as it reads it.
    static void checkStubName(const QEL_WString& fileName, char16_t delimiter);

protected:
    void doStart() override;
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override;
    QEL_OnlyPointer<QEL_DataMessage> doRead() override;
    void doCloseBackup() override;
    void doReleaseResource() override;
    void doAbort() override;

private:
    QEL_Brevik::Session& session() const;
    // The send is over (the operation is destroyed, which closes the object).
    void endSend();
    // A data object closed but not yet committed (no stub came to join it)
    // is committed, as the close would have done; the release, the abort
    // and the destruction call it before they drop the transaction.
    void commitClosedObject();
    // Only after the close (state 3), else VQM9211E.
    void requireClosed(int32_t line) const;
    // Names the file's stub and sends it, without data, in the transaction.
    void sendStub(QEL_Brevik::Session::Transaction& transaction, QEL_Brevik::Session& stubSession,
                  VornObjectInfo& record, const QEL_DataKey& dataKey);
    // The same; on a fault onFault runs first (it keeps what the stream's
    // other files need), and a fault of the storage API becomes VQM5006E.
    void sendStub(QEL_Brevik::Session::Transaction& transaction, QEL_Brevik::Session& stubSession,
                  VornObjectInfo& record, const QEL_DataKey& dataKey, const std::function<void()>& onFault);
    // Commits the open batch, if any; a failure marks it lost and raises.
    void commitBatch();
    // A batch dropped uncommitted: none of its files may count as stored.
    void dropBatch();
    QEL_OnlyPointer<QEL_DataMessage> readBlock();
    [[noreturn]] void dumpAndRethrow(int16_t rc, const brvDataBlk& record, uint64_t received, QEL_DataMessage& message);

    QEL_DataBlockAllocator::PropertyTable mProperties;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator;  // restore only, from doStart
    uint32_t mBlockSize;
    int16_t mRc;
    std::shared_ptr<SessionPool> mpSessionManager;
    SessionPool::Holder mSession;  // empty once given back
    // Destroyed in reverse order: operations before what they belong to.
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> mpTransaction;
    bool mObjectClosed = false;  // backup: the send ended, mpTransaction awaits the first stub
    bool mObjectLost = false;    // backup: the data object's commit failed
    // Backup, addStub's batch in mpTransaction: its objects (the data
    // object counted when it joined), 0 when none is open.
    uint32_t mBatchObjects = 0;
    bool mBatchHoldsObject = false;
    bool mBatchLost = false;  // a batch's commit failed or it was dropped
    QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> mpSendOperation;
    QEL_OnlyPointer<QEL_Brevik::Session::GetData> mpGetData;
    QEL_OnlyPointer<QEL_Brevik::Session::Get_Operation> mpGetOperation;
    QEL_MuxKey mMuxKey;
    QEL_CString mOwner;  // backup: the objects' owner, set by the constructor
    dsStruct64_t mTotalSize;
    QEL_OnlyPointer<dsStruct64_t> mpObjectId;  // restore: until the first read
};
