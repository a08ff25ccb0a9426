// Counted objects and their weak-reference records: counting, the moment the
// record lets go of the object, who frees the record, and counting from many
// threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <latch>
#include <thread>
#include <vector>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-weakreference.h"
#include "tests/library/base/pointer-test-support.h"

namespace {

using ptrtest::Tracked;

class ConcurrentObjectTest : public ptrtest::PointerTest {};

TEST_F(ConcurrentObjectTest, WeakReferenceOfAnUncountedObjectLocksToNothing)
{
    int deleted = 0;
    Tracked* pObject = new Tracked(&deleted);
    const QEL_WeakReference weak = pObject->getWeakReference();
    // At count 0 no holder owns the object. A lock that raised the count to 1 would delete the
    // object when the temporary holder went, so it must yield null.
    EXPECT_EQ(QEL_CountedPointer<Tracked>(weak).get(), nullptr);
    EXPECT_EQ(pObject->getReferenceCount(), 0);
    // Never held by a counted pointer, so the test has to delete it.
    delete pObject;
    EXPECT_EQ(deleted, 1);
}

TEST_F(ConcurrentObjectTest, LockRaisesTheCountWhileTheLockedHolderLives)
{
    int deleted = 0;
    QEL_CountedPointer<Tracked> pcObject(new Tracked(&deleted));
    const QEL_WeakReference weak = pcObject->getWeakReference();
    {
        // Locking makes a real holder: the count goes from 1 to 2 here and back to 1 at the end of
        // the block.
        QEL_CountedPointer<Tracked> pcLocked(weak);
        EXPECT_EQ(pcLocked.get(), pcObject.get());
        EXPECT_EQ(pcObject->getReferenceCount(), 2);
    }
    EXPECT_EQ(pcObject->getReferenceCount(), 1);
    EXPECT_EQ(deleted, 0);
}

TEST_F(ConcurrentObjectTest, WeakReferenceOutlivesItsObject)
{
    int deleted = 0;
    QEL_WeakReference weak;
    {
        QEL_CountedPointer<Tracked> pcObject(new Tracked(&deleted));
        // The only holder dies with this block, so from here on the weak reference is all that
        // keeps the record.
        weak = pcObject->getWeakReference();
    }
    EXPECT_EQ(deleted, 1);
    // The record and its mutex are still there for every use of the reference.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QEL_CountedPointer<Tracked>(weak).get(), nullptr);
    }
    // Copying and assigning work on a reference whose object is gone. The copies share one record,
    // which is why they still compare equal.
    QEL_WeakReference copy(weak);
    QEL_WeakReference assigned;
    assigned = copy;
    EXPECT_TRUE(assigned == weak);
    EXPECT_EQ(QEL_CountedPointer<Tracked>(assigned).get(), nullptr);
}

TEST_F(ConcurrentObjectTest, CountDirectly)
{
    int deleted = 0;
    Tracked* pObject = new Tracked(&deleted);
    // Both calls return the new count: 1, 2, then 1 after the release.
    EXPECT_EQ(pObject->addReference(), 1);
    EXPECT_EQ(pObject->addReference(), 2);
    EXPECT_EQ(pObject->releaseReference(), 1);
    const QEL_WeakReference weak = pObject->getWeakReference();
    // The temporary holder lives until the end of this statement, taking the count to 2 and back
    // to 1.
    EXPECT_EQ(QEL_CountedPointer<Tracked>(weak).get(), pObject);
    EXPECT_EQ(pObject->getReferenceCount(), 1) << "the locked holder gave its reference back";
    // Reaching 0 cuts the record off from the object but deletes nothing, so this caller must do
    // it below.
    EXPECT_EQ(pObject->releaseReference(), 0);
    EXPECT_EQ(QEL_CountedPointer<Tracked>(weak).get(), nullptr) << "the record let go at 0";
    EXPECT_EQ(deleted, 0) << "a count of 0 only tells the caller to delete";
    delete pObject;
    EXPECT_EQ(deleted, 1);
}

