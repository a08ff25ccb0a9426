/*
 * Drives an allocator that passes block requests on to the next one while it holds a lock and runs
 * a stopwatch, and checks that both are let go when the request fails. Time comes from a global
 * counter that the test's own allocator advances, so the measured durations are exact. The
 * property that carries the owner, stopwatch and lock is also tested by itself, for merging, for
 * chaining and for writing.
 */
#include "common/pipeline/qel-perfmonallocator.h"

#include <gtest/gtest.h>

#include "library/base/qel-outofmemoryexception.h"
#include "library/communication/qel-stringserialization.h"
#include "library/thread/qel-mutex.h"
#include "library/util/qel-stopwatch.h"
#include "pipeline-test-support.h"
#include "recording-task.h"

namespace {

using pipetest::numberOf;
using Monitor = QEL_PerfMonAllocator;

// Global because the tick source is a plain function without an argument that could carry state.
uint32_t gTicks = 0;
uint32_t ticks()
{
    return gTicks;
}

// An allocator whose every request takes 7 ms of the fake clock, or fails.
class SlowAllocator : public QEL_DataBlockAllocator {
public:
    explicit SlowAllocator(QEL_Mutex* pLock = nullptr) : mpLock(pLock) {}
    QEL_OnlyPointer<QEL_DataBlock> createDataBlock(uint32_t size) override
    {
        // The clock moves before the failure is thrown, so a failing request takes its 7 ticks as
        // well.
        gTicks += 7;
        if (mpLock != nullptr) {
            mHeldDuringCall = mpLock->isHeldByCurrentThread();
        }
        if (mFail) {
            throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", "test", int32_t(1)));
        }
        return QEL_DataBlockAllocator::createDataBlock(size);
    }
    bool mFail = false;
    bool mHeldDuringCall = false;

private:
    QEL_Mutex* mpLock;
};

class PerfMonTest : public pipetest::PipelineTest {
protected:
    void SetUp() override
    {
        pipetest::PipelineTest::SetUp();
        // The counter outlives a test, so each one sets it back.
        gTicks = 1000;
        setTickSource(&ticks);
    }
    // The fake clock must not stay in place for other tests of the same process.
    void TearDown() override { setTickSource(nullptr); }
};

// The waiting counts on the stopwatch, also when the next allocator fails.
TEST_F(PerfMonTest, TimesTheNextAllocatorAlsoWhenItFails)
{
    QEL_CountedPointer<pipetest::RecordingTask> pcOwner(new pipetest::RecordingTask(QEL_Task::BACKUP));
    QEL_Stopwatch watch;
    QEL_Mutex lock;
    QEL_CountedPointer<SlowAllocator> pcNext(new SlowAllocator(&lock));
    // The monitor gets the same lock that pcNext looks at, which is how the test sees it held
    // during the call. The owner is referred to weakly, so pcOwner keeps it alive here.
    Monitor monitor(Monitor::Property(pcOwner->getWeakReference(), &watch, &lock),
                    QEL_CountedPointer<QEL_DataBlockAllocator>(pcNext.get()));
    monitor.createDataBlock(100);
    pcNext->mFail = true;
    EXPECT_EQ(numberOf([&] { monitor.createDataBlock(100); }), 9213);
    EXPECT_EQ(watch.getHits(), 2);
    // Two requests of 7 ticks each, the failed one included.
    EXPECT_EQ(watch.getAccumulated(), 14);
    EXPECT_FALSE(watch.isRunning());
    EXPECT_TRUE(pcNext->mHeldDuringCall);
    EXPECT_FALSE(lock.isHeldByCurrentThread()) << "the lock is released after the failure";
}

TEST_F(PerfMonTest, GoneOwnerRaises9203)
{
    QEL_Stopwatch watch;
    QEL_WeakReference gone;
    {
        QEL_CountedPointer<pipetest::RecordingTask> pcOwner(new pipetest::RecordingTask(QEL_Task::BACKUP));
        // The weak reference outlives the block, while the counted pointer, and the owner with it,
        // ends there.
        gone = pcOwner->getWeakReference();
    }
    // A property can be made for an owner that is gone. The failure comes when an instance is
    // chained.
    Monitor::Property property(gone, &watch, nullptr);
    EXPECT_EQ(
        numberOf([&] {
            property.createChainedInstance(QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_DataBlockAllocator()));
        }),
        9203);
}

struct MonitorMergeCase {
    const char* name;
    bool sameWatch;
    bool sameLock;
    int32_t error;
};

void PrintTo(const MonitorMergeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PerfMonMergeTest : public PerfMonTest, public ::testing::WithParamInterface<MonitorMergeCase> {};

TEST_P(PerfMonMergeTest, OnlyTheSameWatchAndLockMerge)
{
    const MonitorMergeCase& c = GetParam();
    QEL_Stopwatch watchA, watchB;
    QEL_Mutex lockA, lockB;
    // Empty owner references do for both sides, as the case with equal watch and lock merges
    // without an error.
    Monitor::Property a(QEL_WeakReference(), &watchA, &lockA);
    const Monitor::Property b(QEL_WeakReference(), c.sameWatch ? &watchA : &watchB, c.sameLock ? &lockA : &lockB);
    EXPECT_EQ(numberOf([&] { a.mergeData(b); }), c.error);
}

// A difference in either one is enough for the refusal.
INSTANTIATE_TEST_SUITE_P(Merges, PerfMonMergeTest,
                         ::testing::Values(MonitorMergeCase{"same", true, true, 0},
                                           MonitorMergeCase{"other_watch", false, true, 9206},
                                           MonitorMergeCase{"other_lock", true, false, 9206}),
                         [](const ::testing::TestParamInfo<MonitorMergeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PerfMonTest, AllocatingOrWritingRaises9201)
{
    QEL_CountedPointer<pipetest::RecordingTask> pcOwner(new pipetest::RecordingTask(QEL_Task::BACKUP));
    QEL_Stopwatch watch;
    // A monitor without a lock is a valid setup.
    const Monitor::Property property(pcOwner->getWeakReference(), &watch, nullptr);
    Monitor monitor(property, QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_DataBlockAllocator()));
    EXPECT_EQ(numberOf([&] { monitor.allocateBuffer(10); }), 9201);
    // Refused even for a null buffer, so the call is not treated as having nothing to do.
    EXPECT_EQ(numberOf([&] { monitor.freeBuffer(nullptr); }), 9201);
    QEL_StringSerialization writer;
    EXPECT_EQ(numberOf([&] { property.writeObject(writer); }), 9201);
}

}  // namespace
