/*
 * Drives one restore from the collected file list to a final verdict per file, with a target
 * table, a data source table and a count of targets per state. addInquireTarget fills the list;
 * addInquiredData then matches it with the locations found, groups these into data sources and
 * makes the supervisor ACTIVE. From there callers alternate between fetching a restore message,
 * which marks its files BEING_RESTORED, and passing the answer to handleRestoreResponse, which
 * marks them RESTORED, RESTORABLE or FAILED. Target state changes go through changeTargetState,
 * which keeps the counts right and informs the operations handler. The restore is FINISHED once no
 * target is open.
 */
#include "dravik/restore/qel-restoresupervisor.h"
#include <memory>
#include <string_view>
#include <unordered_set>
#include "common/messages/qel-trevlerestoremessage.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

using TargetIterator =
    QEL_UnsafeMapIterator<QEL_WString, QEL_LivingPointer<QEL_RestoreTarget>, QEL_ValHash<QEL_WString>>;
using DeviceIterator = QEL_UnsafeMapIterator<QEL_StorageDevice::Index, QEL_LivingPointer<QEL_StorageDevice>,
                                             QEL_ValHash<QEL_StorageDevice::Index>>;
using FileResultIterator = QEL_UnsafeMapIterator<QEL_DataKey, int32_t, QEL_ValHash<QEL_DataKey>>;
using LocationResultIterator = QEL_UnsafeMapIterator<QEL_MuxKey, int32_t, QEL_ValHash<QEL_MuxKey>>;
using ServerSet = QEL_HashSet<QEL_ServerInfo, int32_t, QEL_ValHash<QEL_ServerInfo>>;

// States that are not final. When no target is in one of them, handleRestoreResponse ends the
// restore.
constexpr int32_t kOpen = QEL_RestoreTarget::NEW | QEL_RestoreTarget::RESTORABLE | QEL_RestoreTarget::BEING_RESTORED;
// Per-file status values accepted in a response; any other number raises the restore state error.
constexpr int32_t kFileRestored = 0;
constexpr int32_t kFileFailed = 1;

// Takes the line from the caller, so that the message points at the place that missed the object
// and not at this helper.
[[noreturn]] void raiseNull(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

// The returned pointer refers to the holder's bytes and is good until the holder is assigned again
// or destroyed. A trace that prints several names in one expression therefore needs one holder per
// name.
const char* narrow(const QEL_WString& text, QEL_CString& holder)
{
    holder = text.toAscii();
    return holder.data();
}

}  // namespace

// The living collection made here is passed along with each target and data source that the
// supervisor creates.
QEL_RestoreSupervisor::QEL_RestoreSupervisor(int32_t activeCopyNumber)
    : mActiveCopyNumber(activeCopyNumber),
      mpcLivingCollection(new QEL_LivingCollection())
{}

QEL_RestoreSupervisor::~QEL_RestoreSupervisor() noexcept(false) = default;

// Raises with the state found, not the one required: a call that needs ACTIVE (1) while a response
// is being worked on reports 3, for BUSY. The caller passes its own line for the message.
void QEL_RestoreSupervisor::requireState(int32_t state, int32_t line) const
{
    if (mState != state) {
        qelRaiseRestoreState(__FILE__, line, mState);
    }
}

// Access to the operations handler for code that must report something; a missing handler raises
// instead of dropping the verdict. The caller's line goes into the message.
QEL_RestoreSupervisor::OperationsHandler& QEL_RestoreSupervisor::operations(int32_t line)
{
    if (mpOperationsHandler.get() == nullptr) {
        raiseNull(line);
    }
    return *mpOperationsHandler;
}

QEL_RestoreTarget* QEL_RestoreSupervisor::targetOf(const QEL_WString& fileName)
{
    return mRestoreTargets.getPair(fileName, true).mValue.get();
}

// Leaves the destination untouched when the file is unknown, so the caller must look at the result
// before using it.
bool QEL_RestoreSupervisor::findDestination(const QEL_WString& fileName, QEL_WString& destination)
{
    QEL_MutexLock lock(&mLock);
    // One walk of the file's chain, without a copy of its name to search
    // with: asked for every file of every answer.
    QEL_LivingPointer<QEL_RestoreTarget> target;
    if (!mRestoreTargets.get(fileName, target)) {
        return false;
    }
    destination = target->getDestinationPath();
    return true;
}

// Other threads wait for the lock during a step, so BUSY is seen from inside a handler's callback,
// or after a step that ended in an exception.
int32_t QEL_RestoreSupervisor::getState()
{
    QEL_MutexLock lock(&mLock);
    return mState;
}

