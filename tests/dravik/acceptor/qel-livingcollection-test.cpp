// Living collections and living pointers: one entry per member, the end
// reported once to every member before it is released, members that outlive
// the collection, a failing member, and members added from two threads.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dravik/acceptor/qel-livingcollection.h"
#include "dravik/acceptor/qel-livingpointer.h"
#include "library/base/qel-countedpointer.h"
#include "tests/dravik/acceptor/acceptor-test-support.h"

namespace {

using acceptortest::raisedId;

// What happened to one member. Atomic, because members of the threaded test
// end on the thread that drops the collection.
struct Fate {
    // Counts rather than flags, so that a second call or a second deletion shows up as 2.
    std::atomic<int> ended{0};
    std::atomic<int> deleted{0};
    // Starts true and can only be turned false, by a member that is told of the end after its
    // destructor has run.
    std::atomic<bool> endedWhileAlive{true};
};

// One test member for both kinds the collection takes; Kind brings the reference count. The Fate
// belongs to the test and must outlive the member, as the destructor still writes to it.
template <class Kind>
class Member : public Kind {
public:
    explicit Member(Fate* pFate, bool failOnEnd = false) : mpFate(pFate), mFailOnEnd(failOnEnd) {}
    // An override may not allow more exceptions than the base destructor, so this compiles only
    // while the one of Kind may throw too.
    ~Member() noexcept(false) override { ++mpFate->deleted; }
    void collectionEnded() override
    {
        if (mpFate->deleted != 0) {
            mpFate->endedWhileAlive = false;
        }
        // Counted before the throw, so a failing member is still recorded as told.
        ++mpFate->ended;
        if (mFailOnEnd) {
            throw std::runtime_error("member fails at the end");
        }
    }

private:
    Fate* mpFate;
    bool mFailOnEnd;
};

using Unsynchronized = Member<QEL_LivingCollection::UnsynchronizedMember>;
using Concurrent = Member<QEL_LivingCollection::ConcurrentMember>;

class LivingCollectionTest : public ::testing::Test {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

TEST_F(LivingCollectionTest, MemberAddedTwiceIsHeldOnceAndEndsOnce)
{
    // Declared outside the block, because the members write their fates while the block is being
    // left.
    Fate fates[2];
    {
        QEL_CountedPointer<QEL_LivingCollection> pcCollection(new QEL_LivingCollection());
        Unsynchronized* pUnsynchronized = new Unsynchronized(&fates[0]);
        Concurrent* pConcurrent = new Concurrent(&fates[1]);
        // pcFirst is destroyed before pcCollection, in reverse order of declaration, so the
        // collection drops the last reference and the member is deleted at its end.
        const QEL_CountedPointer<QEL_LivingCollection::UnsynchronizedMember> pcFirst =
            pcCollection->addMember(QEL_CountedPointer<QEL_LivingCollection::UnsynchronizedMember>(pUnsynchronized));
        EXPECT_EQ(pcFirst.get(), pUnsynchronized);
        pcCollection->addMember(pcFirst);
        pcCollection->addMember(QEL_CountedPointer<QEL_LivingCollection::ConcurrentMember>(pConcurrent));
        // Wrapping the same raw pointer again is possible because the count sits in the object,
        // and the collection's reference from the first call keeps it alive when the temporary
        // goes.
        pcCollection->addMember(QEL_CountedPointer<QEL_LivingCollection::ConcurrentMember>(pConcurrent));
        // A second entry for the same member would make this 3, and the count below 2.
        EXPECT_EQ(pUnsynchronized->getReferenceCount(), 2) << "ours and one of the collection";
        EXPECT_EQ(pConcurrent->getReferenceCount(), 1) << "only the collection's";
    }
    for (const Fate& fate : fates) {
        EXPECT_EQ(fate.ended, 1);
        EXPECT_EQ(fate.deleted, 1);
        EXPECT_TRUE(fate.endedWhileAlive) << "told before it is released";
    }
}

TEST_F(LivingCollectionTest, MemberHeldElsewhereHearsOfTheEndAndLivesOn)
{
    Fate fate;
    QEL_CountedPointer<QEL_LivingCollection::UnsynchronizedMember> pcKept(new Unsynchronized(&fate));
    {
        QEL_CountedPointer<QEL_LivingCollection> pcCollection(new QEL_LivingCollection());
        pcCollection->addMember(pcKept);
    }
    EXPECT_EQ(fate.ended, 1);
    EXPECT_EQ(fate.deleted, 0);
    // The collection has given back its reference after telling the member, so only pcKept is
    // left.
    EXPECT_EQ(pcKept->getReferenceCount(), 1);
    pcKept = nullptr;
    EXPECT_EQ(fate.deleted, 1);
}

TEST_F(LivingCollectionTest, EmptyCollectionEndsQuietlyAndMembersOfNoCollectionHearNothing)
{
    Fate fate;
    QEL_CountedPointer<QEL_LivingCollection::ConcurrentMember> pcOutside(new Concurrent(&fate));
    {
        QEL_CountedPointer<QEL_LivingCollection> pcCollection(new QEL_LivingCollection());
    }
    // Deleting a member that was not added to a collection does not count as an end: it is deleted
    // once and told nothing.
    pcOutside = nullptr;
    EXPECT_EQ(fate.ended, 0);
    EXPECT_EQ(fate.deleted, 1);
}

TEST_F(LivingCollectionTest, MemberFailingAtTheEndDoesNotKeepTheOthersFromIt)
{
    Fate fates[3];
    {
        QEL_LivingCollection collection;
        // The failing members are the first and the last added, one of each kind, with a good one
        // between them. The exceptions must stay inside the collection's destruction, or the
        // checks after the block would not be reached.
        collection.addMember(
            QEL_CountedPointer<QEL_LivingCollection::UnsynchronizedMember>(new Unsynchronized(&fates[0], true)));
        collection.addMember(
            QEL_CountedPointer<QEL_LivingCollection::UnsynchronizedMember>(new Unsynchronized(&fates[1])));
        collection.addMember(
            QEL_CountedPointer<QEL_LivingCollection::ConcurrentMember>(new Concurrent(&fates[2], true)));
    }
    for (const Fate& fate : fates) {
        EXPECT_EQ(fate.ended, 1);
        EXPECT_EQ(fate.deleted, 1);
    }
}

TEST_F(LivingCollectionTest, EmptyMemberIsRefused)
{
    QEL_LivingCollection collection;
    // Checked once for each addMember overload, as an empty pointer of either kind has to be
    // refused.
    EXPECT_EQ(raisedId([&] { collection.addMember(QEL_CountedPointer<QEL_LivingCollection::ConcurrentMember>()); }),
              "VQM9203E");
    EXPECT_EQ(raisedId([&] { collection.addMember(QEL_CountedPointer<QEL_LivingCollection::UnsynchronizedMember>()); }),
              "VQM9203E");
}

// Two threads add their own members and a shared one at the same time; each
// member ends up held once and told once.
TEST_F(LivingCollectionTest, TwoThreadsAddAtOnce)
{
    constexpr int kPerThread = 300;
    // Atomics make Fate neither copyable nor movable, so the vector gets its full size here. The
    // members keep addresses into it, which must not move.
    std::vector<Fate> own(2 * kPerThread);
    Fate shared;
    {
        QEL_CountedPointer<QEL_LivingCollection> pcCollection(new QEL_LivingCollection());
        QEL_CountedPointer<QEL_LivingCollection::ConcurrentMember> pcShared(new Concurrent(&shared));
        std::barrier start(2);
        auto add = [&](int thread) {
            start.arrive_and_wait();
            for (int i = 0; i < kPerThread; ++i) {
                // Thread 0 uses slots 0 to 299 and thread 1 slots 300 to 599; for thread 1, i = 5
                // gives 305. No slot belongs to two members.
                Fate* pFate = &own[thread * kPerThread + i];
                // Mixes the two kinds, 150 of each per thread. An unsynchronized member is used
                // only by the thread that made it until the joins are done.
                if (i % 2 == 0) {
                    pcCollection->addMember(
                        QEL_CountedPointer<QEL_LivingCollection::ConcurrentMember>(new Concurrent(pFate)));
                } else {
                    pcCollection->addMember(
                        QEL_CountedPointer<QEL_LivingCollection::UnsynchronizedMember>(new Unsynchronized(pFate)));
                }
                // Each round takes a reference of its own, so both threads change the shared
                // member's count at once. That is why it is a ConcurrentMember.
                QEL_CountedPointer<QEL_LivingCollection::ConcurrentMember> pcMine(pcShared);
                pcCollection->addMember(pcMine);
            }
        };
        std::thread first(add, 0);
        std::thread second(add, 1);
        first.join();
        second.join();
        // pcShared and one entry of the collection. Without the check for duplicates, the 600
        // additions would bring it to 601.
        EXPECT_EQ(pcShared->getReferenceCount(), 2);
    }
    for (const Fate& fate : own) {
        EXPECT_EQ(fate.ended, 1);
        EXPECT_EQ(fate.deleted, 1);
    }
    EXPECT_EQ(shared.ended, 1);
    EXPECT_EQ(shared.deleted, 1);
}

TEST_F(LivingCollectionTest, LivingPointerRegistersItsMemberAndKeepsTheCollection)
{
    Fate fate;
    // Declared outside the block to outlive pcCollection; a default-made living pointer is empty.
    QEL_LivingPointer<Unsynchronized> member;
    EXPECT_EQ(member.get(), nullptr);
    {
        QEL_CountedPointer<QEL_LivingCollection> pcCollection(new QEL_LivingCollection());
        // The constructor adds the new object to the collection and keeps a reference to both, so
        // no addMember call is needed.
        member = QEL_LivingPointer<Unsynchronized>(new Unsynchronized(&fate), pcCollection);
        EXPECT_EQ(member->getReferenceCount(), 2) << "the holder's and the collection's";
        EXPECT_EQ(member.getCollection().get(), pcCollection.get());
    }
    EXPECT_EQ(fate.ended, 0) << "the holder keeps the collection alive";
    QEL_LivingPointer<Unsynchronized> copy(member);
    EXPECT_TRUE(copy == member);
    // The copy still holds member and collection, so letting go of the first pointer ends nothing.
    member = QEL_LivingPointer<Unsynchronized>();
    EXPECT_EQ(fate.ended, 0);
    // The last holder is gone: the collection ends, tells its member, and only then is the member
    // deleted.
    copy = QEL_LivingPointer<Unsynchronized>();
    EXPECT_EQ(fate.ended, 1);
    EXPECT_EQ(fate.deleted, 1);
}

TEST_F(LivingCollectionTest, LivingPointerWithoutACollectionDeletesTheNewObject)
{
    Fate fate;
    EXPECT_EQ(raisedId([&] {
                  QEL_LivingPointer<Concurrent> member(new Concurrent(&fate),
                                                       QEL_CountedPointer<QEL_LivingCollection>());
              }),
              "VQM9203E");
    // The constructor raised, so the caller has no pointer left to free the object with. It is
    // deleted without being told of an end, as it did not join a collection.
    EXPECT_EQ(fate.deleted, 1);
    EXPECT_EQ(fate.ended, 0);
}

}  // namespace
