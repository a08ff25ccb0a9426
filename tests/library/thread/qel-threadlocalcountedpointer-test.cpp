// Thread-local counted pointers over counted objects: the per-thread object
// is held by counted references, so it lives while any thread uses it or
// anybody else holds it.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadlocalcountedpointer.h"
#include "tests/library/thread/thread-test-support.h"

namespace {

using threadtest::FunctionService;

class Counted : public QEL_ConcurrentObject {
public:
    explicit Counted(std::atomic<int>* pDeleted) : mpDeleted(pDeleted) {}
    // An override may not allow more exceptions than the destructor it overrides, so this compiles
    // only because the base destructor is noexcept(false) as well.
    ~Counted() noexcept(false) override { ++*mpDeleted; }

private:
    // Not owned. The counter has to outlive every object, so each test declares it first.
    std::atomic<int>* mpDeleted;
};

using Pointer = QEL_ThreadLocalCountedPointer<Counted>;

TEST(ThreadLocalCountedPointerOfCountedObjects, InheritedObjectLivesUntilTheChildEnds)
{
    std::atomic<int> deleted{0};
    Pointer pointer(new Counted(&deleted), QEL_ThreadLocalHelper::MODE_INHERITABLE);
    Counted* const pOld = pointer.get();
    // The object came in as a plain new pointer, so the single reference is the one taken for the
    // creating thread.
    EXPECT_EQ(pOld->getReferenceCount(), 1);
    std::latch replaced(1);
    Counted* pSeen = nullptr;
    QEL_Thread thread(std::make_shared<FunctionService>([&] {
        // Without this wait the child could end before the swap, and the old object would be
        // deleted by the swap itself.
        replaced.wait();
        pSeen = pointer.get();
    }));
    pointer.set(new Counted(&deleted));
    EXPECT_EQ(deleted, 0) << "the child still counts as a user of the old object";
    replaced.count_down();
    thread.join();
    QEL_Thread::joinAllThreads();
    EXPECT_EQ(pSeen, pOld);
    EXPECT_EQ(deleted, 1);
}

TEST(ThreadLocalCountedPointerOfCountedObjects, OtherHoldersKeepTheObjectAfterItIsUncounted)
{
    std::atomic<int> deleted{0};
    // The reference count runs 1 here, 2 once pointer shares the object, still 2 when the same
    // object is set again, 1 after null, 2 after the last set, and 1 when pointer is destroyed.
    QEL_CountedPointer<Counted> pcKept(new Counted(&deleted));
    {
        Pointer pointer(pcKept, QEL_ThreadLocalHelper::MODE_PRIVATE);
        EXPECT_EQ(pcKept->getReferenceCount(), 2);
        pointer.set(pcKept.get());
        EXPECT_EQ(pcKept->getReferenceCount(), 2) << "the same object is counted once";
        pointer.set(static_cast<Counted*>(nullptr));
        EXPECT_EQ(pcKept->getReferenceCount(), 1);
        // Leaves a reference for the destructor to give back at the end of the block.
        pointer.set(pcKept);
    }
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(pcKept->getReferenceCount(), 1);
}

TEST(ThreadLocalCountedPointerOfCountedObjects, AThreadsOwnObjectGoesWhenTheThreadEnds)
{
    std::atomic<int> deleted{0};
    Pointer pointer(static_cast<Counted*>(nullptr), QEL_ThreadLocalHelper::MODE_PRIVATE);
    // The new object's only reference belongs to this thread, so the thread's end deletes it. The
    // creator's value stays null throughout.
    QEL_Thread thread(std::make_shared<FunctionService>([&] { pointer.set(new Counted(&deleted)); }));
    thread.join();
    QEL_Thread::joinAllThreads();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(pointer.get(), nullptr);
}

}  // namespace
