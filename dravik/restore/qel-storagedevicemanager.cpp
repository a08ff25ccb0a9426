/*
 * Spreads restore sessions over the devices and moves a session on when its device has nothing
 * more for it. addDevice() condenses a device's sources into one description, activate() sets up
 * the usage counts for all descriptions, and bindSession() then searches the descriptions in
 * several passes, from unused keys down to any device that delivers. next() advances a bound
 * session and, when its device runs dry, releases it and binds the session again. The calls
 * therefore belong in the order addDevice(), activate(), bindSession(), next(), and the counts
 * stay right only if each bind is matched by one release.
 */
#include "dravik/restore/qel-storagedevicemanager.h"
#include <string>
#include "dravik/restore/qel-datasource.h"
#include "dravik/restore/qel-restoretarget.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

using Description = QEL_StorageDeviceManager::DeviceDescription;
using DescriptionIterator = QEL_UnsafeCollectionIterator<Description>;

// Sorts descriptions by the digits of their sequence number: 258 yields 0, 0, 1, 2 and so comes
// after 2, which yields 0, 0, 0, 2.
class SequenceSort : public QEL_StorageDeviceManager::Descriptions::SortAlgorithm {
public:
    void sort(QEL_StorageDeviceManager::Descriptions::Position begin) override { mSort.sort(begin); }

private:
    QEL_IteratorBlockSort<QEL_StorageDeviceManager::Descriptions, QEL_StorageDeviceManager::Iterator> mSort;
};

// The first value, kept while all agree; empty as soon as one differs.
void agree(QEL_CString& value, const QEL_CString& offered, bool first, bool& differs)
{
    if (first) {
        value = offered;
    } else if (!differs && !(value == offered)) {
        // Once set, differs makes later offers be skipped: A, A, B, A ends empty although the last
        // value equals the first.
        value = QEL_CString();
        differs = true;
    }
}

}  // namespace

QEL_StorageDeviceManager::FirstPass::FirstPass(const DeviceDescription& description)
    : mServerName(description.serverName),
      mManagementClass(description.managementClass)
{}

// The hash adds up its parts, so server A with class B collides with server B with class A;
// comparing field by field keeps the two apart.
bool QEL_StorageDeviceManager::FirstPass::operator==(const FirstPass& other) const
{
    return mServerName == other.mServerName && mManagementClass == other.mManagementClass;
}

QEL_StorageDeviceManager::SecondPass::SecondPass(const DeviceDescription& description)
    : mServerName(description.serverName),
      mManagementClass(description.managementClass),
      mServerAndManagementClass(description.serverAndManagementClass)
{}

bool QEL_StorageDeviceManager::SecondPass::operator==(const SecondPass& other) const
{
    return mServerName == other.mServerName && mManagementClass == other.mManagementClass &&
           mServerAndManagementClass == other.mServerAndManagementClass;
}

QEL_StorageDeviceManager::QEL_StorageDeviceManager()
{
    mDescriptions.setSortAlgorithm(QEL_OnlyPointer<Descriptions::SortAlgorithm>(new SequenceSort()));
    QEL_TRACE(DRAVIK_MIN, "QEL_StorageDeviceManager::QEL_StorageDeviceManager()");
}

QEL_StorageDeviceManager::~QEL_StorageDeviceManager() = default;