// Stays 0 until addInquiredData has met a location with a higher copy number.
int32_t QEL_RestoreSupervisor::getHighestCopyNumber()
{
    QEL_MutexLock lock(&mLock);
    return mHighestCopyNumber;
}

// Must be set before a response with failed locations arrives, as applyRetryVerdicts raises
// without it.
void QEL_RestoreSupervisor::setRetryHandler(QEL_OnlyPointer<RetryHandler>& handler)
{
    QEL_MutexLock lock(&mLock);
    mpRetryHandler = handler;
}

// Must be set before the first target becomes RESTORED or FAILED. That includes files not found by
// the inquiry and files failed by shutdown.
void QEL_RestoreSupervisor::setOperationsHandler(QEL_OnlyPointer<OperationsHandler>& handler)
{
    QEL_MutexLock lock(&mLock);
    mpOperationsHandler = handler;
}

// Moves a target to a new state, updates the counts and then reports a final state to the
// operations handler. The result is the handler's answer, false meaning stop, and true for states
// that are not final. The reason is passed on for FAILED alone. Callers such as shutdown already
// hold the lock, which works because it is recursive.
bool QEL_RestoreSupervisor::changeTargetState(QEL_RestoreTarget* pTarget, int32_t newState, int32_t reason)
{
    QEL_MutexLock lock(&mLock);
    QEL_CString holder;
    QEL_TRACE(DRAVIK_MIN,
              "QEL_RestoreSupervisor::changeTargetState(target = " << narrow(pTarget->getTarget().getFileName(), holder)
                                                                   << ", new state = " << newState << ")");
    // Read before the change, because the count of the state being left has to go down.
    const int32_t oldState = pTarget->getState();
    try {
        pTarget->setState(newState);
    } catch (...) {
        // A refused change leaves the target failed.
        countStateChange(oldState, pTarget->getState());
        // The exception still reaches the caller, but the counts already agree with the state the
        // target really has, which hasTargetIn depends on.
        throw;
    }
    // Counted before the handler runs, so a handler that calls back into the supervisor meets
    // counts that include this change.
    countStateChange(oldState, newState);
    if (newState == QEL_RestoreTarget::RESTORED) {
        return operations(__LINE__).handleObjectRestored(pTarget->getTarget(), *this);
    }
    if (newState == QEL_RestoreTarget::FAILED) {
        return operations(__LINE__).handleObjectFailed(pTarget->getTarget(), *this, reason);
    }
    return true;
}

// Fails the targets that have no final state yet and ends the restore. The handler's answers are
// ignored here, since stopping is already under way. Targets that are RESTORED or FAILED are
// skipped, so their verdict is not reported a second time and a second call changes no target.
void QEL_RestoreSupervisor::shutdown()
{
    QEL_MutexLock lock(&mLock);
    QEL_TRACE(DRAVIK_MIN, "QEL_RestoreSupervisor::shutdown()");
    TargetIterator targets(mRestoreTargets, true);
    while (targets.next()) {
        QEL_RestoreTarget* pTarget = targets.current().get();
        if (pTarget->getState() != QEL_RestoreTarget::RESTORED && pTarget->getState() != QEL_RestoreTarget::FAILED) {
            changeTargetState(pTarget, QEL_RestoreTarget::FAILED, REASON_SHUTDOWN);
        }
    }
    // Set after the walk, so handlers called during it still see the earlier state.
    mState = FINISHED;
}

bool QEL_RestoreSupervisor::isFinished()
{
    QEL_MutexLock lock(&mLock);
    return mState == FINISHED;
}

// May be asked in FINISHED alone and raises otherwise. One target that is not RESTORED makes the
// answer false; a restore without targets counts as successful.
bool QEL_RestoreSupervisor::wasSuccessful()
{
    QEL_MutexLock lock(&mLock);
    QEL_TRACE(DRAVIK_MIN, "bool QEL_RestoreSupervisor::wasSuccessful()");
    requireState(FINISHED, __LINE__);
    TargetIterator targets(mRestoreTargets, true);
    while (targets.next()) {
        if (targets.current()->getState() != QEL_RestoreTarget::RESTORED) {
            QEL_TRACE(DRAVIK_MIN, "restore failed");
            return false;
        }
    }
    QEL_TRACE(DRAVIK_MIN, "restore completed successfully");
    return true;
}

int32_t QEL_RestoreSupervisor::getActiveCopyNumber()
{
    QEL_MutexLock lock(&mLock);
    return mActiveCopyNumber;
}

