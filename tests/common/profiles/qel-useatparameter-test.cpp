// Weekday and time windows of a line: reading FROM, TO and USE_AT, whether a
// line applies at a moment, and whether two lines overlap.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/profiles/qel-useatparameter.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/profiles/snapshot-profile-test-support.h"

namespace {

using proftest::cstr;
using snaptest::at;
using snaptest::errorOf;

// A parameter named P with the parts "KEY v v; KEY v" given as a list of
// keyword lines.
QEL_UseatParameter make(const std::vector<std::vector<std::string>>& lines)
{
    // The parameter is always named P, and BadTimeNamesTheParameterAndThePart looks for that name
    // in the error text.
    QEL_UseatParameter parameter(cstr("P"));
    for (const auto& line : lines) {
        QEL_Profile::ValueList values;
        // Index 0 holds the keyword, so the values start at 1. A line such as {"FROM"} gives an
        // empty value list, which is how the NoValue rows get their keyword without a value.
        for (size_t i = 1; i < line.size(); ++i) {
            values.push_back(cstr(line[i]));
        }
        // Each line is a call of its own, so a keyword listed twice is set twice. This call is
        // outside errorOf in the tests below, so bad values and repeats must be accepted here and
        // be refused only when the part is read.
        parameter.setParameter(cstr(line[0]), values);
    }
    return parameter;
}

class UseatParameterTest : public snaptest::SnapshotProfileTest {};

// One row of the window table. Rows that expect an error leave the window empty, because it is not
// compared then.
struct WindowCase {
    const char* name;
    std::vector<std::vector<std::string>> lines;
    // 0 means that the call must not throw; any other value is the number of the expected error.
    int32_t error;
    std::vector<int32_t> window;  // from hour, from minute, to hour, to minute
};

// Googletest finds this overload through the argument type and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

class UseatWindowTest : public UseatParameterTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(UseatWindowTest, ReadsTheWindow)
{
    const WindowCase& c = GetParam();
    QEL_UseatParameter parameter = make(c.lines);
    // None of the default results 0, 0, 23, 59 is -1, so the Defaults row notices an output that
    // was not written.
    std::vector<int32_t> window(4, -1);
    EXPECT_EQ(errorOf([&] { parameter.getTimeWindow(window[0], window[1], window[2], window[3]); }), c.error);
    // After an error the four outputs are left unchecked, so a caller must not rely on what they
    // hold.
    if (c.error == 0) {
        EXPECT_EQ(window, c.window);
    }
}

// A missing FROM reads as 0:00 and a missing TO as 23:59. Both numbers must be there, with a colon
// between them and nothing after them, or the error is 8398. They only have to fit 32 signed bits:
// 25:99 is accepted, and so is hour 2147483647, while 2147483648 is refused. The number of values
// has its own errors, 8309 for none and 8308 for more than one.
INSTANTIATE_TEST_SUITE_P(
    Windows, UseatWindowTest,
    ::testing::Values(WindowCase{"Defaults", {}, 0, {0, 0, 23, 59}},
                      WindowCase{"FromOnly", {{"FROM", "8:30"}}, 0, {8, 30, 23, 59}},
                      WindowCase{"Both", {{"FROM", "08:00"}, {"TO", "12:05"}}, 0, {8, 0, 12, 5}},
                      WindowCase{"NotRangeTested", {{"TO", "25:99"}}, 0, {0, 0, 25, 99}},
                      WindowCase{"SignsAndBlanksAsConversionTakesThem", {{"FROM", " +8: -1"}}, 0, {8, -1, 23, 59}},
                      WindowCase{"LargestHour", {{"TO", "2147483647:59"}}, 0, {0, 0, 2147483647, 59}},
                      WindowCase{"HourBeyondThirtyTwoBits", {{"TO", "2147483648:00"}}, 8398, {}},
                      WindowCase{"MinuteBeyondThirtyTwoBits", {{"FROM", "1:99999999999999999999"}}, 8398, {}},
                      WindowCase{"ColonAlone", {{"FROM", ":"}}, 8398, {}},
                      WindowCase{"TrailingCharacter", {{"FROM", "8:30x"}}, 8398, {}},
                      WindowCase{"HourAlone", {{"TO", "8"}}, 8398, {}},
                      WindowCase{"Word", {{"FROM", "noon"}}, 8398, {}}, WindowCase{"NoValue", {{"FROM"}}, 8309, {}},
                      WindowCase{"TwoValues", {{"TO", "8:00", "9:00"}}, 8308, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UseatParameterTest, BadTimeNamesTheParameterAndThePart)
{
    // Without a colon, "8" is no time, so reading the window fails with the conversion error whose
    // text is looked at here.
    QEL_UseatParameter parameter = make({{"TO", "8"}});
    const std::string text = snaptest::errorTextOf([&] {
        int32_t a, b, c, d;
        parameter.getTimeWindow(a, b, c, d);
    });
    EXPECT_NE(text.find("P"), std::string::npos) << text;
    EXPECT_NE(text.find("TO"), std::string::npos) << text;
}

// One row of the weekday table. Here the error rows state their days too, and these are empty.
struct DaysCase {
    const char* name;
    std::vector<std::vector<std::string>> lines;
    int32_t error;
    std::vector<int32_t> days;
};

void PrintTo(const DaysCase& c, std::ostream* os)
{
    *os << c.name;
}

class UseatDaysTest : public UseatParameterTest, public ::testing::WithParamInterface<DaysCase> {};

TEST_P(UseatDaysTest, ReadsTheDays)
{
    const DaysCase& c = GetParam();
    QEL_UseatParameter parameter = make(c.lines);
    std::vector<int32_t> days;
    // If the getter throws, the assignment never happens and days stays empty. That is why the
    // next check can run for error rows as well.
    EXPECT_EQ(errorOf([&] { days = parameter.getUseAtDays(); }), c.error);
    EXPECT_EQ(days, c.days);
}

// Days count from 0 for Sunday to 6 for Saturday and come back in the order written, with repeats
// kept: "mon" and "1" give {1, 1}. A number outside 0 to 6 is error 8366, even one too long for 32
// bits. Text that is neither a number nor a known short name is 8368, which covers the full word
// MONDAY and a lone minus sign. A second USE_AT is 8306 and is not merged with the first.
INSTANTIATE_TEST_SUITE_P(Days, UseatDaysTest,
                         ::testing::Values(DaysCase{"Absent", {}, 0, {}},
                                           DaysCase{"NamesAnyCase", {{"USE_AT", "sun", "Sat", "WED"}}, 0, {0, 6, 3}},
                                           DaysCase{"NameAndNumberRepeat", {{"USE_AT", "mon", "1"}}, 0, {1, 1}},
                                           DaysCase{"Numbers", {{"USE_AT", "0", "6"}}, 0, {0, 6}},
                                           DaysCase{"UnknownName", {{"USE_AT", "MONDAY"}}, 8368, {}},
                                           DaysCase{"NumberTooBig", {{"USE_AT", "7"}}, 8366, {}},
                                           DaysCase{"Negative", {{"USE_AT", "-1"}}, 8366, {}},
                                           DaysCase{"LoneMinusIsNoSunday", {{"USE_AT", "-"}}, 8368, {}},
                                           DaysCase{"HugeNumber", {{"USE_AT", "99999999999999999999999"}}, 8366, {}},
                                           DaysCase{"NoValue", {{"USE_AT"}}, 8309, {}},
                                           DaysCase{"GivenTwice", {{"USE_AT", "MON"}, {"USE_AT", "TUE"}}, 8306, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of the moment table: the parts of the line, a moment as weekday, hour and minute, and
// whether the line applies then.
struct ActiveCase {
    const char* name;
    std::vector<std::vector<std::string>> lines;
    std::tm time;
    bool active;
};

void PrintTo(const ActiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class UseatActiveTest : public UseatParameterTest, public ::testing::WithParamInterface<ActiveCase> {};

// The start minute belongs to the window and the minute named by TO does not, so of two lines that
// meet at 12:00 only the later one applies at noon.
TEST_P(UseatActiveTest, AppliesInsideTheHalfOpenWindow)
{
    const ActiveCase& c = GetParam();
    QEL_UseatParameter parameter = make(c.lines);
    EXPECT_EQ(parameter.isActiveAt(c.time), c.active);
}

// Without TO the line still applies at 23:59, so the 23:59 that getTimeWindow reports must not be
// used as an excluded end. FROM 13:00 TO 12:00 does not wrap past midnight: no minute is both at
// least 780 and below 720. In HugeStartHour the start is 69999997 * 60 + 3 = 4199999823 minutes;
// in 32 signed bits this would become -94967473, and the line would wrongly apply at 23:59.
INSTANTIATE_TEST_SUITE_P(
    Moments, UseatActiveTest,
    ::testing::Values(ActiveCase{"NoPartsAlways", {}, at(3, 23, 59), true},
                      ActiveCase{"OnItsDay", {{"USE_AT", "MON", "TUE"}}, at(2, 10, 0), true},
                      ActiveCase{"OtherDay", {{"USE_AT", "MON", "TUE"}}, at(3, 10, 0), false},
                      ActiveCase{"AtTheEndNot", {{"FROM", "08:00"}, {"TO", "12:00"}}, at(1, 12, 0), false},
                      ActiveCase{"AtTheStart", {{"FROM", "12:00"}, {"TO", "13:00"}}, at(1, 12, 0), true},
                      ActiveCase{"BeforeTheStart", {{"FROM", "12:00"}}, at(1, 11, 59), false},
                      ActiveCase{"WithoutToUpToMidnight", {{"FROM", "12:00"}}, at(1, 23, 59), true},
                      ActiveCase{"FromAfterToNever", {{"FROM", "13:00"}, {"TO", "12:00"}}, at(1, 12, 30), false},
                      ActiveCase{
                          "DayAndWindow", {{"USE_AT", "SUN"}, {"FROM", "00:00"}, {"TO", "06:00"}}, at(0, 5, 59), true},
                      // Minute counts beyond 32 bits still compare.
                      ActiveCase{"HugeEndHour", {{"TO", "232143647:5"}}, at(1, 12, 0), true},
                      ActiveCase{"HugeStartHour", {{"FROM", "69999997:3"}}, at(1, 23, 59), false},
                      ActiveCase{"LargestNegativeStart", {{"FROM", "-2147483648:-59"}}, at(1, 0, 0), true}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the pair table, with the parts of both lines and whether they share a day and a
// minute.
struct OverlapCase {
    const char* name;
    std::vector<std::vector<std::string>> first;
    std::vector<std::vector<std::string>> second;
    bool overlap;
};

void PrintTo(const OverlapCase& c, std::ostream* os)
{
    *os << c.name;
}

class UseatOverlapTest : public UseatParameterTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(UseatOverlapTest, OverlapsWhenDaysAndClosedWindowsMeet)
{
    const OverlapCase& c = GetParam();
    QEL_UseatParameter a = make(c.first);
    QEL_UseatParameter b = make(c.second);
    EXPECT_EQ(a.overlaps(b), c.overlap);
    // The relation has to be symmetric, so each pair is asked from both sides.
    EXPECT_EQ(b.overlaps(a), c.overlap);
}

// Both ends count here, unlike in isActiveAt: windows ending and starting at 12:00 overlap, and
// 11:59 against 12:00 is the nearest pair that does not. A line without USE_AT covers all days.
// Windows are not cut to one day: a start of 4199999823 minutes misses the default end of 1439,
// but meets a line that runs to 232143647:5.
INSTANTIATE_TEST_SUITE_P(
    Pairs, UseatOverlapTest,
    ::testing::Values(
        OverlapCase{"BothEveryTime", {}, {}, true},
        OverlapCase{"DistinctDays", {{"USE_AT", "MON"}}, {{"USE_AT", "TUE", "WED"}}, false},
        OverlapCase{"CommonDay", {{"USE_AT", "MON", "WED"}}, {{"USE_AT", "WED"}}, true},
        OverlapCase{"OneWithoutDays", {{"USE_AT", "MON"}}, {}, true},
        OverlapCase{
            "TouchingWindows", {{"FROM", "08:00"}, {"TO", "12:00"}}, {{"FROM", "12:00"}, {"TO", "16:00"}}, true},
        OverlapCase{
            "SeparateWindows", {{"FROM", "08:00"}, {"TO", "11:59"}}, {{"FROM", "12:00"}, {"TO", "16:00"}}, false},
        OverlapCase{"DistinctDaysSameWindow",
                    {{"USE_AT", "SAT"}, {"FROM", "00:00"}},
                    {{"USE_AT", "SUN"}, {"FROM", "00:00"}},
                    false},
        OverlapCase{"StartBeyondTheDay", {{"FROM", "69999997:3"}}, {}, false},
        OverlapCase{
            "BothBeyondTheDay", {{"FROM", "69999997:3"}, {"TO", "232143647:5"}}, {{"TO", "232143647:5"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UseatParameterTest, CopiesAndReadBackKeepTheParts)
{
    QEL_UseatParameter parameter = make({{"USE_AT", "MON"}, {"FROM", "08:00"}});
    QEL_OnlyPointer<QEL_UseatParameter> copy(parameter.clone());
    EXPECT_EQ(copy->getUseAtDays(), std::vector<int32_t>{1});
    EXPECT_EQ(proftest::str(copy->getParameterName()), "P");

    // The cast takes a pointer to the serializable base type, so the object read back is moved
    // into such a pointer first.
    QEL_OnlyPointer<QEL_UseatParameter> read = QEL_UseatParameter::castToUseatParameter(
        QEL_OnlyPointer<QEL_Serializable>(proftest::roundTrip(parameter).release()));
    // 8:00 is the first minute inside the window and 7:59 the last one before it, which shows that
    // FROM came back unchanged.
    EXPECT_TRUE(read->isActiveAt(at(1, 8, 0)));
    EXPECT_FALSE(read->isActiveAt(at(1, 7, 59)));
    EXPECT_EQ(proftest::str(read->getClassName()), "QEL_UseatParameter");
}

TEST_F(UseatParameterTest, ClassTestsAndAssignment)
{
    QEL_Profile plain;
    // A plain profile is not of the class asked for and is refused with an exception; an object of
    // the right class is returned as the same pointer.
    EXPECT_THROW(QEL_UseatParameter::assertClass(&plain), QEL_IllegalParameterException);
    QEL_UseatParameter parameter = make({});
    EXPECT_EQ(QEL_UseatParameter::assertClass(&parameter), &parameter);
    EXPECT_TRUE(parameter.isInstanceOf(QEL_WString("QEL_Profile")));
    // An empty pointer passes through the cast and gives an empty result instead of an error.
    EXPECT_EQ(QEL_UseatParameter::castToUseatParameter(QEL_OnlyPointer<QEL_Serializable>()).get(), nullptr);

    QEL_UseatParameter other = make({});
    // Assignment between two objects is refused even when both are empty. Assigning an object to
    // itself is let through, and is written with a reference because compilers may warn about a
    // plain self-assignment.
    EXPECT_THROW(other = parameter, QEL_IllegalAccessException);
    QEL_UseatParameter& self = other;
    EXPECT_NO_THROW(other = self);
}

}  // namespace