// The description is a snapshot of the sources the device holds now, so they must all be added to
// the device beforehand.
void QEL_StorageDeviceManager::addDevice(const QEL_LivingPointer<QEL_StorageDevice>& device)
{
    QEL_TRACE(DRAVIK_MIN, "void QEL_StorageDeviceManager::addDevice(" << static_cast<const void*>(device.get()) << ")");
    // A device has one description however often it is added; the map serves as a set and its
    // value 0 is not used.
    if (mRegisteredDevices.containsKey(device.get())) {
        return;
    }
    mRegisteredDevices.put(device.get(), 0);
    DeviceDescription description;
    description.device = device;
    bool first = true;
    bool classDiffers = false;
    bool textDiffers = false;
    QEL_UnsafeCollectionIterator<QEL_DataSource*> sources(device->getDataSources(), true);
    while (sources.next()) {
        const QEL_DataSource* pSource = sources.current();
        const QEL_CString serverName = pSource->getServerName();
        // A device whose sources name several servers is filed under the name that compares
        // lowest, so the result does not hang on the order of the walk. A length of zero means
        // that no name has been taken yet.
        if (description.serverName.length() == 0 || description.serverName.compareTo(serverName) > 0) {
            description.serverName = serverName;
        }
        agree(description.managementClass, pSource->getManagementClass(), first, classDiffers);
        agree(description.serverAndManagementClass, pSource->getServerAndManagementClass(), first, textDiffers);
        // The number starts at 0 and no unsigned value is below that, so the first source has to
        // be taken without comparing. Numbers 7, 4, 9 then give 4.
        if (first || pSource->getSequenceNumber() < description.sequenceNumber) {
            description.sequenceNumber = pSource->getSequenceNumber();
        }
        first = false;
    }
    mDescriptions.append(description);
}

// Applies to all sessions from their next search on, since the number is passed to the device with
// each next() call.
void QEL_StorageDeviceManager::setActiveCopyNumber(int32_t copyNumber)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_CString QEL_StorageDeviceManager::setActiveCopyNumber()");
    mActiveCopyNumber = copyNumber;
}

void QEL_StorageDeviceManager::activate()
{
    QEL_TRACE(DRAVIK_MIN, "QEL_CString QEL_StorageDeviceManager::activate()");
    // The picture walks every device and source, so it is built only when it will be traced.
    if (traceEnabled(DRAVIK_MIN)) {
        const QEL_CString picture = segmentsToString();
        QEL_TRACE(DRAVIK_MIN,
                  "*************************** restore order calculation complete "
                  "*******************************\n"
                      << picture.data());
    }
    DescriptionIterator descriptions(mDescriptions, true);
    while (descriptions.next()) {
        // Gives each key a zero count for bindSession() to look up. Descriptions with equal keys
        // share one counter, which is how a session on one device makes its equals count as used.
        mFirstPassCounts.put(FirstPass(descriptions.current()), 0);
        mSecondPassCounts.put(SecondPass(descriptions.current()), 0);
    }
}

// On success the session is counted on the device and under both keys; on failure neither count is
// left raised. The caller sets session.device itself before the call.
bool QEL_StorageDeviceManager::bindToDevice(const DeviceDescription& description, SessionInformation& session)
{
    QEL_StorageDevice& device = *description.device;
    if (!device.activate()) {
        return false;
    }
    if (!device.next(session.server, mActiveCopyNumber)) {
        // Takes back the activation just made; otherwise a sequential device would stay in use
        // with no session on it.
        device.deactivate();
        return false;
    }
    QEL_TRACE(DRAVIK_MIN, "found a suitable storage device -> now binding to it");
    const FirstPass firstPass(description);
    const SecondPass secondPass(description);
    ++mFirstPassCounts.getPair(firstPass, true).mValue;
    ++mSecondPassCounts.getPair(secondPass, true).mValue;
    // The keys are kept so that next() lowers the very counters raised here.
    session.firstPass = firstPass;
    session.secondPass = secondPass;
    // Read at once, because another session on a random-access device may move the shared cursor
    // later.
    session.pDataSource = device.getCurrentDataSource();
    return true;
}