// Registering the same device again under its index is accepted without effect, while a different
// device under a used index raises. Devices reach the device manager in addInquiredData, so they
// have to be registered before that call to take part.
void QEL_RestoreSupervisor::insertStorageDevice(const QEL_StorageDevice::Index& index,
                                                const QEL_LivingPointer<QEL_StorageDevice>& device)
{
    QEL_MutexLock lock(&mLock);
    QEL_TRACE(DRAVIK_MIN, "insertStorageDevice(" << index.toString().data() << ")");
    // A reference into the table, so the assignment at the end stores the device there.
    QEL_LivingPointer<QEL_StorageDevice>& registered = mStorageDevices.getPair(index, false).mValue;
    if (registered.get() == device.get()) {
        return;
    }
    if (registered.get() != nullptr) {
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__),
                                                      "different storage device registered previously"));
    }
    registered = device;
}

QEL_LivingPointer<QEL_StorageDevice> QEL_RestoreSupervisor::getStorageDevice(const QEL_StorageDevice::Index& index)
{
    QEL_MutexLock lock(&mLock);
    return mStorageDevices.getPair(index, false).mValue;
}

QEL_ServerInfo QEL_RestoreSupervisor::getServerInfo(int32_t sessionIndex)
{
    QEL_MutexLock lock(&mLock);
    return mSessionServers.getPair(sessionIndex, true).mValue;
}

// Enters one file while the list is still being collected. The target starts with the backup ID
// given by the caller, which addInquiredData later replaces by the one found.
void QEL_RestoreSupervisor::addInquireTarget(const QEL_WString& fileName, const QEL_WString& backupId,
                                             const QEL_WString& destination)
{
    QEL_MutexLock lock(&mLock);
    requireState(COLLECTING, __LINE__);
    // Longer IDs are cut to the key's length; shorter ones are taken as they are.
    const QEL_WString bid =
        backupId.length() > QEL_MuxKey::kBidLength ? backupId.subString(0, QEL_MuxKey::kBidLength) : backupId;
    QEL_DataKey key(fileName, bid);
    key.setRetriesForbidden(false);
    QEL_LivingPointer<QEL_RestoreTarget> target(new QEL_RestoreTarget(key, destination), mpcLivingCollection);
    QEL_CString a;
    QEL_CString b;
    QEL_CString c;
    QEL_TRACE(DRAVIK_MAX, "Add to RestoreTargets: " << narrow(bid, a) << " " << narrow(fileName, b) << " "
                                                    << narrow(destination, c));
    // Tested before the put, so a second entry cannot replace the first target and its
    // destination.
    if (mRestoreTargets.containsKey(fileName)) {
        throw QEL_IllegalStateException(QEL_MsgString(1024, "VQM1024E", narrow(fileName, a)));
    }
    mRestoreTargets.put(fileName, target);
    // From state 0, which matches no bit, so the new target is added to a count without being
    // taken from another.
    countStateChange(0, target->getState());
}

// Checks the whole list without entering anything. A name is refused if it occurred earlier in the
// list or is already a target: for A, B, A the third name raises.
void QEL_RestoreSupervisor::requireEachNamedOnce(const std::vector<QEL_WString>& names)
{
    QEL_MutexLock lock(&mLock);
    requireState(COLLECTING, __LINE__);
    // The views point into the strings of the names vector, which must stay unchanged while the
    // set lives. Twice the size plus one gives 7 buckets for 3 names and still one for an empty
    // list.
    std::unordered_set<std::u16string_view> seen(names.size() * 2 + 1);
    for (const QEL_WString& name : names) {
        if (!seen.insert(name.view()).second || mRestoreTargets.containsKey(name)) {
            QEL_CString a;
            throw QEL_IllegalStateException(QEL_MsgString(1024, "VQM1024E", narrow(name, a)));
        }
    }
}