// The record goes with whichever of the object and the weak references
// gives it back last; the sanitizer finds a record freed too early or never.
TEST_F(ConcurrentObjectTest, RecordIsFreedByTheLastOfObjectAndWeakReferences)
{
    struct Case {
        const char* name;
        bool objectFirst;
        int weakCount;
    };
    const Case cases[] = {
        {"no weak reference", true, 0},
        {"object first", true, 2},
        {"weak references first", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int deleted = 0;
        // Both the references and the holder sit on the heap, so that delete fixes the order in
        // which they go.
        std::vector<QEL_WeakReference>* pWeak = new std::vector<QEL_WeakReference>;
        QEL_CountedPointer<Tracked>* pcObject = new QEL_CountedPointer<Tracked>(new Tracked(&deleted));
        for (int i = 0; i < c.weakCount; ++i) {
            pWeak->push_back((*pcObject)->getWeakReference());
        }
        if (c.objectFirst) {
            delete pcObject;
            EXPECT_EQ(deleted, 1);
            for (const QEL_WeakReference& weak : *pWeak) {
                EXPECT_EQ(QEL_CountedPointer<Tracked>(weak).get(), nullptr);
            }
            // The object is already gone, so the last reference destroyed here frees the record.
            delete pWeak;
        } else {
            delete pWeak;
            // Weak references do not count as holders: the count is 1 with two of them and still 1
            // without.
            EXPECT_EQ((*pcObject)->getReferenceCount(), 1);
            delete pcObject;
            EXPECT_EQ(deleted, 1);
        }
    }
}

TEST_F(ConcurrentObjectTest, CopiesAndAssignmentsKeepTheirOwnCountAndRecord)
{
    QEL_CountedPointer<Tracked> pcFirst(new Tracked);
    // Raises the first object's count to 2, so a count wrongly copied along with the contents
    // would show up as something other than 1.
    QEL_CountedPointer<Tracked> pcAlsoFirst(pcFirst);
    QEL_CountedPointer<Tracked> pcCopy(new Tracked(*pcFirst));
    EXPECT_EQ(pcCopy->getReferenceCount(), 1);
    // The copy has a record of its own; sharing one would let a lock on the copy return the
    // original.
    EXPECT_FALSE(pcCopy->getWeakReference() == pcFirst->getWeakReference());

    *pcCopy = *pcFirst;
    // Assignment changes contents only. Taking over the count of 2 would leave the copy alive
    // after its one holder had gone.
    EXPECT_EQ(pcCopy->getReferenceCount(), 1);
    EXPECT_EQ(pcFirst->getReferenceCount(), 2);
    EXPECT_EQ(QEL_CountedPointer<Tracked>(pcCopy->getWeakReference()).get(), pcCopy.get());
    EXPECT_EQ(QEL_CountedPointer<Tracked>(pcFirst->getWeakReference()).get(), pcFirst.get());
}

// Many threads copy and drop holders of one object and lock weak references
// to it at the same time; every count must come back.
TEST_F(ConcurrentObjectTest, CountingFromSeveralThreadsKeepsTheCount)
{
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    int deleted = 0;
    QEL_CountedPointer<Tracked> pcObject(new Tracked(&deleted));
    const QEL_WeakReference weak = pcObject->getWeakReference();
    // Holds each thread back until all eight have arrived, so that the loops overlap.
    std::latch start(threadCount);
    std::atomic<int> lockFailures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // Captures by reference, which works because the threads are joined before any of these
        // locals goes away.
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < rounds; ++i) {
                QEL_CountedPointer<Tracked> pcCopy(pcObject);
                QEL_WeakReference weakCopy(weak);
                QEL_CountedPointer<Tracked> pcLocked(weakCopy);
                // pcObject holds the object throughout, so no lock may come back empty.
                if (pcLocked.get() != pcObject.get()) {
                    ++lockFailures;
                }
                pcCopy = nullptr;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(lockFailures.load(), 0);
    // Each of the 8 * 2000 rounds takes two references and returns both, so only pcObject's own
    // remains.
    EXPECT_EQ(pcObject->getReferenceCount(), 1);
    pcObject = nullptr;
    EXPECT_EQ(deleted, 1);
}

// The last holder goes while other threads lock weak references: a lock gets
// the living object or nothing, never an object on its way out, and the
// object goes exactly once.
TEST_F(ConcurrentObjectTest, LastReleaseRacingWithWeakLocks)
{
    constexpr int lockerCount = 4;
    constexpr int rounds = 200;
    // Every round uses a new object, since each offers just one last release to race against.
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> deleted{0};
        std::atomic<bool> dying{false};
        std::atomic<int> lockedDying{0};
        int deletedCount = 0;
        // On the heap so that the delete below drops the main thread's reference at a chosen
        // moment.
        auto* pcObject = new QEL_CountedPointer<Tracked>(new Tracked(&deletedCount));
        (*pcObject)->mOnDelete = [&] {
            dying = true;
            ++deleted;
        };
        const QEL_WeakReference weak = (*pcObject)->getWeakReference();
        // Four lockers plus the main thread, so the release starts together with the locking.
        std::barrier meet(lockerCount + 1);
        std::vector<std::thread> lockers;
        for (int t = 0; t < lockerCount; ++t) {
            lockers.emplace_back([&] {
                meet.arrive_and_wait();
                // Runs until a lock fails, which keeps every locker busy across the last release.
                // A locker may itself be the last holder and delete the object at the end of an
                // iteration.
                for (;;) {
                    QEL_CountedPointer<Tracked> pcLocked(weak);
                    if (pcLocked.get() == nullptr) {
                        break;
                    }
                    // While pcLocked holds the object it cannot be deleted, so seeing the flag
                    // here would mean the lock returned an object already being destroyed.
                    if (dying) {
                        ++lockedDying;
                    }
                }
            });
        }
        meet.arrive_and_wait();
        delete pcObject;
        // Joined before the checks, because the deletion may happen in a locker and not in the
        // main thread.
        for (std::thread& locker : lockers) {
            locker.join();
        }
        ASSERT_EQ(lockedDying.load(), 0);
        ASSERT_EQ(deleted.load(), 1);
        ASSERT_EQ(QEL_CountedPointer<Tracked>(weak).get(), nullptr);
    }
}

}  // namespace
