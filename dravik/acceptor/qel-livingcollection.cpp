/*
 * Holds members in two sets, one for each member kind, and tells them when the collection ends.
 * Both addMember overloads go through add, which checks the pointer and enters it under the mutex;
 * the destructor runs endAll over both sets before either is released, so during collectionEnded
 * the other members are still alive.
 */
#include "dravik/acceptor/qel-livingcollection.h"

#include "library/base/qel-exceptionindestructorhandler.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/thread/qel-mutexlock.h"

QEL_LivingCollection::ConcurrentMember::~ConcurrentMember() noexcept(false) = default;

QEL_LivingCollection::UnsynchronizedMember::~UnsynchronizedMember() noexcept(false) = default;

QEL_LivingCollection::QEL_LivingCollection() = default;

QEL_LivingCollection::~QEL_LivingCollection() noexcept(false)
{
    endAll(mConcurrentMembers);
    endAll(mUnsynchronizedMembers);
    // The sets release the members as they go.
}

template <class M>
void QEL_LivingCollection::endAll(MemberSet<M>& members)
{
    // The raw pointer taken from each key needs no reference of its own, because the set holds the
    // member throughout the loop.
    QEL_UnsafeMapIterator<QEL_CountedPointer<M>, int32_t, QEL_CountedPointer<M>> iterator(members, true);
    while (iterator.next()) {
        M* pMember = iterator.currentKey().get();
        // Every member hears of the end, even after one of them failed.
        QEL_ExceptionInDestructorHandler::guardDestruction(__FILE__, __LINE__,
                                                           [pMember] { pMember->collectionEnded(); });
    }
}

template <class M>
QEL_CountedPointer<M> QEL_LivingCollection::add(MemberSet<M>& members, const QEL_CountedPointer<M>& pcMember,
                                                int32_t line)
{
    // Checked before the lock and the set are touched, so a refused call changes nothing. The line
    // comes from the calling addMember, so the message tells the two overloads apart.
    if (pcMember.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
    }
    QEL_MutexLock lock(&mMutex);
    // Adding a member again meets the same key, so the set still holds it once; the 0 only fills
    // the unused value.
    members.put(pcMember, 0);
    return pcMember;
}

QEL_CountedPointer<QEL_LivingCollection::ConcurrentMember> QEL_LivingCollection::addMember(
    QEL_CountedPointer<ConcurrentMember> pcMember)
{
    return add(mConcurrentMembers, pcMember, __LINE__);
}

QEL_CountedPointer<QEL_LivingCollection::UnsynchronizedMember> QEL_LivingCollection::addMember(
    QEL_CountedPointer<UnsynchronizedMember> pcMember)
{
    return add(mUnsynchronizedMembers, pcMember, __LINE__);
}