// Turns the collected list into a restore plan. Files without a location fail, the others become
// RESTORABLE and are tied to the data sources that hold them. True means that the supervisor is
// ACTIVE and messages can be fetched; false means that a handler asked to stop and the restore is
// FINISHED. It runs once, as the state does not return to COLLECTING.
bool QEL_RestoreSupervisor::addInquiredData(const QEL_InquiredMessage& inquired)
{
    QEL_MutexLock lock(&mLock);
    QEL_TRACE(DRAVIK_MIN, "QEL_RestoreSupervisor::addInquiredData()");
    requireState(COLLECTING, __LINE__);
    // BUSY keeps handlers from re-entering: they run on this thread, where the recursive lock
    // would let them in, but calls that need COLLECTING or ACTIVE raise.
    mState = BUSY;
    bool ok = true;
    // Gathers each server once, although many locations may name the same one; the value 0 has no
    // meaning.
    ServerSet servers(kBuckets);
    {
        TargetIterator targets(mRestoreTargets, true);
        while (targets.next()) {
            QEL_RestoreTarget* pTarget = targets.current().get();
            const QEL_InquiredMessage::Data& data = inquired.getLocationsByName(pTarget->getTarget().getFileName());
            if (data.mMuxKeys.isEmpty()) {
                // With &= the call is made even when ok is already false, so the remaining files
                // are still classified and reported. If the handler answers true, the restore goes
                // on without this file.
                ok &= changeTargetState(pTarget, QEL_RestoreTarget::FAILED, REASON_NOT_FOUND);
                continue;
            }
            ok &= changeTargetState(pTarget, QEL_RestoreTarget::RESTORABLE);
            // Takes over the backup ID of the first location. The loop below holds the other
            // locations to it, so one target cannot mix objects of different backups.
            pTarget->getTarget() = QEL_DataKey(pTarget->getTarget().getFileName(), data.mMuxKeys.getFirst().getBid());
            QEL_UnsafeCollectionIterator<QEL_MuxKey> locations(data.mMuxKeys, true);
            while (locations.next()) {
                const QEL_MuxKey& location = locations.current();
                if (!(location.getBid() == pTarget->getTarget().getBackupId())) {
                    QEL_CString a;
                    QEL_CString b;
                    throw QEL_IllegalParameterException(location.getBid(), pTarget->getTarget().getBackupId(), __FILE__,
                                                        __LINE__);
                }
                servers.put(location.getServerInfo(), 0);
                // The highest copy found is the upper end of the cycle in changeActiveLogCopy.
                if (location.getCopyNumber() > mHighestCopyNumber) {
                    mHighestCopyNumber = location.getCopyNumber();
                }
                const QEL_WString text = location.getFullBackupDescription();
                // Locations with the same full description share one source: two files in one
                // stored object give one source with two targets. A null entry is one just added.
                QEL_LivingPointer<QEL_DataSource>& source = mDataSources.findOrAdd(text);
                if (source.get() == nullptr) {
                    source = QEL_LivingPointer<QEL_DataSource>(new QEL_DataSource(), mpcLivingCollection);
                }
                source->addRestoreTarget(pTarget, data.mFileSize, location);
                // Records which sources hold the file, so getSequentialRestoreMessage can go to
                // them by file name.
                mDataSources.addHolder(pTarget->getTarget().getFileName(), text);
            }
        }
    }
    {
        QEL_UnsafeMapIterator<QEL_ServerInfo, int32_t, QEL_ValHash<QEL_ServerInfo>> found(servers, true);
        while (found.next()) {
            QEL_CString a;
            QEL_TRACE(DRAVIK_MIN, "data found on server " << narrow(found.currentKey().getServerName(), a));
            mServers.append(found.currentKey());
        }
    }
    // Comes before the sources and devices are activated, so a stopped restore sets up no
    // sessions.
    if (!ok) {
        shutdown();
        mState = FINISHED;
        return false;
    }
    {
        mDataSources.forEach([this](QEL_DataSource& source) { source.setActive(*this, mpcLivingCollection); });
    }
    {
        DeviceIterator devices(mStorageDevices, true);
        while (devices.next()) {
            // An entry can exist in the table without a device, and such entries are passed over.
            if (devices.current().get() != nullptr) {
                mStorageDeviceManager.addDevice(devices.current());
            }
        }
    }
    mStorageDeviceManager.setActiveCopyNumber(mActiveCopyNumber);
    // Follows the activation of the sources, the adding of the devices and the setting of the copy
    // number.
    mStorageDeviceManager.activate();
    mState = ACTIVE;
    return true;
}

// Hands out indexes from 0 upwards without reuse, so one server can have several sessions. Takes
// no lock itself; callers hold it.
int32_t QEL_RestoreSupervisor::registerSession(const QEL_ServerInfo& server)
{
    const int32_t index = mNextSessionIndex++;
    mSessionServers.put(index, server);
    return index;
}

