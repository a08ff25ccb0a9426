#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-serverinfo.h"
#include "dravik/acceptor/qel-livingcollection.h"
#include "dravik/restore/qel-restorestate.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-wstring.h"

class QEL_RestoreSupervisor;
class QEL_RestoreTarget;
class QEL_StorageDevice;

// One stored (possibly multiplexed) object of a restore, on one or more
// servers, and the files whose data it holds. The first key it is given
// fixes its description, copy, server and management class; the restore
// order comes from the keys of that first server.
//
// Threading: none of its own; used only under the lock of the restore
// supervisor whose living collection holds it.
class QEL_DataSource : public QEL_LivingCollection::UnsynchronizedMember {
public:
    static constexpr int32_t NEW = 1;
    static constexpr int32_t ACTIVE = 2;
    static constexpr int32_t IGNORED = 4;
    // The keys are walked in the order of the table of 47 buckets that held
    // them before: by the server's hash modulo 47, then by first arrival (a
    // later key of a server takes its place). That order picks a source's
    // first server and device, so it stays; the keys themselves are a short
    // vector, since a restore builds one source per stored object, most on
    // one server, and a table of 47 buckets (some 12 KB) made each cost far
    // more than its content.
    static constexpr int32_t kBuckets = 47;

    using RestoreOrder = std::array<uint32_t, 5>;
    using MuxKeys = std::vector<std::pair<QEL_ServerInfo, QEL_MuxKey>>;
    // In arrival order; a target given again keeps its place and takes the
    // new size.
    using Targets = std::vector<std::pair<QEL_RestoreTarget*, double>>;

    QEL_DataSource();
    QEL_DataSource(const QEL_DataSource&) = delete;
    QEL_DataSource& operator=(const QEL_DataSource&) = delete;
    ~QEL_DataSource() noexcept(false) override;
    void collectionEnded() override {}

    // Only while new. A key of another object or copy: VQM9206E, nothing kept.
    void addRestoreTarget(QEL_RestoreTarget* pTarget, double size, const QEL_MuxKey& muxKey);
    // Only while new: places the source on a device (found under any of its
    // keys' indexes, else a new one by the first key's media class) and
    // registers it with its targets and the device.
    void setActive(QEL_RestoreSupervisor& supervisor, const QEL_CountedPointer<QEL_LivingCollection>& pcCollection);
    void setIgnore();
    bool isActive() const { return mState == ACTIVE; }
    int32_t getState() const { return mState; }

    // The targets in state 2 for that server and copy; busy tells whether one
    // of the targets is being restored now. A matching call that finds no
    // open target at all ignores the source. Valid until the next call.
    const QEL_List<QEL_RestoreTarget*>& getRestorableTargetsFor(const QEL_ServerInfo& server, int32_t copyNumber,
                                                                bool& busy);
    // A copy owned by the caller, or null when the object is not there.
    QEL_MuxKey* getMuxKeyFor(const QEL_ServerInfo& server) const;

    QEL_WString getFullBackupDescription() const;
    int32_t getCopyNumber() const;
    QEL_CString getManagementClass() const;
    QEL_CString getServerAndManagementClass() const;
    QEL_CString getServerName() const;
    uint32_t getSequenceNumber() const;
    const RestoreOrder& getRestoreOrder() const;
    const MuxKeys& getMuxKeys() const;
    QEL_MuxKey getAnyMuxKey() const;
    int32_t getRetryCount() const;
    int32_t incrementRetryCount();
    bool hasTarget(const QEL_WString& fileName) const;
    // The key text in any state, for traces.
    const QEL_WString& describe() const { return mFullBackupDescription; }

private:
    void requireBuilt(int32_t line) const;
    // The key of the server, or null.
    const QEL_MuxKey* findMuxKey(const QEL_ServerInfo& server) const;

    QEL_WString mFullBackupDescription;
    int32_t mCopyNumber = 0;
    QEL_CString mServerAndManagementClass;
    uint32_t mSequenceNumber = 0;
    QEL_CString mManagementClass;
    QEL_CString mServerName;
    RestoreOrder mRestoreOrder{};
    MuxKeys mMuxKeys;
    Targets mTargets;
    QEL_StorageDevice* mpDevice = nullptr;
    QEL_List<QEL_RestoreTarget*> mRestoreableTargetCache;
    int32_t mRetryCount = 0;
    int32_t mState = NEW;
};