bool QEL_StorageDeviceManager::bindSession(int32_t sessionIndex, const QEL_ServerInfo& server)
{
    QEL_TRACE(DRAVIK_MIN, "bindSession(int sessionIndex " << sessionIndex << server.getServerName().toAscii().data());
    QEL_TRACE(DRAVIK_MIN, "***** search for a new storage device located on the server *****");
    SessionInformation& session = mSessions.getPair(sessionIndex, false).mValue;
    // A set device pointer means the index is already bound. Binding again would lose track of the
    // counts held for the first device, so it is refused.
    if (session.device.get() != nullptr) {
        throw QEL_IllegalParameterException("sessionIndex", std::to_string(sessionIndex).c_str(), __FILE__, __LINE__);
    }
    session.server = server;

    QEL_TRACE(DRAVIK_MIN, "find a best match i.e. a unique management class");
    {
        DescriptionIterator descriptions(mDescriptions, true);
        while (descriptions.next()) {
            const DeviceDescription& description = descriptions.current();
            session.device = description.device;
            // The count is tested first, so a device is activated only if no session is bound
            // under its server and class.
            if (mFirstPassCounts.getPair(FirstPass(description), true).mValue == 0 &&
                bindToDevice(description, session)) {
                return true;
            }
        }
    }
    QEL_TRACE(DRAVIK_MIN, "find a second best match i.e. a unique server@management class");
    {
        DescriptionIterator descriptions(mDescriptions, true);
        while (descriptions.next()) {
            const DeviceDescription& description = descriptions.current();
            session.device = description.device;
            // The longer key separates devices the first pass treats alike. If D1 and D2 share
            // server and class but differ in the third text, a session on D1 makes the first count
            // 1 for both, yet D2 still has 0 here and can be taken.
            if (mSecondPassCounts.getPair(SecondPass(description), true).mValue == 0 &&
                bindToDevice(description, session)) {
                return true;
            }
        }
    }
    QEL_TRACE(DRAVIK_MIN, "trying to pick a little used device");
    {
        // Starts at the largest 32-bit value so that the first description with a lower count gets
        // in.
        uint32_t minimum = 4294967295U;
        QEL_List<DeviceDescription> candidates;
        DescriptionIterator descriptions(mDescriptions, true);
        while (descriptions.next()) {
            const DeviceDescription& description = descriptions.current();
            if (description.device->getSessionCount() < minimum) {
                // An unused device is tried on the spot. If it cannot deliver, the minimum becomes
                // 0 and no later description can get below it; those are left to the last pass.
                if (description.device->getSessionCount() == 0) {
                    session.device = description.device;
                    if (bindToDevice(description, session)) {
                        return true;
                    }
                }
                // Each candidate has a lower count than the one before, so inserting at the front
                // puts the least used first. Counts 3, 2, 2, 1 give the candidates 1, 2, 3; the
                // second 2 is not below the minimum and is skipped.
                candidates.insert(0, description);
                minimum = description.device->getSessionCount();
            }
        }
        QEL_UnsafeCollectionIterator<DeviceDescription> candidate(candidates, true);
        while (candidate.next()) {
            session.device = candidate.current().device;
            if (bindToDevice(candidate.current(), session)) {
                return true;
            }
        }
    }
    QEL_TRACE(DRAVIK_MIN, "find any possible storage device");
    {
        DescriptionIterator descriptions(mDescriptions, true);
        while (descriptions.next()) {
            const DeviceDescription& description = descriptions.current();
            session.device = description.device;
            // No count is tested any more, which also reaches the devices the previous pass
            // skipped. A sequential device in use still refuses in activate().
            if (bindToDevice(description, session)) {
                return true;
            }
        }
    }
    // Drops the entry made at the start, so isBound() reports false and the same index can be
    // bound later.
    mSessions.remove(sessionIndex);
    QEL_TRACE(DRAVIK_MIN, "could not find a matching storage device -> failed to bind session");
    return false;
}

