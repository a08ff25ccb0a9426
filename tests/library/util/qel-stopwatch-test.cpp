#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>

#include "library/util/qel-stopwatch.h"

namespace {

// The clock the records see: tests set it by hand.
uint32_t fakeNow = 0;
uint32_t fakeTick()
{
    return fakeNow;
}
// A clock that moves one millisecond at every reading.
uint32_t countingTick()
{
    return fakeNow++;
}

std::string str(const QEL_CString& text)
{
    return std::string(text.data(), text.length());
}

class StopwatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The epoch offset is measured once per process: take it from the
        // real clock before any test swaps the clock.
        setTickSource(nullptr);
        toEpochMilliseconds(0);
    }
    void SetUp() override
    {
        fakeNow = 1000;
        setTickSource(fakeTick);
    }
    void TearDown() override { setTickSource(nullptr); }
};

TEST_F(StopwatchTest, DisabledRecordIgnoresStartsAndStops)
{
    QEL_Stopwatch record(true);
    record.start();
    fakeNow += 50;
    record.stop();
    record.start();
    {
        QEL_Stopwatch::Lap lap(&record);
        fakeNow += 50;
    }
    EXPECT_EQ(0, record.getHits());
    EXPECT_EQ(0, record.getAccumulated());
    EXPECT_EQ(1000u, record.getStopped());
}

TEST_F(StopwatchTest, LapsAccumulateAndASecondStartCountsNoHit)
{
    QEL_Stopwatch record;
    record.start();
    fakeNow += 10;
    record.start();  // already running: neither a hit nor a new lap start
    fakeNow += 30;
    record.stop();
    fakeNow += 100;  // between laps: not counted
    record.start();
    fakeNow += 5;
    record.stop();
    record.stop();  // nothing running: only the stop tick moves
    EXPECT_EQ(2, record.getHits());
    EXPECT_EQ(45, record.getAccumulated());
    EXPECT_EQ(1145u, record.getStopped());
    EXPECT_FALSE(record.isRunning());
}

TEST_F(StopwatchTest, LapGuardStopsOnEveryWayOut)
{
    QEL_Stopwatch record;
    try {
        QEL_Stopwatch::Lap lap(&record);
        EXPECT_TRUE(record.isRunning());
        fakeNow += 20;
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(record.isRunning());
    EXPECT_EQ(1, record.getHits());
    EXPECT_EQ(20, record.getAccumulated());
    QEL_Stopwatch::Lap nothing(nullptr);
}

TEST_F(StopwatchTest, LapAcrossTheTickWrapCountsOneMillisecondLess)
{
    fakeNow = 0xFFFFFFF0u;
    QEL_Stopwatch record;
    fakeNow = 0xFFFFFFF6u;
    record.start();
    fakeNow = 4;  // 10 ms to the wrap, 4 after it
    EXPECT_EQ(uint64_t{4} + 4294967295u, record.getTicks());
    record.stop();
    EXPECT_EQ(13, record.getAccumulated());
    // Outside a lap the tick is taken as it is.
    EXPECT_EQ(4u, record.getTicks());
}

TEST_F(StopwatchTest, RatioIsTheNetShareOfTheSpan)
{
    QEL_Stopwatch neverStopped;
    EXPECT_EQ(0.0, neverStopped.getRatio());

    QEL_Stopwatch record;
    record.start();
    fakeNow += 1000;
    record.stop();
    fakeNow += 500;
    record.start();
    fakeNow += 1000;
    record.stop();
    EXPECT_DOUBLE_EQ(0.8, record.getRatio());
    // Without calibration nothing is taken off.
    EXPECT_EQ(record.getAccumulated(), record.getNetDuration());
}

TEST_F(StopwatchTest, CalibrationTakesTheClockCostOffEveryHit)
{
    fakeNow = 0;
    setTickSource(countingTick);
    // Every reading costs one tick: 2m - 1 ticks in all, m - 1 of them
    // inside the measured pairs, so the cost is m over m calls.
    EXPECT_EQ(100, calibrate(3));
    setTickSource(fakeTick);

    QEL_Stopwatch record;
    record.setNet(3, 10);
    EXPECT_EQ(3, record.getHits());
    EXPECT_EQ(13, record.getAccumulated());
    EXPECT_EQ(10, record.getNetDuration());

    record.setNet(5, 0);
    record.start();  // 6 hits, 5 ms accumulated, 6 ms of clock cost
    EXPECT_EQ(0, record.getNetDuration());

    // A clock that stands still costs nothing, which undoes the correction
    // for the other tests.
    EXPECT_EQ(250, calibrate(250));
    QEL_Stopwatch plain;
    plain.setNet(4, 7);
    EXPECT_EQ(7, plain.getAccumulated());
}

struct ElapsedCase {
    int64_t milliseconds;
    const char* text;
};

void PrintTo(const ElapsedCase& c, std::ostream* os)
{
    *os << c.milliseconds << " ms";
}

class FormatElapsedTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(FormatElapsedTest, LeavesOutLeadingUnitsThatAreZero)
{
    EXPECT_EQ(GetParam().text, str(formatElapsed(GetParam().milliseconds)));
}

INSTANTIATE_TEST_SUITE_P(Durations, FormatElapsedTest,
                         ::testing::Values(ElapsedCase{0, "00.000 s"}, ElapsedCase{4005, "04.005 s"},
                                           ElapsedCase{65000, "01 m 05.000 s"},
                                           ElapsedCase{3723004, "01 h 02 m 03.004 s"},
                                           ElapsedCase{86399999, "23 h 59 m 59.999 s"},
                                           ElapsedCase{93784005, "01 day 02 h 03 m 04.005 s"},
                                           ElapsedCase{172800000, "02 days 00 h 00 m 00.000 s"},
                                           ElapsedCase{3600000, "01 h 00 m 00.000 s"}));

TEST_F(StopwatchTest, DescribeGivesStartSpanAndLaps)
{
    QEL_Stopwatch record;
    record.start();
    fakeNow += 1000;
    record.stop();
    fakeNow += 500;
    record.start();
    fakeNow += 1000;
    record.stop();
    const std::string text = str(record.describe().toAscii());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        text, match,
        std::regex("\\[started (Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                   "[0-9]{4}, ([0-9]{1,3}) ms\\]: duration = 02\\.500 s : delta = 02\\.000 s , hits = 2, "
                   "ratio = 80 %\n")))
        << text;
    EXPECT_EQ(std::to_string(toEpochMilliseconds(1000) % 1000), match[2].str());

    QEL_Stopwatch idle;
    fakeNow += 1;
    const std::string overall = str(idle.describe().toAscii());
    EXPECT_NE(std::string::npos, overall.find("ms]: duration = 00.000 s (overall)\n")) << overall;
}

TEST(StopwatchClockTest, RealTicksMoveForwardAndMapOntoTheWallClock)
{
    setTickSource(nullptr);
    const uint32_t first = getTickCount();
    const uint32_t second = getTickCount();
    EXPECT_LE(first, second);
    const int64_t wall = static_cast<int64_t>(std::time(nullptr)) * 1000;
    const int64_t mapped = toEpochMilliseconds(getTickCount());
    EXPECT_LT(mapped - wall, 2000);
    EXPECT_GT(mapped - wall, -2000);
}

}  // namespace
