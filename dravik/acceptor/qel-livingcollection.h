#pragma once

#include <cstdint>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-hashset.h"
#include "library/thread/qel-mutex.h"

// Keeps every object of a model whose objects refer to each other alive for
// as long as the model: each member is held once, however often it is
// added, and when the collection ends it first tells every member
// (collectionEnded) and then releases them all. A member that others still
// hold lives on until its last holder lets go.
//
// Threading: mMutex guards both sets; addMember takes it, so threads of
// different connections may add to one collection. The destructor takes no
// lock: it runs when the last holder lets go, when nobody can add any more.
// The collection offers no lookup; reading members is the business of those
// that hold them.
class QEL_LivingCollection : public QEL_ConcurrentObject {
public:
    static constexpr int32_t kBuckets = 997;

    // A member whose subclass guards its own state for use from several
    // threads.
    class ConcurrentMember : public QEL_ConcurrentObject {
    public:
        ~ConcurrentMember() noexcept(false) override;
        // Called once when a collection that holds the member ends.
        virtual void collectionEnded() = 0;
    };

    // A member whose users serialise their own use of it (the restore model
    // is used under its supervisor's lock).
    class UnsynchronizedMember : public QEL_ConcurrentObject {
    public:
        ~UnsynchronizedMember() noexcept(false) override;
        virtual void collectionEnded() = 0;
    };

    QEL_LivingCollection();
    ~QEL_LivingCollection() noexcept(false) override;

    QEL_LivingCollection(const QEL_LivingCollection&) = delete;
    QEL_LivingCollection& operator=(const QEL_LivingCollection&) = delete;

    // Holds the member (once) and answers it. An empty pointer raises
    // QEL_NullPointerException VQM9203E.
    QEL_CountedPointer<ConcurrentMember> addMember(QEL_CountedPointer<ConcurrentMember> pcMember);
    QEL_CountedPointer<UnsynchronizedMember> addMember(QEL_CountedPointer<UnsynchronizedMember> pcMember);

private:
    // Keyed by the holder, whose hash and equality are the object's address;
    // the values are unused.
    template <class M>
    using MemberSet = QEL_HashSet<QEL_CountedPointer<M>, int32_t, QEL_CountedPointer<M>>;

    template <class M>
    QEL_CountedPointer<M> add(MemberSet<M>& members, const QEL_CountedPointer<M>& pcMember, int32_t line);
    template <class M>
    static void endAll(MemberSet<M>& members);

    QEL_Mutex mMutex;
    MemberSet<ConcurrentMember> mConcurrentMembers{kBuckets};          // guarded by mMutex
    MemberSet<UnsynchronizedMember> mUnsynchronizedMembers{kBuckets};  // guarded by mMutex
};
