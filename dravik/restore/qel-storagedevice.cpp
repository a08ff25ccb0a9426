/*
 * Keeps the sources of one device in restore order and hands them to sessions through a single
 * cursor. Sources are added first; the first activate() then copies the active ones into a second
 * list, which next() walks and thins out. A session calls activate(), then next() until it returns
 * false, reading getCurrentDataSource() after each success, and finally deactivate(). State and
 * session count are shared by all sessions on the device, so each successful activate() needs its
 * own deactivate().
 */
#include "dravik/restore/qel-storagedevice.h"
#include "dravik/restore/qel-datasource.h"
#include "dravik/restore/qel-restorestate.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Plugs the block sort into the list's sorting interface; the keys come from Iterator::digit().
class RestoreOrderSort : public QEL_StorageDevice::SourceList::SortAlgorithm {
public:
    void sort(QEL_StorageDevice::SourceList::Position begin) override { mSort.sort(begin); }

private:
    QEL_IteratorBlockSort<QEL_StorageDevice::SourceList, QEL_StorageDevice::Iterator> mSort;
};

}  // namespace

QEL_StorageDevice::Index::Index(const QEL_WString& name, int32_t mediaIndex) : mName(name), mMediaIndex(mediaIndex)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_StorageDevice::Index::Index("
                              << name.toAscii().data() << ", mediaIndex=" << static_cast<uint32_t>(mediaIndex) << ")");
}

QEL_CString QEL_StorageDevice::Index::toString() const
{
    QEL_CString text = mName.toAscii();
    text += "; ";
    text += std::to_string(mMediaIndex).c_str();
    return text;
}

// Depth 6 picks word 1 and shifts by 24 - 16 = 8, so 0x11223344 gives 0x33. Digits lie between 0
// and 255, which leaves -1 free to mark the end of the key after 5 words of 4 bytes.
int32_t QEL_StorageDevice::Iterator::digit(uint64_t depth) const
{
    if (depth >= 20) {
        return -1;
    }
    const uint32_t word = element()->getRestoreOrder()[static_cast<size_t>(depth / 4)];
    return static_cast<int32_t>((word >> (24 - 8 * (depth % 4))) & 0xFF);
}

QEL_StorageDevice::QEL_StorageDevice(int32_t kind) : mKind(kind)
{
    mDataSources.setSortAlgorithm(QEL_OnlyPointer<SourceList::SortAlgorithm>(new RestoreOrderSort()));
}

QEL_StorageDevice::~QEL_StorageDevice() noexcept(false) = default;

QEL_LivingPointer<QEL_StorageDevice> QEL_StorageDevice::createRandomDevice(
    const QEL_CountedPointer<QEL_LivingCollection>& pcCollection)
{
    return QEL_LivingPointer<QEL_StorageDevice>(new QEL_StorageDevice(RANDOM_ACCESS), pcCollection);
}

QEL_LivingPointer<QEL_StorageDevice> QEL_StorageDevice::createSequentialDevice(
    const QEL_CountedPointer<QEL_LivingCollection>& pcCollection)
{
    return QEL_LivingPointer<QEL_StorageDevice>(new QEL_StorageDevice(SEQUENTIAL), pcCollection);
}

// Sources have to be added before the first activate(), because the active list is filled only
// then.
void QEL_StorageDevice::addDataSource(QEL_DataSource* pSource)
{
    QEL_TRACE(DRAVIK_MAX, "QEL_StorageDevice::addDataSource()");
    mDataSources.append(pSource);
}

// Walking the sorted list passes its order on to the active list. Nothing is cleared first, so a
// second call would append the same sources again.
void QEL_StorageDevice::buildActiveDataSources()
{
    QEL_UnsafeCollectionIterator<QEL_DataSource*> iter(mDataSources, true);
    while (iter.next()) {
        if (iter.current()->isActive()) {
            mActiveDataSources.append(iter.current());
        }
    }
}

