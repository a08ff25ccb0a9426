/*
 * Gathers the keys and targets of one stored object, ties the object to a storage device and then
 * tells which of its files can be restored from it now. addRestoreTarget fills the source while it
 * is NEW, setActive places it and makes it ACTIVE, and setIgnore retires it from whatever state it
 * is in. The keys stay sorted by bucket, and that order decides which device is looked up first
 * and which key getAnyMuxKey returns.
 */
#include "dravik/restore/qel-datasource.h"
#include "dravik/acceptor/qel-livingpointer.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "dravik/restore/qel-restoretarget.h"
#include "dravik/restore/qel-storagedevice.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-valhash.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// The hash is cut to 32 bits before the modulo; a hash of 100 gives bucket 6, as 100 - 2 * 47 = 6.
uint32_t bucketOf(const QEL_ServerInfo& server)
{
    return static_cast<uint32_t>(QEL_ValHash<QEL_ServerInfo>::hash(server)) %
           static_cast<uint32_t>(QEL_DataSource::kBuckets);
}

// A key goes behind every key of its bucket and of the buckets before it.
void putMuxKey(QEL_DataSource::MuxKeys& keys, const QEL_ServerInfo& server, const QEL_MuxKey& key)
{
    for (std::pair<QEL_ServerInfo, QEL_MuxKey>& entry : keys) {
        if (entry.first == server) {
            entry = {server, key};
            return;
        }
    }
    const uint32_t bucket = bucketOf(server);
    auto at = keys.begin();
    // Passing equal buckets too keeps arrival order within a bucket: with buckets 3, 10, 10
    // present, a new key of bucket 10 goes to the end and one of bucket 5 goes behind the 3.
    while (at != keys.end() && bucketOf(at->first) <= bucket) {
        ++at;
    }
    keys.insert(at, {server, key});
}

void putTarget(QEL_DataSource::Targets& targets, QEL_RestoreTarget* pTarget, double size)
{
    // Targets are matched by pointer, not by file name; the same target given with size 10 and
    // then 20 leaves one entry of 20, not 30.
    for (std::pair<QEL_RestoreTarget*, double>& entry : targets) {
        if (entry.first == pTarget) {
            entry.second = size;
            return;
        }
    }
    targets.emplace_back(pTarget, size);
}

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
    // Rejects just NEW, so an ignored source still answers its getters. The line comes from the
    // caller, so the error points at the getter that was called too early.
    if (mState == NEW) {
        qelRaiseRestoreState(__FILE__, line, mState);
    }
}

void QEL_DataSource::addRestoreTarget(QEL_RestoreTarget* pTarget, double size, const QEL_MuxKey& muxKey)
{
    const QEL_WString text = muxKey.getFullBackupDescription();
    QEL_TRACE(DRAVIK_MIN, "QEL_DataSource::addRestoreTarget("
                              << pTarget->getTarget().getFileName().toAscii().data() << ", "
                              << pTarget->getTarget().getBackupId().toAscii().data() << ", " << text.toAscii().data()
                              << ")");
    if (mState != NEW) {
        qelRaiseRestoreState(__FILE__, __LINE__, mState);
    }
    if (mMuxKeys.empty() && mFullBackupDescription.length() == 0) {
        mFullBackupDescription = text;
        mCopyNumber = muxKey.getCopyNumber();
        const QEL_CString narrow = text.toAscii();
        // The part between the backup id with its one separator and the last '#' names server and
        // management class: for "SRV@MC#5" behind the separator it is "SRV@MC", and the text after
        // the last '@' gives class "MC". Without '#' the part runs to the end, without '@' the
        // class stays empty, and a text too short for the id leaves both empty.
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
    // A later key with the same server name overwrites the order, so the last such key counts;
    // keys of other servers leave it alone.
    if (mServerName.length() == 0 || mServerName == serverName) {
        mServerName = serverName;
        mRestoreOrder = restoreInfoOf(muxKey).getPosition();
    }
    putMuxKey(mMuxKeys, server, muxKey);
    putTarget(mTargets, pTarget, size);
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
        // The first key, in bucket order, whose server name and first order number already have a
        // device decides; later keys are not looked up.
        for (const auto& [server, key] : mMuxKeys) {
            if (device.get() != nullptr) {
                break;
            }
            device = supervisor.getStorageDevice(QEL_StorageDevice::Index(
                server.getServerName(), static_cast<int32_t>(restoreInfoOf(key).getPosition()[0])));
        }
        if (device.get() == nullptr && !mMuxKeys.empty()) {
            device = restoreInfoOf(mMuxKeys.front().second).isDiskMedia()
                         ? QEL_StorageDevice::createRandomDevice(pcCollection)
                         : QEL_StorageDevice::createSequentialDevice(pcCollection);
        }
        // Reached without a device when the source has no keys. Throwing here leaves the source
        // NEW and unregistered.
        if (device.get() == nullptr) {
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        mpDevice = device.get();
        // The device is entered under the index of each key, not just the one that found it, so a
        // later source sharing one of these indexes can be placed on the same device.
        for (const auto& [server, key] : mMuxKeys) {
            supervisor.insertStorageDevice(
                QEL_StorageDevice::Index(server.getServerName(),
                                         static_cast<int32_t>(restoreInfoOf(key).getPosition()[0])),
                device);
        }
    }
    for (const auto& target : mTargets) {
        target.first->registerDataSource(this);
    }
    mpDevice->addDataSource(this);
    // Set last: a throw in a step above leaves the source NEW, and while targets and device
    // register it, isActive() is still false.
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
    // A source with copy number 0 serves a request for whichever copy, while one with copy 1
    // serves just requests for 1. A call that does not match returns an empty list with busy false
    // and leaves the state as it is.
    if (isActive() && findMuxKey(server) != nullptr && (copyNumber == mCopyNumber || mCopyNumber == 0)) {
        bool open = false;
        for (const auto& target : mTargets) {
            QEL_RestoreTarget* pTarget = target.first;
            const int32_t state = pTarget->getState();
            if (state == QEL_RestoreTarget::RESTORABLE) {
                mRestoreableTargetCache.append(pTarget);
            } else if (state == QEL_RestoreTarget::BEING_RESTORED) {
                busy = true;
            }
            // The states are single bits, so one mask tests for all three. A NEW target is neither
            // listed nor busy, yet it keeps the source from being ignored.
            if ((state &
                 (QEL_RestoreTarget::NEW | QEL_RestoreTarget::RESTORABLE | QEL_RestoreTarget::BEING_RESTORED)) != 0) {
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

const QEL_MuxKey* QEL_DataSource::findMuxKey(const QEL_ServerInfo& server) const
{
    for (const auto& entry : mMuxKeys) {
        if (entry.first == server) {
            return &entry.second;
        }
    }
    return nullptr;
}

QEL_MuxKey* QEL_DataSource::getMuxKeyFor(const QEL_ServerInfo& server) const
{
    // Unlike the getters below, this does not call requireBuilt, so it answers for a NEW source as
    // well.
    const QEL_MuxKey* pKey = findMuxKey(server);
    return pKey == nullptr ? nullptr : new QEL_MuxKey(*pKey);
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
    // A source ignored before it was given a key passes requireBuilt with an empty vector, where
    // front() would be undefined.
    if (mMuxKeys.empty()) {
        qelRaiseRestoreAccess(__FILE__, __LINE__);
    }
    // First in bucket order, which need not be the key that was added first.
    return mMuxKeys.front().second;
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
    for (const auto& target : mTargets) {
        if (target.first->getTarget().getFileName() == fileName) {
            return true;
        }
    }
    return false;
}
