/*
 * Checks the collection iterator facades and the iterator guard: what they raise without an inner
 * iterator, how they pass calls on, and how long they hold the collection's monitor. Most tests
 * put a short string list under a facade and then ask heldByThisThread whether the calling thread
 * still owns the monitor. That probe says nothing about other threads, so the last test starts a
 * second one and lets it compete with a running walk. Locks follow object lifetime throughout, so
 * the inner blocks in the tests mark where a release is due and must not be flattened.
 */
#include "library/base/qel-lockedcollectioniterator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "library/base/container-test-support.h"
#include "library/base/qel-collectioniterator.h"
#include "library/base/qel-collectioniteratorguard.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-vector.h"

namespace {

using ctrtest::expectRaise;
using ctrtest::Kind;
using ctrtest::str;
using StringList = QEL_List<QEL_CString>;

::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new ctrtest::OpenCatalogue);

using ctrtest::makeList;

// Whether the calling thread holds the collection's monitor at any level:
// one more level is taken and given back, and the monitor says whether that
// was the thread's last one.
bool heldByThisThread(QEL_Monitor& monitor)
{
    // The answer follows from the nesting count. On a free monitor the count goes 0, 1, 0,
    // unlock() reports the last level and the result is false; on one held once it goes 1, 2, 1
    // and the result is true. The lock() waits if another thread owns the monitor, so this is no
    // way to ask about foreign ownership.
    monitor.lock();
    return !monitor.unlock();
}

// A list that keeps the interface's default: no iterator.
class NoIterator : public StringList {
public:
    QEL_OnlyPointer<QEL_CollectionIterator<QEL_CString>> createIterator() const override { return {}; }
};

// --- facades without an inner iterator ---------------------------------------

struct EmptyFacadeCase {
    const char* name;
    // Takes the facade by its base type, so one case runs unchanged on all three facade types.
    std::function<void(QEL_CollectionIterator<QEL_CString>&)> call;
};

