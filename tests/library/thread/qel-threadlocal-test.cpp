// Thread-local slots and thread-local counted pointers: what a library thread
// inherits from its creator, and how long shared per-thread objects live.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <vector>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadlocal.h"
#include "library/thread/qel-threadlocalcountedpointer.h"
#include "tests/library/thread/thread-test-support.h"

namespace {

using threadtest::FunctionService;
using threadtest::Tracked;

// Runs the work on a library thread and waits for the thread to end.
void onLibraryThread(std::function<void()> work)
{
    QEL_Thread thread(std::make_shared<FunctionService>(std::move(work)));
    // Callers capture their locals by reference and read them straight after this returns, so the
    // work must have finished before then.
    thread.join();
    QEL_Thread::joinAllThreads();
}

// One slot mode and whether a value set by the creator should be seen in threads started below it.
struct InheritCase {
    int32_t mode;
    bool inherited;
};

void PrintTo(const InheritCase& c, std::ostream* os)
{
    *os << "mode " << c.mode;
}

class SlotInheritance : public ::testing::TestWithParam<InheritCase> {};

TEST_P(SlotInheritance, ReachesChildAndGrandchildOnlyWhenInheritable)
{
    // The slot holds the address it is given, not a copy, so the checks compare addresses with
    // that of the local value.
    QEL_ThreadLocal<int> slot(GetParam().mode);
    int value = 7;
    slot.set(&value);
    // Both results start as non-null, so a private slot passes only if each thread really ran and
    // stored the null it read.
    int* pChild = &value;
    int* pGrandchild = &value;
    onLibraryThread([&] {
        pChild = slot.get();
        // The child never calls set itself, so in the inheritable mode the grandchild can get the
        // address only by a second step of inheritance, from the child's inherited value.
        QEL_Thread grandchild(std::make_shared<FunctionService>([&] { pGrandchild = slot.get(); }));
        grandchild.join();
    });
    int* const expected = GetParam().inherited ? &value : nullptr;
    EXPECT_EQ(pChild, expected);
    EXPECT_EQ(pGrandchild, expected);
    EXPECT_EQ(slot.get(), &value);
}

INSTANTIATE_TEST_SUITE_P(Modes, SlotInheritance,
                         ::testing::Values(InheritCase{QEL_ThreadLocalHelper::MODE_PRIVATE, false},
                                           InheritCase{QEL_ThreadLocalHelper::MODE_INHERITABLE, true}));

TEST(ThreadLocal, ChildChangesItsOwnValueOnly)
{
    QEL_ThreadLocal<int> slot(QEL_ThreadLocalHelper::MODE_INHERITABLE);
    int mine = 1;
    int childs = 2;
    slot.set(&mine);
    // Both threads use the same slot object, but set changes the value of the calling thread
    // alone. The creator therefore still reads the address of mine after the child has stored that
    // of childs.
    onLibraryThread([&] { slot.set(&childs); });
    EXPECT_EQ(slot.get(), &mine);
}

TEST(ThreadLocal, SlotsMadeAfterTheStartAreNotInherited)
{
    QEL_ThreadLocal<int> early(QEL_ThreadLocalHelper::MODE_INHERITABLE);
    int value = 3;
    early.set(&value);
    // Holds the child back until pLate has been assigned and given a value. Without it the child
    // could read the unique pointer while it is still empty or being written.
    std::latch made(1);
    std::unique_ptr<QEL_ThreadLocal<int>> pLate;
    int* pEarlySeen = nullptr;
    int* pLateSeen = &value;
    QEL_Thread thread(std::make_shared<FunctionService>([&] {
        made.wait();
        pEarlySeen = early.get();
        pLateSeen = pLate->get();
    }));
    // The thread has already been constructed here, so this slot was not there to be inherited
    // from. The child reads null from it although the creator sets a value before the latch opens.
    pLate = std::make_unique<QEL_ThreadLocal<int>>(QEL_ThreadLocalHelper::MODE_INHERITABLE);
    pLate->set(&value);
    made.count_down();
    thread.join();
    QEL_Thread::joinAllThreads();
    EXPECT_EQ(pEarlySeen, &value);
    EXPECT_EQ(pLateSeen, nullptr);
}

TEST(ThreadLocal, DereferencingAnUnsetValueRaises)
{
    QEL_ThreadLocal<int> slot(QEL_ThreadLocalHelper::MODE_PRIVATE);
    EXPECT_EQ(slot.get(), nullptr);
    EXPECT_THROW(*slot, QEL_NullPointerException);
    // The arrow operator needs a class type, so int will not do for this half of the test.
    struct Point {
        int x;
    };
    QEL_ThreadLocal<Point> points(QEL_ThreadLocalHelper::MODE_PRIVATE);
    EXPECT_THROW((void)points->x, QEL_NullPointerException);
    Point p{5};
    points.set(&p);
    EXPECT_EQ(points->x, 5);
}

class BadMode : public ::testing::TestWithParam<int32_t> {};

TEST_P(BadMode, IsRefusedBySlotsAndCountedPointers)
{
    EXPECT_THROW(QEL_ThreadLocalHelper helper(GetParam()), QEL_IllegalStateException);
    struct Object {};
    using Pointer = QEL_ThreadLocalCountedPointer<Object>;
    // The mode alone is enough for the refusal: the pointer is given no object to hold.
    EXPECT_THROW(Pointer pointer(std::shared_ptr<Object>(), GetParam()), QEL_IllegalStateException);
}

INSTANTIATE_TEST_SUITE_P(Modes, BadMode, ::testing::Values(-1, 2, 100));

TEST(ThreadLocal, RunningOutOfSlotsRaisesInstantiationAndFreedSlotsAreReused)
{
    // The vector keeps every slot taken. If each helper were destroyed within the loop, its slot
    // would be free again and the table would never fill.
    std::vector<std::unique_ptr<QEL_ThreadLocalHelper>> slots;
    bool refused = false;
    // The platform's slot table is finite (1024 slots here); the bound only
    // keeps a broken platform from looping for ever.
    while (!refused && slots.size() < 100000) {
        try {
            // A throwing constructor leaves nothing to push, so the vector holds only slots that
            // were really obtained.
            slots.push_back(std::make_unique<QEL_ThreadLocalHelper>(QEL_ThreadLocalHelper::MODE_INHERITABLE));
        } catch (const QEL_InstantiationException& e) {
            refused = true;
            EXPECT_TRUE(e.getRequestedClassName().toAscii() == "QEL_ThreadLocalHelper");
        }
    }
    // Tells a real refusal from a loop that merely reached its bound.
    EXPECT_TRUE(refused);
    // Gives all the slots back. The table is full at this point, so the constructor on the next
    // line would be refused without this.
    slots.clear();
    QEL_ThreadLocal<int> again(QEL_ThreadLocalHelper::MODE_INHERITABLE);
    int value = 9;
    again.set(&value);
    int* pSeen = nullptr;
    // A reused slot must work in full, inheritance included, and not just be constructed without
    // an exception.
    onLibraryThread([&] { pSeen = again.get(); });
    EXPECT_EQ(pSeen, &value);
}

TEST(ThreadLocal, EachSlotKeepsItsOwnValue)
{
    QEL_ThreadLocal<int> first(QEL_ThreadLocalHelper::MODE_PRIVATE);
    QEL_ThreadLocal<int> second(QEL_ThreadLocalHelper::MODE_INHERITABLE);
    int a = 1;
    int b = 2;
    first.set(&a);
    second.set(&b);
    EXPECT_EQ(first.get(), &a);
    EXPECT_EQ(second.get(), &b);
    EXPECT_NE(first.getIndex(), second.getIndex());
}

// An object that records its own deletion.

TEST(ThreadLocalCountedPointer, InheritedObjectLivesUntilTheChildEnds)
{
    // Declared before the pointer and so destroyed after it: objects still held when the test ends
    // add to this counter as they are deleted.
    std::atomic<int> deleted{0};
    QEL_ThreadLocalCountedPointer<Tracked> pointer(std::make_shared<Tracked>(&deleted),
                                                   QEL_ThreadLocalHelper::MODE_INHERITABLE);
    // Kept for comparing addresses only, since the object is gone by the time of the last checks.
    Tracked* const pOld = pointer.get();
    // Keeps the child running while the creator swaps objects. Had the child ended first, the swap
    // would delete the old object at once and the check for 0 would fail.
    std::latch replaced(1);
    Tracked* pSeen = nullptr;
    QEL_Thread thread(std::make_shared<FunctionService>([&] {
        replaced.wait();
        pSeen = pointer.get();
    }));
    pointer.set(std::make_shared<Tracked>(&deleted));
    EXPECT_EQ(deleted, 0);  // the child still counts as a user of the old object
    replaced.count_down();
    thread.join();
    QEL_Thread::joinAllThreads();
    EXPECT_EQ(pSeen, pOld);
    // Only the old object has gone, with its last user, the child. The creator still holds the
    // replacement, which would otherwise make the count 2.
    EXPECT_EQ(deleted, 1);
    EXPECT_NE(pointer.get(), pOld);
}

TEST(ThreadLocalCountedPointer, SharedObjectSurvivesUntilTheLastUserEnds)
{
    std::atomic<int> deleted{0};
    QEL_ThreadLocalCountedPointer<Tracked> pointer(std::shared_ptr<Tracked>(), QEL_ThreadLocalHelper::MODE_INHERITABLE);
    std::latch firstEnd(1);
    std::latch secondEnd(1);
    // Both services have to be running before the creator lets go, so that each is certain to be a
    // user by then.
    std::latch started(2);
    {
        // The inner block drops this local owner, which leaves the thread-local pointer's own
        // counting as the only thing that keeps the object alive.
        auto pcShared = std::make_shared<Tracked>(&deleted);
        pointer.set(pcShared);
    }
    QEL_Thread first(std::make_shared<FunctionService>([&] {
        started.count_down();
        firstEnd.wait();
    }));
    QEL_Thread second(std::make_shared<FunctionService>([&] {
        started.count_down();
        secondEnd.wait();
    }));
    started.wait();
    pointer.set(static_cast<Tracked*>(nullptr));  // the creator lets go
    EXPECT_EQ(deleted, 0);
    // The users go from three (creator, first, second) to two when the creator lets go, to one
    // here, and to none when second ends. Only that last step may raise deleted from 0 to 1.
    firstEnd.count_down();
    first.join();
    EXPECT_EQ(deleted, 0);
    secondEnd.count_down();
    second.join();
    QEL_Thread::joinAllThreads();
    EXPECT_EQ(deleted, 1);
}

TEST(ThreadLocalCountedPointer, PrivateModeReleasesAThreadsOwnObjectAtItsEnd)
{
    std::atomic<int> deleted{0};
    QEL_ThreadLocalCountedPointer<Tracked> pointer(std::make_shared<Tracked>(&deleted),
                                                   QEL_ThreadLocalHelper::MODE_PRIVATE);
    // A marker that is neither null nor an object's address, and is never dereferenced. It shows
    // that the thread itself stored the null.
    Tracked* pInherited = reinterpret_cast<Tracked*>(1);
    onLibraryThread([&] {
        pInherited = pointer.get();
        pointer.set(std::make_shared<Tracked>(&deleted));
    });
    EXPECT_EQ(pInherited, nullptr);
    EXPECT_EQ(deleted, 1);  // the thread's own object; the creator's lives on
    EXPECT_NE(pointer.get(), nullptr);
}

TEST(ThreadLocalCountedPointer, RawPointerOfASharedObjectIsAccepted)
{
    std::atomic<int> deleted{0};
    QEL_ThreadLocalCountedPointer<Tracked> pointer(std::shared_ptr<Tracked>(), QEL_ThreadLocalHelper::MODE_PRIVATE);
    {
        auto pcObject = std::make_shared<Tracked>(&deleted);
        // The object can find its shared owners from the plain address because Tracked derives
        // from enable_shared_from_this. It then outlives pcObject, which ends with this block.
        pointer.set(pcObject.get());
    }
    EXPECT_EQ(deleted, 0);
    pointer.set(static_cast<Tracked*>(nullptr));
    EXPECT_EQ(deleted, 1);
}

TEST(ThreadLocalCountedPointer, DestroyingThePointerReleasesEveryCountedObject)
{
    std::atomic<int> deleted{0};
    {
        // Nothing is set to null first, so the release has to come from the destructor at the end
        // of the block.
        QEL_ThreadLocalCountedPointer<Tracked> pointer(std::make_shared<Tracked>(&deleted),
                                                       QEL_ThreadLocalHelper::MODE_INHERITABLE);
    }
    EXPECT_EQ(deleted, 1);
}

}  // namespace
