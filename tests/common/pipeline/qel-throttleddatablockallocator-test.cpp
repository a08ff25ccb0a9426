#include "common/pipeline/qel-throttleddatablockallocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/communication/qel-stringserialization.h"
#include "library/util/qel-stopwatch.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;
using Throttled = QEL_ThrottledDataBlockAllocator;

// A clock that moves only when the pacing sleeps or the test moves it, so
// the release times are exact and nothing waits.
uint32_t gNow = 0;
int gSleeps = 0;
uint32_t fakeTicks()
{
    return gNow;
}
void fakeSleep(uint32_t milliseconds)
{
    ++gSleeps;
    gNow += milliseconds;
}

class ThrottleTest : public pipetest::PipelineTest {
protected:
    void SetUp() override
    {
        pipetest::PipelineTest::SetUp();
        gNow = 100000;
        gSleeps = 0;
        setTickSource(&fakeTicks);
        Throttled::setSleepFunction(&fakeSleep);
    }
    void TearDown() override
    {
        Throttled::setSleepFunction(nullptr);
        setTickSource(nullptr);
        pipetest::PipelineTest::TearDown();
    }

    static QEL_CountedPointer<QEL_DataBlockAllocator> throttled(
        uint64_t input, uint64_t output, QEL_CountedPointer<Throttled::ExternalThrottle> ext = {})
    {
        QEL_DataBlockAllocator::PropertyTable table;
        table.insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(new Throttled::Property(input, output, ext)));
        return table.createDefaultInstance();
    }
};

// With R bytes per second and blocks of S bytes, block n of a window comes
// no earlier than n * S / R after the window start.
TEST_F(ThrottleTest, InputSidePacesTheNthBlockOfAWindow)
{
    const uint32_t start = gNow;
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = throttled(1000, 0);
    std::vector<QEL_OnlyPointer<QEL_DataBlock>> blocks;
    for (uint32_t n = 1; n <= 4; ++n) {
        blocks.push_back(pcAllocator->createDataBlock(250));
        EXPECT_EQ(gNow - start, n * 250) << "block " << n;
    }
}

TEST_F(ThrottleTest, NoLimitsNeverSleep)
{
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = throttled(0, 0);
    for (int i = 0; i < 20; ++i) {
        QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(1 << 20);
        EXPECT_NE(dynamic_cast<Throttled::ThrottledDataBlock*>(pBlock.get()), nullptr);
    }
    EXPECT_EQ(gSleeps, 0);
}

// The wait is reckoned up to the previous request, so requests that come
// slower than the rate stop sleeping from the second one on.
TEST_F(ThrottleTest, SlowRequestsDoNotSleep)
{
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = throttled(1000, 0);
    for (int i = 0; i < 2; ++i) {
        pcAllocator->createDataBlock(100);
        gNow += 150;
    }
    const int settled = gSleeps;
    for (int i = 0; i < 8; ++i) {
        pcAllocator->createDataBlock(100);
        gNow += 150;
    }
    EXPECT_EQ(gSleeps, settled);
}

// More than 2 s between the window start and the last request: the next
// request opens a new window, does not sleep for the earlier ones, and the
// one after it is paced from the new start.
TEST_F(ThrottleTest, GapAboveTwoSecondsStartsANewWindow)
{
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = throttled(1000, 0);
    for (int i = 0; i < 4; ++i) {
        pcAllocator->createDataBlock(250);
    }
    gNow += 10000;
    pcAllocator->createDataBlock(250);  // still in the old window
    const int sleepsBefore = gSleeps;
    const uint32_t renewedAt = gNow;
    pcAllocator->createDataBlock(250);  // renews
    EXPECT_EQ(gSleeps, sleepsBefore);
    EXPECT_EQ(gNow, renewedAt);
    pcAllocator->createDataBlock(250);
    EXPECT_EQ(gNow - renewedAt, 250u);
}

