#include "dravik/restore/qel-datasource.h"
#include "dravik/acceptor/qel-livingpointer.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "dravik/restore/qel-restoretarget.h"
#include "dravik/restore/qel-storagedevice.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

using MuxKeyIterator = QEL_UnsafeMapIterator<QEL_ServerInfo, QEL_MuxKey, QEL_ValHash<QEL_ServerInfo>>;
using TargetIterator = QEL_UnsafeMapIterator<QEL_RestoreTarget*, double, QEL_AddressHash<QEL_RestoreTarget>>;

// A key without restore information counts with the information's defaults
// (order 0,0,0,0,0 and media class 16), which is what the storage server
// reports for a disk object.
QEL_RestoreInfo restoreInfoOf(const QEL_MuxKey& key)
{
    return key.hasRestoreInfo() ? key.peekRestoreInfo() : QEL_RestoreInfo();
}

}  // namespace

QEL_DataSource::QEL_DataSource() = default;

QEL_DataSource::~QEL_DataSource() noexcept(false) = default;

void QEL_DataSource::requireBuilt(int32_t line) const
{
    if (mState == NEW) {
        qelRaiseRestoreState(__FILE__, line, mState);
    }
}

void QEL_DataSource::addRestoreTarget(QEL_RestoreTarget* pTarget, double size, const QEL_MuxKey& muxKey)
{
    const QEL_WString text = muxKey.getFullBackupDescription();
    QEL_TRACE(DRAVIK_MIN, "QEL_DataSource::addRestoreTarget(" << pTarget->getTarget().getFileName().toAscii().data()
                                                              << ", " << pTarget->getTarget().getBackupId().toAscii().data()
                                                              << ", " << text.toAscii().data() << ")");
    if (mState != NEW) {
        qelRaiseRestoreState(__FILE__, __LINE__, mState);
    }
    if (mMuxKeys.size() == 0 && mFullBackupDescription.length() == 0) {
        mFullBackupDescription = text;
        mCopyNumber = muxKey.getCopyNumber();
        const QEL_CString narrow = text.toAscii();
        const int32_t hash = narrow.lastIndexOf('#');
        const size_t start = QEL_MuxKey::kBidLength + 1;
        const size_t end = hash < 0 ? narrow.length() : static_cast<size_t>(hash);
        mServerAndManagementClass = end > start ? narrow.subString(start, end - start) : QEL_CString();
        const int32_t at = mServerAndManagementClass.lastIndexOf('@');
        mManagementClass = at < 0 ? QEL_CString() : mServerAndManagementClass.subString(static_cast<size_t>(at) + 1);
        mSequenceNumber = static_cast<uint32_t>(muxKey.getSequenceNumber());
    } else if (!(text == mFullBackupDescription) || muxKey.getCopyNumber() != mCopyNumber) {
        throw QEL_IllegalParameterException(mFullBackupDescription, text, __FILE__, __LINE__);
    }
    const QEL_ServerInfo server = muxKey.getServerInfo();
    const QEL_CString serverName = server.getServerName().toAscii();
    if (mServerName.length() == 0 || mServerName == serverName) {
        mServerName = serverName;
        mRestoreOrder = restoreInfoOf(muxKey).getPosition();
    }
    mMuxKeys.put(server, muxKey);
    mTargets.put(pTarget, size);
}

void QEL_DataSource::setActive(QEL_RestoreSupervisor& supervisor,
                               const QEL_CountedPointer<QEL_LivingCollection>& pcCollection)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_DataSource::setActive()");
    if (mState != NEW) {
        qelRaiseRestoreState(__FILE__, __LINE__, mState);
    }
    if (mpDevice == nullptr) {
        QEL_LivingPointer<QEL_StorageDevice> device;
        {
            MuxKeyIterator keys(mMuxKeys, true);
            while (device.get() == nullptr && keys.next()) {
                const QEL_MuxKey& key = keys.current();
                device = supervisor.getStorageDevice(
                    QEL_StorageDevice::Index(keys.currentKey().getServerName(),
                                             static_cast<int32_t>(restoreInfoOf(key).getPosition()[0])));
            }
        }
        if (device.get() == nullptr && mMuxKeys.size() > 0) {
            MuxKeyIterator first(mMuxKeys, true);
            first.next();
            device = restoreInfoOf(first.current()).isDiskMedia() ? QEL_StorageDevice::createRandomDevice(pcCollection)
                                                                  : QEL_StorageDevice::createSequentialDevice(pcCollection);
        }
        if (device.get() == nullptr) {
            throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        mpDevice = device.get();
        MuxKeyIterator keys(mMuxKeys, true);
        while (keys.next()) {
            supervisor.insertStorageDevice(
                QEL_StorageDevice::Index(keys.currentKey().getServerName(),
                                         static_cast<int32_t>(restoreInfoOf(keys.current()).getPosition()[0])),
                device);
        }
    }
    TargetIterator targets(mTargets, true);
    while (targets.next()) {
        targets.currentKey()->registerDataSource(this);
    }
    mpDevice->addDataSource(this);
    mState = ACTIVE;
}