// Puts the files that this source can give to the server on the active copy into one message,
// together with the one key they are read by. The files become BEING_RESTORED on the way, so a
// later request does not hand them out again.
QEL_OnlyPointer<QEL_RestoreMessage> QEL_RestoreSupervisor::buildMessage(QEL_DataSource& source,
                                                                        const QEL_ServerInfo& server,
                                                                        int32_t sessionIndex)
{
    QEL_OnlyPointer<QEL_TrevleRestoreMessage> message(new QEL_TrevleRestoreMessage());
    bool busy = false;
    // The cache is rebuilt by the next call on this source, so the walk
    // works on a copy of it.
    const QEL_List<QEL_RestoreTarget*> targets = source.getRestorableTargetsFor(server, mActiveCopyNumber, busy);
    QEL_UnsafeCollectionIterator<QEL_RestoreTarget*> iter(targets, true);
    while (iter.next()) {
        QEL_RestoreTarget* pTarget = iter.current();
        message->addDataKey(pTarget->getTarget());
        message->putDestination(pTarget->getTarget(), pTarget->getDestinationPath());
        changeTargetState(pTarget, QEL_RestoreTarget::BEING_RESTORED);
    }
    // The source returns a key that the caller has to free, which the unique_ptr does on the
    // exception path too.
    std::unique_ptr<QEL_MuxKey> pKey(source.getMuxKeyFor(server));
    if (!pKey) {
        raiseNull(__LINE__);
    }
    message->addMuxKey(*pKey);
    message->setSessionIndex(sessionIndex);
    return QEL_OnlyPointer<QEL_RestoreMessage>(message.release());
}

// Tries to tie the session to a data source on the active copy. An empty result means that there
// is nothing for this server there, which the callers take as the cue to try another copy.
QEL_OnlyPointer<QEL_RestoreMessage> QEL_RestoreSupervisor::getRestoreMessageForServerAndSessionIndex(
    const QEL_ServerInfo& server, int32_t sessionIndex)
{
    if (!mStorageDeviceManager.bindSession(sessionIndex, server)) {
        return {};
    }
    QEL_DataSource* pSource = mStorageDeviceManager.getDataSourceForSession(sessionIndex);
    bool busy = false;
    // A bound source may have no restorable file left for this server; without this test a message
    // without files would go out.
    if (pSource->getRestorableTargetsFor(server, mActiveCopyNumber, busy).isEmpty()) {
        return {};
    }
    QEL_CString a;
    QEL_TRACE(DRAVIK_MIN, "creating restore message for " << narrow(pSource->getFullBackupDescription(), a));
    return buildMessage(*pSource, server, sessionIndex);
}

// Opens a new session for the server and returns its first message. The same session index is kept
// while copies are switched. An empty result means that no work could be found for the server.
QEL_OnlyPointer<QEL_RestoreMessage> QEL_RestoreSupervisor::getRestoreMessageForServer(const QEL_ServerInfo& server)
{
    QEL_MutexLock lock(&mLock);
    QEL_CString a;
    QEL_TRACE(DRAVIK_MIN, "getRestoreMessageForServer(" << narrow(server.getServerName(), a) << ")");
    requireState(ACTIVE, __LINE__);
    // The active copy may have changed in applyRetryVerdicts since the manager was last told, so
    // it is set again before the manager chooses.
    mStorageDeviceManager.setActiveCopyNumber(mActiveCopyNumber);
    const int32_t index = registerSession(server);
    QEL_OnlyPointer<QEL_RestoreMessage> message = getRestoreMessageForServerAndSessionIndex(server, index);
    if (message.get() != nullptr) {
        return message;
    }
    while (switchCopyToContinueRestore()) {
        QEL_TRACE(DRAVIK_MIN, "switchCopyToContinueRestore returned true");
        mStorageDeviceManager.setActiveCopyNumber(mActiveCopyNumber);
        message = getRestoreMessageForServerAndSessionIndex(server, index);
        if (message.get() != nullptr) {
            return message;
        }
    }
    return {};
}

// Continues an existing session: first with the next source the manager has for it on the active
// copy, then, if there is none, by switching copies and binding the session again. Empty when
// neither gives work.
QEL_OnlyPointer<QEL_RestoreMessage> QEL_RestoreSupervisor::getRestoreMessageForSession(int32_t sessionIndex)
{
    QEL_MutexLock lock(&mLock);
    QEL_TRACE(DRAVIK_MIN, "QEL_RestoreSupervisor::getRestoreMessageForSession(" << sessionIndex << ")");
    requireState(ACTIVE, __LINE__);
    mStorageDeviceManager.setActiveCopyNumber(mActiveCopyNumber);
    const QEL_ServerInfo server = mSessionServers.getPair(sessionIndex, true).mValue;
    // isBound comes first, so next, which moves the session on, is not called for an unbound
    // session.
    if (mStorageDeviceManager.isBound(sessionIndex) && mStorageDeviceManager.next(sessionIndex)) {
        return buildMessage(*mStorageDeviceManager.getDataSourceForSession(sessionIndex), server, sessionIndex);
    }
    while (switchCopyToContinueRestore()) {
        mStorageDeviceManager.setActiveCopyNumber(mActiveCopyNumber);
        QEL_OnlyPointer<QEL_RestoreMessage> message = getRestoreMessageForServerAndSessionIndex(server, sessionIndex);
        if (message.get() != nullptr) {
            return message;
        }
    }
    return {};
}