TEST_F(ThrottleTest, OutputSidePacesGivingBlocksBack)
{
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = throttled(0, 1000);
    const uint32_t start = gNow;
    std::vector<QEL_OnlyPointer<QEL_DataBlock>> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(pcAllocator->createDataBlock(500));
    }
    EXPECT_EQ(gNow, start) << "handing out is free";
    blocks.clear();
    EXPECT_EQ(gNow - start, 1500u);
}

TEST_F(ThrottleTest, ExternalThrottlePacesTogetherWithTheAllocator)
{
    QEL_CountedPointer<Throttled::ExternalThrottle> pcShared(new Throttled::ExternalThrottle(500, 0));
    QEL_CountedPointer<QEL_DataBlockAllocator> pcA = throttled(0, 0, pcShared);
    QEL_CountedPointer<QEL_DataBlockAllocator> pcB = throttled(0, 0, pcShared);
    const uint32_t start = gNow;
    pcA->createDataBlock(250);
    pcB->createDataBlock(250);
    EXPECT_EQ(gNow - start, 1000u) << "two allocators share the 500 B/s";
}

// The wrapped block's range and buffer; the throttled block adds no
// buffer of its own to the live count.
TEST_F(ThrottleTest, WrappedBlockKeepsBufferAndAddsNoLiveBlock)
{
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = throttled(0, 0);
    const int64_t before = QEL_DataBlock::getLiveCount();
    {
        QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(64);
        EXPECT_EQ(QEL_DataBlock::getLiveCount(), before + 1);
        EXPECT_EQ(pBlock->getCapacity(), 64u);
        EXPECT_EQ(pBlock->getDataStart(), pBlock->getBuffer());
    }
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), before);
}

struct MergeCase {
    const char* name;
    uint64_t inputA, outputA, inputB, outputB;
    int sharing;  // 0 none, 1 the same throttle twice, 2 two throttles
    uint64_t input, output;
    int32_t error;
};

void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThrottleMergeTest : public ThrottleTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(ThrottleMergeTest, MergesToTheTighterLimit)
{
    const MergeCase& c = GetParam();
    QEL_CountedPointer<Throttled::ExternalThrottle> pcOne(new Throttled::ExternalThrottle(1, 0));
    QEL_CountedPointer<Throttled::ExternalThrottle> pcTwo(new Throttled::ExternalThrottle(0, 1));
    Throttled::Property a(c.inputA, c.outputA,
                          c.sharing == 0 ? QEL_CountedPointer<Throttled::ExternalThrottle>() : pcOne);
    const Throttled::Property b(c.inputB, c.outputB, c.sharing == 2 ? pcTwo : pcOne);
    const int32_t error = numberOf([&] { a.mergeData(b); });
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
        EXPECT_EQ(a.getInput(), c.input);
        EXPECT_EQ(a.getOutput(), c.output);
        EXPECT_EQ(a.getExternalThrottle().get(), pcOne.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Merges, ThrottleMergeTest,
                         ::testing::Values(MergeCase{"zero_and_5000", 0, 0, 5000, 0, 0, 5000, 0, 0},
                                           MergeCase{"3000_and_5000", 3000, 5000, 5000, 3000, 0, 3000, 3000, 0},
                                           MergeCase{"other_side_zero_keeps", 3000, 7, 0, 0, 0, 3000, 7, 0},
                                           MergeCase{"same_throttle_twice", 10, 0, 20, 0, 1, 10, 0, 0},
                                           MergeCase{"two_throttles", 10, 0, 20, 0, 2, 0, 0, 2029}),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST_F(ThrottleTest, OnlyTheRatesTravelThroughASerialisation)
{
    QEL_CountedPointer<Throttled::ExternalThrottle> pcShared(new Throttled::ExternalThrottle(1, 2));
    const Throttled::Property written(3000, 4000, pcShared);
    Throttled::Property read(0, 0, {});
    QEL_StringSerialization writer;
    written.writeObject(writer);
    QEL_StringSerialization reader(writer.getString());
    read.readObject(reader);
    EXPECT_EQ(read.getInput(), 3000u);
    EXPECT_EQ(read.getOutput(), 4000u);
    EXPECT_EQ(read.getExternalThrottle().get(), nullptr);
}

}  // namespace