void QEL_DataSource::setIgnore()
{
    QEL_TRACE(DRAVIK_MIN, "QEL_DataSource::setIgnore()");
    mState = IGNORED;
}

const QEL_List<QEL_RestoreTarget*>& QEL_DataSource::getRestorableTargetsFor(const QEL_ServerInfo& server,
                                                                            int32_t copyNumber, bool& busy)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_DataSource::getRestorableTargetsFor(" << server.getServerName().toAscii().data()
                                                                     << ", copy=" << copyNumber << ")");
    requireBuilt(__LINE__);
    busy = false;
    mRestoreableTargetCache.clear();
    if (isActive() && mMuxKeys.containsKey(server) && (copyNumber == mCopyNumber || mCopyNumber == 0)) {
        bool open = false;
        TargetIterator targets(mTargets, true);
        while (targets.next()) {
            QEL_RestoreTarget* pTarget = targets.currentKey();
            const int32_t state = pTarget->getState();
            if (state == QEL_RestoreTarget::RESTORABLE) {
                mRestoreableTargetCache.append(pTarget);
            } else if (state == QEL_RestoreTarget::BEING_RESTORED) {
                busy = true;
            }
            if ((state & (QEL_RestoreTarget::NEW | QEL_RestoreTarget::RESTORABLE | QEL_RestoreTarget::BEING_RESTORED)) !=
                0) {
                open = true;
            }
        }
        if (!open) {
            setIgnore();
        }
    }
    QEL_TRACE(DRAVIK_MIN, "mRestoreableTargetCache.entries()=" << mRestoreableTargetCache.size());
    return mRestoreableTargetCache;
}

QEL_MuxKey* QEL_DataSource::getMuxKeyFor(const QEL_ServerInfo& server) const
{
    QEL_MuxKey key;
    if (!mMuxKeys.get(server, key)) {
        return nullptr;
    }
    return new QEL_MuxKey(key);
}

QEL_WString QEL_DataSource::getFullBackupDescription() const
{
    requireBuilt(__LINE__);
    return mFullBackupDescription;
}

int32_t QEL_DataSource::getCopyNumber() const
{
    requireBuilt(__LINE__);
    return mCopyNumber;
}

QEL_CString QEL_DataSource::getManagementClass() const
{
    requireBuilt(__LINE__);
    return mManagementClass;
}

QEL_CString QEL_DataSource::getServerAndManagementClass() const
{
    requireBuilt(__LINE__);
    return mServerAndManagementClass;
}

QEL_CString QEL_DataSource::getServerName() const
{
    requireBuilt(__LINE__);
    return mServerName;
}

uint32_t QEL_DataSource::getSequenceNumber() const
{
    requireBuilt(__LINE__);
    return mSequenceNumber;
}

const QEL_DataSource::RestoreOrder& QEL_DataSource::getRestoreOrder() const
{
    requireBuilt(__LINE__);
    return mRestoreOrder;
}

const QEL_DataSource::MuxKeys& QEL_DataSource::getMuxKeys() const
{
    requireBuilt(__LINE__);
    return mMuxKeys;
}

QEL_MuxKey QEL_DataSource::getAnyMuxKey() const
{
    requireBuilt(__LINE__);
    MuxKeyIterator keys(mMuxKeys, true);
    if (!keys.next()) {
        qelRaiseRestoreAccess(__FILE__, __LINE__);
    }
    return keys.current();
}

int32_t QEL_DataSource::getRetryCount() const
{
    requireBuilt(__LINE__);
    return mRetryCount;
}

int32_t QEL_DataSource::incrementRetryCount()
{
    requireBuilt(__LINE__);
    return ++mRetryCount;
}

bool QEL_DataSource::hasTarget(const QEL_WString& fileName) const
{
    TargetIterator targets(mTargets, true);
    while (targets.next()) {
        if (targets.currentKey()->getTarget().getFileName() == fileName) {
            return true;
        }
    }
    return false;
}