// Moves to the next copy only when files are waiting and none of them can be read from the active
// one. With copy 1 active and files A and B waiting, one file readable from copy 1 is enough for
// false, and the copy stays for the sessions that can read it. Callers hold the lock.
bool QEL_RestoreSupervisor::switchCopyToContinueRestore()
{
    // The counts answer this without a walk over the targets.
    if (!hasTargetIn(QEL_RestoreTarget::RESTORABLE)) {
        QEL_TRACE(DRAVIK_MIN, "hasRestorableItems=0");
        return false;
    }
    bool restorable = false;
    {
        TargetIterator targets(mRestoreTargets, true);
        while (targets.next()) {
            QEL_RestoreTarget* pTarget = targets.current().get();
            if (pTarget->getState() == QEL_RestoreTarget::RESTORABLE) {
                restorable = true;
                if (pTarget->canBeRestored(mActiveCopyNumber)) {
                    return false;
                }
            }
        }
    }
    QEL_TRACE(DRAVIK_MIN, "hasRestorableItems=" << restorable);
    if (restorable) {
        changeActiveLogCopy();
        return true;
    }
    return false;
}

// Steps through the copies in a circle from 1 to the highest, leaving out 0. With a highest copy
// of 3 and copy 2 active, (2 + 1) % 4 gives 3; the next step gives 4 % 4 = 0, which becomes 1.
// With a highest copy of 1 or 0 the result is 1.
void QEL_RestoreSupervisor::changeActiveLogCopy()
{
    QEL_MutexLock lock(&mLock);
    mActiveCopyNumber = (mActiveCopyNumber + 1) % (mHighestCopyNumber + 1);
    if (mActiveCopyNumber == 0) {
        mActiveCopyNumber = 1;
    }
    QEL_TRACE(DRAVIK_MIN, "changeActiveLogCopy");
    QEL_TRACE(DRAVIK_MIN, "mActiveCopyNumber=" << mActiveCopyNumber);
}

// Builds a message for one named file on one named server, without the device manager. The message
// takes the matching key of each source that holds the file, but has a single session index. Empty
// if no source can be reached through that server.
QEL_OnlyPointer<QEL_RestoreMessage> QEL_RestoreSupervisor::getSequentialRestoreMessage(const QEL_WString& fileName,
                                                                                       const QEL_WString& serverName)
{
    QEL_MutexLock lock(&mLock);
    QEL_CString a;
    QEL_CString b;
    QEL_TRACE(DRAVIK_MIN,
              "getSequentialRestoreMessage(" << narrow(fileName, a) << ") for server " << narrow(serverName, b));
    QEL_RestoreTarget* pTarget = targetOf(fileName);
    QEL_TRACE(DRAVIK_MIN, "found RestoreTarget");
    QEL_OnlyPointer<QEL_TrevleRestoreMessage> message(new QEL_TrevleRestoreMessage());
    message->addDataKey(pTarget->getTarget());
    message->putDestination(pTarget->getTarget(), pTarget->getDestinationPath());
    // Done before the search for a path; if no key matches, setTargetRestorable below takes it
    // back so the file can be requested again.
    changeTargetState(pTarget, QEL_RestoreTarget::BEING_RESTORED);
    bool added = false;
    bool indexed = false;
    mDataSources.forEachHolding(fileName, [&](QEL_DataSource& source) {
        const QEL_MuxKey any = source.getAnyMuxKey();
        QEL_TRACE(DRAVIK_MIN, "using muxkey: " << narrow(any.getFullBackupDescription(), a));
        QEL_ServerInfo server = any.getServerInfo();
        QEL_TRACE(DRAVIK_MAX, "checking for alternate path");
        for (const auto& [keyServer, key] : source.getMuxKeys()) {
            QEL_TRACE(DRAVIK_MIN, "found alternate path: " << narrow(key.getServerInfo().getServerName(), a));
            QEL_TRACE(DRAVIK_MIN, "            with key: " << narrow(keyServer.getServerName(), a));
            // Compares the server in the key itself, not the one the key is filed under.
            if (key.getServerInfo().getServerName() == serverName) {
                QEL_TRACE(DRAVIK_MIN, "pick this one");
                server = key.getServerInfo();
                message->addMuxKey(key);
                added = true;
            }
        }
        // One session per message, however many sources match. By this point the match has
        // replaced the server taken from the arbitrary key, so the session belongs to the
        // requested server.
        if (added && !indexed) {
            const int32_t index = registerSession(server);
            QEL_TRACE(DRAVIK_MIN, "sessionIndex=" << index);
            message->setSessionIndex(index);
            indexed = true;
        }
    });
    if (added) {
        QEL_TRACE(DRAVIK_MIN, "restoreMessage done");
        return QEL_OnlyPointer<QEL_RestoreMessage>(message.release());
    }
    setTargetRestorable(fileName);
    QEL_TRACE(DRAVIK_MIN, "no restore msg created");
    return {};
}