// googletest finds this by argument-dependent lookup and prints the name in failure output instead
// of the raw bytes of the struct.
void PrintTo(const EmptyFacadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmptyFacade : public ::testing::TestWithParam<EmptyFacadeCase> {};

TEST_P(EmptyFacade, RaisesNullPointerOnEveryForwardedCall)
{
    // Default construction gives the facades no collection and so no inner iterator to forward to.
    QEL_CollectionIterator<QEL_CString> plain;
    QEL_UnsafeCollectionIterator<QEL_CString> unsafe;
    QEL_LockedCollectionIterator<QEL_CString> locked;
    for (QEL_CollectionIterator<QEL_CString>* pFacade :
         std::vector<QEL_CollectionIterator<QEL_CString>*>{&plain, &unsafe, &locked}) {
        expectRaise([&] { GetParam().call(*pFacade); }, Kind::NullPointer, "qel-onlypointer");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyFacade,
    ::testing::Values(EmptyFacadeCase{"Next", [](QEL_CollectionIterator<QEL_CString>& i) { i.next(); }},
                      EmptyFacadeCase{"Advance", [](QEL_CollectionIterator<QEL_CString>& i) { i.advance(); }},
                      EmptyFacadeCase{"Previous", [](QEL_CollectionIterator<QEL_CString>& i) { i.previous(); }},
                      EmptyFacadeCase{"Current", [](QEL_CollectionIterator<QEL_CString>& i) { i.current(); }},
                      EmptyFacadeCase{"CurrentCopy",
                                      [](QEL_CollectionIterator<QEL_CString>& i) {
                                          // The cast selects the const overload of current().
                                          // Without it this case would repeat the one before,
                                          // since a non-const reference picks the overload that
                                          // can be assigned through.
                                          static_cast<const QEL_CollectionIterator<QEL_CString>&>(i).current();
                                      }},
                      EmptyFacadeCase{"Remove", [](QEL_CollectionIterator<QEL_CString>& i) { i.remove(); }},
                      EmptyFacadeCase{"Reset", [](QEL_CollectionIterator<QEL_CString>& i) { i.reset(true); }},
                      EmptyFacadeCase{"IsValid", [](QEL_CollectionIterator<QEL_CString>& i) { i.isValid(); }}),
    [](const ::testing::TestParamInfo<EmptyFacadeCase>& info) { return info.param.name; });

TEST(Facades, OnACollectionWithoutIteratorRaiseAndLeaveItUnlocked)
{
    NoIterator list;
    expectRaise([&] { QEL_UnsafeCollectionIterator<QEL_CString> it(list, true); }, Kind::NullPointer,
                "qel-onlypointer");
    // When a constructor exits by an exception, the object's own destructor does not run. A
    // monitor taken on the way must therefore be released by a member or base that was already
    // complete, which the check below confirms.
    expectRaise([&] { QEL_LockedCollectionIterator<QEL_CString> it(list, true); }, Kind::NullPointer,
                "qel-onlypointer");
    EXPECT_FALSE(heldByThisThread(list));
}

// --- forwarding -----------------------------------------------------------------

TEST(Facades, ForwardEveryOperationToTheInnerIterator)
{
    StringList list = makeList({"a", "b", "c"});
    // Starting with false places the iterator behind the last element, so the first previous()
    // yields "c" and the second "b".
    QEL_LockedCollectionIterator<QEL_CString> it(list, false);
    ASSERT_TRUE(it.previous());
    EXPECT_EQ(str(static_cast<const QEL_CollectionIterator<QEL_CString>&>(it).current()), "c");
    ASSERT_TRUE(it.previous());
    it.current() = "x";
    // Drops the element that was "b" and has just become "x", leaving "a" and "c". The iterator
    // made this change itself and so has to stay valid.
    it.remove();
    EXPECT_TRUE(it.isValid());
    it.reset(true);
    std::vector<std::string> seen;
    while (it.advance()) {
        seen.push_back(str(it.current()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
}

TEST(Facades, AFacadeCanBeHandedOnByTransfer)
{
    StringList list = makeList({"a"});
    // The lambda returns a prvalue, which since C++17 is constructed directly in the variable it
    // initialises. The monitor must be held afterwards, although the facade was created inside
    // another function.
    auto make = [&] { return QEL_LockedCollectionIterator<QEL_CString>(list, true); };
    QEL_LockedCollectionIterator<QEL_CString> it(make());
    EXPECT_TRUE(heldByThisThread(list));
    ASSERT_TRUE(it.next());
    EXPECT_EQ(str(it.current()), "a");
}

// --- guards and locked iterators ---------------------------------------------------

TEST(LockedCollectionIterator, HoldsTheMonitorForItsWholeLife)
{
    StringList list = makeList({"a"});
    EXPECT_FALSE(heldByThisThread(list));
    {
        QEL_LockedCollectionIterator<QEL_CString> it(list, true);
        EXPECT_TRUE(heldByThisThread(list));
        while (it.next()) {
        }
        EXPECT_TRUE(heldByThisThread(list)) << "running off the end does not unlock";
    }
    EXPECT_FALSE(heldByThisThread(list));
}

TEST(LockedCollectionIterator, NestsWithGuardsOfTheSameThread)
{
    StringList list = makeList({"a", "b"});
    {
        // Each turn of the outer loop stacks further levels on the monitor: outer, then guard,
        // then inner. Two outer elements times two inner ones give the 4 pairs, and once the block
        // ends every level must have been given back.
        QEL_LockedCollectionIterator<QEL_CString> outer(list, true);
        int pairs = 0;
        while (outer.next()) {
            QEL_CollectionIteratorGuard<QEL_CString> guard(list);
            QEL_LockedCollectionIterator<QEL_CString> inner(list, true);
            while (inner.next()) {
                ++pairs;
            }
            QEL_UnsafeCollectionIterator<QEL_CString> fromGuard(list, true);
            EXPECT_TRUE(fromGuard.next());
        }
        EXPECT_EQ(pairs, 4);
    }
    EXPECT_FALSE(heldByThisThread(list));
}

TEST(CollectionIteratorGuard, MakesIteratorsOfItsCollection)
{
    StringList list = makeList({"a", "b"});
    QEL_CollectionIteratorGuard<QEL_CString> guard(list);
    QEL_OnlyPointer<QEL_CollectionIterator<QEL_CString>> pIterator = guard.createIterator();
    // The position is set explicitly, so that next() reaches the first element whatever position
    // createIterator() starts from.
    pIterator->reset(true);
    ASSERT_TRUE(pIterator->next());
    EXPECT_EQ(str(pIterator->current()), "a");
    EXPECT_TRUE(heldByThisThread(list));
}

// One thread walks the list with a locked iterator while another waits in a
// guard to change it. The waiting thread must not get in before the walk is
// over: the walk would then fail on the removal it makes, and the flag that
// the walker sets just before releasing would still be clear.
TEST(LockedCollectionIterator, BlocksAGuardOfAnotherThreadUntilItIsGone)
{
    for (const bool useVector : {false, true}) {
        SCOPED_TRACE(useVector ? "vector" : "list");
        std::unique_ptr<QEL_Collection<QEL_CString>> pCollection;
        if (useVector) {
            pCollection = std::make_unique<QEL_Vector<QEL_CString>>(0, 5);
        } else {
            pCollection = std::make_unique<StringList>();
        }
        for (int i = 0; i < 1000; ++i) {
            pCollection->append("x");
        }

        // Kept on the heap so that the walk can be ended at a chosen point. If it lived to the end
        // of the loop body, join() would wait for a thread that is itself waiting for this
        // monitor.
        auto pWalk = std::make_unique<QEL_LockedCollectionIterator<QEL_CString>>(*pCollection, true);
        // Makes sure the other thread is running and about to lock before the walk starts. It
        // cannot prove that the thread is already blocked; the 20 rounds give it time to get
        // there.
        std::latch aboutToLock(1);
        std::atomic<bool> walkOver{false};
        std::atomic<bool> gotIn{false};
        std::atomic<bool> walkWasOverWhenIn{false};
        std::thread changer([&] {
            aboutToLock.count_down();
            QEL_CollectionIteratorGuard<QEL_CString> guard(*pCollection);
            gotIn = true;
            walkWasOverWhenIn = walkOver.load();
            pCollection->removeAt(0);
        });
        aboutToLock.wait();
        int walked = 0;
        for (int round = 0; round < 20; ++round) {
            pWalk->reset(true);
            while (pWalk->next()) {
                ++walked;
            }
            EXPECT_FALSE(gotIn.load()) << "the guard got in while the iterator held the list";
        }
        EXPECT_EQ(walked, 20 * 1000);
        // Must come before the reset: once the monitor is free, the other thread may read the flag
        // at once.
        walkOver = true;
        pWalk.reset();
        changer.join();
        EXPECT_TRUE(gotIn.load());
        EXPECT_TRUE(walkWasOverWhenIn.load());
        // Reading the size without a lock is fine only after join(). One removal from 1000
        // elements leaves 999.
        EXPECT_EQ(pCollection->size(), 999);
    }
}

}  // namespace
