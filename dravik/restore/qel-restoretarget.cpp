/*
 * Moves one file through its restore states and answers whether a registered source can still
 * supply it. setState() checks each change against isAllowed(), while both canBeRestored()
 * overloads scan the registered sources through anyActive(). The two sides are independent here:
 * the scan does not read mState, and registering a source does not change it.
 */
#include "dravik/restore/qel-restoretarget.h"
#include "dravik/restore/qel-datasource.h"
#include "dravik/restore/qel-restorestate.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/thread/qel-defaulttrace.h"

QEL_RestoreTarget::QEL_RestoreTarget(const QEL_DataKey& target, const QEL_WString& destinationPath)
    : mTarget(target),
      mDestinationPath(destinationPath)
{}

// The base part is made anew, not copied from the other target. The source list is copied as
// pointers, so both targets refer to the same source objects.
QEL_RestoreTarget::QEL_RestoreTarget(const QEL_RestoreTarget& other)
    : QEL_LivingCollection::UnsynchronizedMember(),
      mState(other.mState),
      mTarget(other.mTarget),
      mDestinationPath(other.mDestinationPath),
      mDataSources(other.mDataSources)
{}

QEL_RestoreTarget& QEL_RestoreTarget::operator=(const QEL_RestoreTarget& other)
{
    if (this != &other) {
        mState = other.mState;
        mTarget = other.mTarget;
        mDestinationPath = other.mDestinationPath;
        mDataSources = other.mDataSources;
    }
    return *this;
}

QEL_RestoreTarget::~QEL_RestoreTarget() noexcept(false) = default;

void QEL_RestoreTarget::registerDataSource(QEL_DataSource* pSource)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_RestoreTarget::registerDataSource()");
    mDataSources.append(pSource);
}

bool QEL_RestoreTarget::anyActive(bool anyCopy, int32_t copyNumber) const
{
    QEL_TRACE(DRAVIK_MIN, "QEL_CSTR(mTarget.getFileName())=" << mTarget.getFileName().toAscii().data());
    QEL_UnsafeCollectionIterator<QEL_DataSource*> iter(mDataSources, true);
    while (iter.next()) {
        QEL_DataSource* pSource = iter.current();
        QEL_TRACE(DRAVIK_MAX,
                  "QEL_CSTR(iter.key()->getFullBackupDescription())=" << pSource->describe().toAscii().data());
        // Asked for copy 2, an active source numbered 0 or 2 counts, one numbered 1 does not.
        if (pSource->isActive() &&
            (anyCopy || pSource->getCopyNumber() == 0 || pSource->getCopyNumber() == copyNumber)) {
            QEL_TRACE(DRAVIK_MIN, "yes");
            return true;
        }
    }
    QEL_TRACE(DRAVIK_MIN, "no");
    return false;
}

bool QEL_RestoreTarget::canBeRestored() const
{
    QEL_TRACE(DRAVIK_MIN, "QEL_RestoreTarget::canBeRestored()");
    // The 0 has no effect, since anyCopy settles the test before the number is compared.
    return anyActive(true, 0);
}

bool QEL_RestoreTarget::canBeRestored(int32_t copyNumber) const
{
    QEL_TRACE(DRAVIK_MIN, "QEL_RestoreTarget::canBeRestored(copyNumber = " << copyNumber << ")");
    return anyActive(false, copyNumber);
}

// RESTORED and FAILED reach the default and are therefore final, and no state may change to
// itself. BEING_RESTORED may return to RESTORABLE, so a file can be tried again.
bool QEL_RestoreTarget::isAllowed(int32_t from, int32_t to)
{
    switch (from) {
    case NEW:
        return to == RESTORABLE || to == FAILED;
    case RESTORABLE:
        return to == BEING_RESTORED || to == FAILED;
    case BEING_RESTORED:
        return to == RESTORABLE || to == RESTORED || to == FAILED;
    default:
        return false;
    }
}

void QEL_RestoreTarget::setState(int32_t newState)
{
    // Saved first because the next line overwrites the state that isAllowed() needs. A change from
    // RESTORED (8) to RESTORABLE (2) is refused and leaves 16.
    const int32_t old = mState;
    mState = FAILED;
    if (!isAllowed(old, newState)) {
        qelRaiseRestoreState(__FILE__, __LINE__, newState);
    }
    mState = newState;
}