void QEL_RestoreSupervisor::setTargetRestorable(const QEL_WString& fileName)
{
    QEL_MutexLock lock(&mLock);
    changeTargetState(targetOf(fileName), QEL_RestoreTarget::RESTORABLE);
}

// States are single bits, so a change from 4 to 8 takes one from index 2 and adds one at index 3.
// Equal states cancel out, and 0 on either side leaves that side uncounted.
void QEL_RestoreSupervisor::countStateChange(int32_t from, int32_t to)
{
    for (size_t bit = 0; bit < mTargetsIn.size(); ++bit) {
        if (from == (1 << bit)) {
            --mTargetsIn[bit];
        }
        if (to == (1 << bit)) {
            ++mTargetsIn[bit];
        }
    }
}

// A mask of 6 asks for the counts at index 1 and 2; one of them above zero is enough.
bool QEL_RestoreSupervisor::hasTargetIn(int32_t mask) const
{
    for (size_t bit = 0; bit < mTargetsIn.size(); ++bit) {
        if ((mask & (1 << bit)) != 0 && mTargetsIn[bit] > 0) {
            return true;
        }
    }
    return false;
}

// Asks the retry handler about each failed location and applies its verdict to the failed files of
// the response. handleRestoreResponse has made these files RESTORABLE before, so a retry needs no
// further state change. A handler that asks to stop clears ok, and the caller then shuts down.
void QEL_RestoreSupervisor::applyRetryVerdicts(const QEL_RestoreResponseMessage& response, bool& ok)
{
    LocationResultIterator locations(response.getFailedLocations(), true);
    while (locations.next()) {
        const QEL_WString text = locations.currentKey().getFullBackupDescription();
        QEL_DataSource* pSource = mDataSources.find(text);
        if (pSource == nullptr) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        if (mpRetryHandler.get() == nullptr) {
            raiseNull(__LINE__);
        }
        const int32_t verdict = mpRetryHandler->checkRetry(pSource, locations.current(), *this);
        if (verdict < RetryHandler::REUSE_NOW || verdict > RetryHandler::REUSE_NEVER) {
            qelRaiseRestoreState(__FILE__, __LINE__, verdict);
        }
        if (verdict == RetryHandler::REUSE_NEVER) {
            QEL_CString a;
            QEL_TRACE(DRAVIK_MIN, "REUSE_NEVER for data source " << narrow(pSource->getFullBackupDescription(), a));
            operations(__LINE__).handleDataSourceAbandoned(pSource, *this);
            // Set before the files are looked at, so canBeRestored is asked after the source has
            // been given up.
            pSource->setIgnore();
        }
        FileResultIterator files(response.getFileResults(), true);
        while (files.next()) {
            const int32_t status = files.current();
            if (status != kFileRestored && status != kFileFailed) {
                qelRaiseRestoreState(__FILE__, __LINE__, status);
            }
            if (status != kFileFailed) {
                continue;
            }
            if (verdict == RetryHandler::REUSE_NEVER) {
                QEL_RestoreTarget* pTarget = targetOf(files.currentKey().getFileName());
                // Asked without a copy number: the file fails for good only when no source is left
                // for it on any copy.
                if (!pTarget->canBeRestored()) {
                    ok &= changeTargetState(pTarget, QEL_RestoreTarget::FAILED, REASON_FAILED);
                } else if (mActiveCopyNumber == pSource->getCopyNumber()) {
                    // Happens at most once per abandoned source if there are several copies. With
                    // copies 1 and 2 and a source on copy 1, the first failed file moves the
                    // active copy to 2; for the second file 2 no longer equals 1.
                    changeActiveLogCopy();
                }
            } else {
                operations(__LINE__).handleObjectRetried(files.currentKey(), pSource->getRetryCount(), *this);
            }
        }
        // A SAP HANA request's session is never bound to the manager, which
        // only steers the session-wise requests: its file is asked for again
        // file by file.
        if (verdict == RetryHandler::REUSE_NOW && mStorageDeviceManager.isBound(response.getSessionIndex())) {
            mStorageDeviceManager.oneTimeIgnoreNextForSession(response.getSessionIndex());
        }
    }
}