// True means getDataSourceForSession() has a source to work on, from the old device or a new one;
// false means the session is no longer bound.
bool QEL_StorageDeviceManager::next(int32_t sessionIndex)
{
    QEL_TRACE(DRAVIK_MIN, "next(int sessionIndex = " << sessionIndex << ")");
    SessionInformation& session = mSessions.getPair(sessionIndex, true).mValue;
    // The session's source is left as it was, so the caller gets the same one again. The flag is
    // cleared and holds for one call only.
    if (session.ignoreNext) {
        QEL_TRACE(DRAVIK_MIN, "reuse the same device (most likely a RETRY occured)");
        session.ignoreNext = false;
        return true;
    }
    bool result = false;
    if (session.device->next(session.server, mActiveCopyNumber)) {
        session.pDataSource = session.device->getCurrentDataSource();
        result = true;
    } else {
        QEL_TRACE(DRAVIK_MIN, "done with this device -> we need a new storage device");
        // Counts and device are released before the new search, so that the search sees this
        // session's keys and device as given up.
        --mFirstPassCounts.getPair(session.firstPass, true).mValue;
        --mSecondPassCounts.getPair(session.secondPass, true).mValue;
        session.device->deactivate();
        // A copy is needed because session refers to the entry that the next line removes. The
        // entry must go first, since bindSession() rejects an index that still has a device.
        const QEL_ServerInfo server = session.server;
        mSessions.remove(sessionIndex);
        result = bindSession(sessionIndex, server);
    }
    QEL_TRACE(DRAVIK_MIN, "cont=" << (result ? 1 : 0));
    return result;
}

// The session has to be bound already. The flag lives in its entry and is lost with it when the
// session is released.
void QEL_StorageDeviceManager::oneTimeIgnoreNextForSession(int32_t sessionIndex)
{
    QEL_TRACE(DRAVIK_MIN, "oneTimeIgnoreNextForSession(int sessionIndex = " << sessionIndex << ")");
    mSessions.getPair(sessionIndex, true).mValue.ignoreNext = true;
}

// Returns the source stored at the last successful bind or advance, which stays the same even when
// other sessions move the device's cursor.
QEL_DataSource* QEL_StorageDeviceManager::getDataSourceForSession(int32_t sessionIndex)
{
    return mSessions.getPair(sessionIndex, true).mValue.pDataSource;
}

QEL_CString QEL_StorageDeviceManager::segmentsToString()
{
    QEL_TRACE(DRAVIK_MIN, "QEL_CString QEL_StorageDeviceManager::segmentsToString()");
    std::string text;
    // One mebibyte is set aside up front so that the many small appends seldom have to move the
    // text.
    text.reserve(1048576);
    DescriptionIterator descriptions(mDescriptions, true);
    while (descriptions.next()) {
        const DeviceDescription& description = descriptions.current();
        text += "\n=== on device ( ";
        text += description.serverName.data();
        text += ", ";
        text += description.managementClass.data();
        text += ", ";
        text += description.serverAndManagementClass.data();
        text += ", ";
        text += std::to_string(description.sequenceNumber);
        text += " ) ===\n";
        QEL_UnsafeCollectionIterator<QEL_DataSource*> sources(description.device->getDataSources(), true);
        while (sources.next()) {
            QEL_DataSource* pSource = sources.current();
            text += "    mux = ";
            text += pSource->getFullBackupDescription().toAscii().data();
            text += ", copy = ";
            text += std::to_string(pSource->getCopyNumber());
            text += " --> ";
            text += pSource->getServerName().data();
            for (const uint32_t word : pSource->getRestoreOrder()) {
                text += ": ";
                text += std::to_string(word);
            }
            text += "\n";
            QEL_ServerInfo firstServer;
            bool hasServer = false;
            // All paths are listed, but only the first server is remembered, and the files below
            // are those restorable through it.
            for (const auto& entry : pSource->getMuxKeys()) {
                if (!hasServer) {
                    firstServer = entry.first;
                    hasServer = true;
                }
                text += "   path  ";
                text += entry.first.getServerName().toAscii().data();
                text += "\n";
            }
            // A source without mux keys has no server to ask for, so its list of files is left
            // out.
            if (hasServer) {
                // The call needs somewhere to report busy; the listing prints the targets whatever
                // it says.
                bool busy = false;
                QEL_UnsafeCollectionIterator<QEL_RestoreTarget*> targets(
                    pSource->getRestorableTargetsFor(firstServer, pSource->getCopyNumber(), busy), true);
                while (targets.next()) {
                    text += "         ";
                    text += targets.current()->getTarget().getFileName().toAscii().data();
                    text += "\n";
                }
            }
        }
    }
    return QEL_CString(text.c_str());
}
