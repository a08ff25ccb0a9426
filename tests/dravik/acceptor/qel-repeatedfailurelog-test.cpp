// Reports of a listener that keeps failing: the first failure at once, the
// repeats counted with a growing pause, and the count when it ends or each
// minute.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/acceptor/qel-repeatedfailurelog.h"

namespace {

// Feeds one QEL_RepeatedFailureLog a sequence of failures and quiet endings and compares the Step
// it returns after each. Time is passed in as a number of milliseconds, so a minute of repeats is
// tested without waiting. The log carries its count, its text and its pause from one event to the
// next, so the order of events within a sequence matters.
struct Event {
    std::string failure;  // empty: the listener ended without one
    uint64_t now;
    bool reported;
    uint32_t summaryCount;
    std::string summaryText;
    uint32_t delay;
};

struct SequenceCase {
    const char* name;
    std::vector<Event> events;
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class RepeatedFailures : public testing::TestWithParam<SequenceCase> {};

TEST_P(RepeatedFailures, ReportAndPause)
{
    // A new log for each sequence, so no count or pause leaks from one case into another.
    QEL_RepeatedFailureLog log;
    int index = 0;
    for (const Event& event : GetParam().events) {
        // An ending without failure goes to settle(), which takes no time, so the now value of
        // such an event is not used.
        const QEL_RepeatedFailureLog::Step step =
            event.failure.empty() ? log.settle() : log.failure(event.failure, event.now);
        EXPECT_EQ(step.reportFailure, event.reported) << "event " << index;
        EXPECT_EQ(step.summaryCount, event.summaryCount) << "event " << index;
        EXPECT_EQ(step.summaryText, event.summaryText) << "event " << index;
        EXPECT_EQ(step.delay, event.delay) << "event " << index;
        ++index;
    }
}

// The first failure is reported without a pause. Repeats then wait 100, 200, 400 and 800, and the
// next doubling, 1600, is cut to 1000. A summary counts repeats only: seven EMFILE events give 6.
// In ACountEveryMinute the repeats at 30000 and 60000 give a summary of 2 and the count starts
// again, so the ending reports 1, while the pause keeps growing from 200 to 400. A different
// failure closes the old count and is reported itself in the same step, with the pause back at 0.
INSTANTIATE_TEST_SUITE_P(
    Sequences, RepeatedFailures,
    testing::Values(SequenceCase{"SingleFailure", {{"EMFILE", 0, true, 0, "", 0}, {"", 10, false, 0, "", 0}}},
                    SequenceCase{"RepeatsWaitLongerUpToOneSecond",
                                 {{"EMFILE", 0, true, 0, "", 0},
                                  {"EMFILE", 1, false, 0, "", 100},
                                  {"EMFILE", 2, false, 0, "", 200},
                                  {"EMFILE", 3, false, 0, "", 400},
                                  {"EMFILE", 4, false, 0, "", 800},
                                  {"EMFILE", 5, false, 0, "", 1000},
                                  {"EMFILE", 6, false, 0, "", 1000},
                                  {"", 7, false, 6, "EMFILE", 0}}},
                    SequenceCase{"ACountEveryMinute",
                                 {{"EMFILE", 0, true, 0, "", 0},
                                  {"EMFILE", 30000, false, 0, "", 100},
                                  {"EMFILE", 60000, false, 2, "EMFILE", 200},
                                  {"EMFILE", 60001, false, 0, "", 400},
                                  {"", 60002, false, 1, "EMFILE", 0}}},
                    SequenceCase{"AnotherFailureEndsTheRepeats",
                                 {{"EMFILE", 0, true, 0, "", 0},
                                  {"EMFILE", 1, false, 0, "", 100},
                                  {"closed", 2, true, 1, "EMFILE", 0},
                                  {"closed", 3, false, 0, "", 100}}},
                    SequenceCase{
                        "AQuietRunStartsOver",
                        {{"EMFILE", 0, true, 0, "", 0}, {"", 1, false, 0, "", 0}, {"EMFILE", 2, true, 0, "", 0}}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

}  // namespace