// True means the session was counted; after false the caller has nothing to deactivate.
bool QEL_StorageDevice::activate()
{
    if (mState == NEW || mState == IDLE) {
        // An IDLE device keeps its list and cursor, so sources that next() has dropped do not come
        // back.
        if (mState == NEW) {
            buildActiveDataSources();
            mpCursor = std::make_unique<QEL_UnsafeCollectionIterator<QEL_DataSource*>>(mActiveDataSources, true);
        }
        if (mActiveDataSources.isEmpty()) {
            QEL_TRACE(DRAVIK_MIN, "no data restorable using this device");
            mState = IDLE;
            return false;
        }
        QEL_TRACE(DRAVIK_MIN, "success");
        mpCursor->reset(true);
        ++mSessionCount;
        mState = IN_USE;
        return true;
    }
    if (mState == IN_USE || mState == DELIVERING) {
        if (mKind == SEQUENTIAL) {
            QEL_TRACE(DRAVIK_MIN, "sequential device is already in use");
            return false;
        }
        // A joining session leaves state and cursor alone and carries on where the other sessions
        // have got to.
        if (mKind == RANDOM_ACCESS) {
            ++mSessionCount;
            QEL_TRACE(DRAVIK_MIN, "success: random-access device is used from " << mSessionCount << " sessions");
            return true;
        }
        qelRaiseRestoreState(__FILE__, __LINE__, mKind);
    }
    qelRaiseRestoreState(__FILE__, __LINE__, mState);
}

bool QEL_StorageDevice::next(const QEL_ServerInfo& server, int32_t activeCopyNumber)
{
    if (mState != IN_USE && mState != DELIVERING) {
        qelRaiseRestoreState(__FILE__, __LINE__, mState);
    }
    // The first sweep runs from the cursor to the end, the second from the start. With five
    // sources and the cursor on the third, it looks at 4 and 5, then at 1 to 5, so sources passed
    // over earlier get another chance.
    for (int32_t sweep = 0; sweep < 2; ++sweep) {
        while (mpCursor->next()) {
            QEL_DataSource* pSource = mpCursor->current();
            if (!pSource->isActive()) {
                QEL_TRACE(DRAVIK_MIN, "this data source is does not contain any RESTORABLE data and can be removed");
                // Drops the source from the active list only; mDataSources still holds it.
                mpCursor->remove();
                continue;
            }
            bool busy = false;
            const QEL_List<QEL_RestoreTarget*>& targets =
                pSource->getRestorableTargetsFor(server, activeCopyNumber, busy);
            // A busy source, or one with nothing for this server, stays listed because a later
            // call may be able to use it.
            if (!targets.isEmpty() && !busy) {
                QEL_TRACE(DRAVIK_MIN, "found data that can be restored from this session");
                mState = DELIVERING;
                return true;
            }
        }
        mpCursor->reset(true);
    }
    QEL_TRACE(DRAVIK_MIN, "did not find any data source containing RESTORABLE data");
    // The session still counts as a user of the device, so its caller has to call deactivate().
    mState = IN_USE;
    return false;
}

void QEL_StorageDevice::deactivate()
{
    // Ignoring a call on an unused device keeps the unsigned count from dropping below zero.
    if (mState != IN_USE && mState != DELIVERING) {
        return;
    }
    // The old value is compared: 1 becomes 0 and the device goes IDLE, while 2 becomes 1 and the
    // state stays.
    if (mSessionCount-- == 1) {
        QEL_TRACE(DRAVIK_MIN, "no further sessions use this device");
        mState = IDLE;
    } else {
        QEL_TRACE(DRAVIK_MIN, "random-access device used from other sessions as well");
    }
}

QEL_DataSource* QEL_StorageDevice::getCurrentDataSource() const
{
    if (mState != DELIVERING) {
        qelRaiseRestoreState(__FILE__, __LINE__, mState);
    }
    return mpCursor->current();
}