// Takes in one answer of the data mover. True means that files are waiting to be requested again.
// False does not by itself mean the end, as other sessions may still be reading; isFinished tells
// the two apart.
bool QEL_RestoreSupervisor::handleRestoreResponse(const QEL_RestoreResponseMessage& response)
{
    QEL_MutexLock lock(&mLock);
    QEL_TRACE(DRAVIK_MIN, "QEL_RestoreSupervisor::handleRestoreResponse(" << response.getSessionIndex() << ")");
    // Answers of other sessions can still arrive after a shutdown. Their files have a final state
    // already, so they are dropped without an error.
    if (mState == FINISHED) {
        return false;
    }
    requireState(ACTIVE, __LINE__);
    mState = BUSY;
    bool ok = true;
    bool retriesAllowed = true;
    {
        FileResultIterator files(response.getFileResults(), true);
        while (files.next()) {
            const QEL_DataKey& key = files.currentKey();
            QEL_RestoreTarget* pTarget = targetOf(key.getFileName());
            const int32_t status = files.current();
            if (status == kFileRestored) {
                ok &= changeTargetState(pTarget, QEL_RestoreTarget::RESTORED);
            } else if (status == kFileFailed) {
                QEL_TRACE(DRAVIK_MIN, "dataKey.areRetriesForbidden()=" << key.areRetriesForbidden());
                if (key.areRetriesForbidden()) {
                    // One such file is enough to leave out both the stop flag and the retry
                    // verdicts for the whole response.
                    retriesAllowed = false;
                    ok &= changeTargetState(pTarget, QEL_RestoreTarget::FAILED, REASON_FAILED);
                } else {
                    ok &= changeTargetState(pTarget, QEL_RestoreTarget::RESTORABLE);
                }
            } else {
                qelRaiseRestoreState(__FILE__, __LINE__, status);
            }
        }
    }
    if (retriesAllowed) {
        // 1 ends the restore, 0 goes on to the retry verdicts, and other values raise.
        const int32_t stop = response.getStopFlag();
        if (stop == 1) {
            shutdown();
        } else if (stop != 0) {
            qelRaiseRestoreState(__FILE__, __LINE__, stop);
        } else {
            applyRetryVerdicts(response, ok);
        }
    }
    if (!ok) {
        shutdown();
    }
    // Also the way out after a shutdown, which leaves no target open; without it the state would
    // be set back to ACTIVE below.
    if (!hasTargetIn(kOpen)) {
        mState = FINISHED;
        return false;
    }
    mState = ACTIVE;
    if (hasTargetIn(QEL_RestoreTarget::RESTORABLE)) {
        return true;
    }
    // Nothing is RESTORABLE here, so the open files are being read by other sessions. If the
    // manager still finds a next source for this session, plan and target states contradict each
    // other, and the session index is raised.
    if (mStorageDeviceManager.getBoundSessionCount() > 0 && mStorageDeviceManager.isBound(response.getSessionIndex()) &&
        mStorageDeviceManager.next(response.getSessionIndex())) {
        qelRaiseRestoreState(__FILE__, __LINE__, response.getSessionIndex());
    }
    return false;
}

// Registers a new session with each successful call, even for a server asked for before. -1 means
// that the inquiry found no data there and cannot be mistaken for a session, as indexes start at
// 0.
int32_t QEL_RestoreSupervisor::getSessionIndexForServer(const QEL_WString& serverName)
{
    QEL_MutexLock lock(&mLock);
    requireState(ACTIVE, __LINE__);
    QEL_UnsafeCollectionIterator<QEL_ServerInfo> servers(mServers, true);
    while (servers.next()) {
        if (servers.current().getServerName() == serverName) {
            return registerSession(servers.current());
        }
    }
    QEL_CString a;
    QEL_TRACE(DRAVIK_MIN, "***** no data found on " << narrow(serverName, a) << " *****");
    return -1;
}

// The lock is released on return, before the caller walks the servers. The list is filled in
// addInquiredData alone, which cannot run again once the supervisor is ACTIVE, so it does not
// change under the iterator.
QEL_RestoreSupervisor::ServerIterator QEL_RestoreSupervisor::getServerIterator()
{
    QEL_MutexLock lock(&mLock);
    requireState(ACTIVE, __LINE__);
    return ServerIterator(mServers, true);
}
