/*
 * Checks the conversions of QEL_Time and QEL_Date between seconds, std::tm fields and text.
 * Expected fields follow the std::tm convention, with months counted from 0 and years from 1900,
 * while the constructors take the calendar numbers as written. Date texts run through a
 * parameterised table, and failures are recognised by exception type or message number.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "library/base/qel-date.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-time.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

class TimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_F(TimeTest, DateAndLateHourNormaliseToTheNextDay)
{
    // Hour 25 of 31 December is 01:00 on 1 January 2016, so day, month and year all have to carry,
    // and tm_year becomes 2016 - 1900 = 116.
    QEL_Time time(QEL_Date(31, 12, 2015), 25, 0, 0);
    std::tm fields{};
    time.getTm(fields);
    EXPECT_EQ(1, fields.tm_mday);
    EXPECT_EQ(0, fields.tm_mon);
    EXPECT_EQ(116, fields.tm_year);
    EXPECT_EQ(1, fields.tm_hour);
    EXPECT_EQ(QEL_Time(QEL_Date(1, 1, 2016), 1, 0, 0).getTime(), time.getTime());
}

TEST_F(TimeTest, SecondsAndFieldsStayInStep)
{
    QEL_Time time(QEL_Date(10, 6, 2020), 12, 0, 0);
    const int64_t start = time.getTime();
    time.addSeconds(3600);
    EXPECT_EQ(start + 3600, time.getTime());
    std::tm fields{};
    time.getTm(fields);
    EXPECT_EQ(13, fields.tm_hour);
    // From 13:00 two hours back is 11:00, one hour before the start: 3600 - 7200 = -3600.
    time.subtractSeconds(7200);
    EXPECT_EQ(start - 3600, time.getTime());

    QEL_Time copy(0);
    copy = time;
    EXPECT_EQ(time.getTime(), copy.getTime());
    QEL_Time later(start);
    EXPECT_EQ(start, later.getTime());
}

TEST_F(TimeTest, NowIsNow)
{
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    QEL_Time now;
    EXPECT_GE(now.getTime(), before);
    // Five seconds of slack cover a slow run between the two clock readings.
    EXPECT_LE(now.getTime(), before + 5);
}

TEST_F(TimeTest, Format)
{
    QEL_Time time(QEL_Date(5, 3, 2021), 7, 8, 9);
    EXPECT_EQ("2021-03-05 07:08:09", std::string(time.format("%Y-%m-%d %H:%M:%S").data()));
    // A null pattern still yields text, whereas an empty one is refused.
    EXPECT_FALSE(time.format(nullptr).isEmpty());
    // Empty, and too long for the buffer.
    EXPECT_THROW(time.format(""), QEL_IllegalAccessException);
    EXPECT_THROW(time.format("%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"), QEL_IllegalAccessException);
}

struct DateTextCase {
    const char* name;
    const char* text;
    int32_t day;
    int32_t month;
    int32_t yearField;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const DateTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class DateTextTest : public ::testing::TestWithParam<DateTextCase> {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_P(DateTextTest, Parses)
{
    const DateTextCase& c = GetParam();
    QEL_Date date{QEL_CString(c.text)};
    std::tm fields{};
    date.getTm(fields);
    EXPECT_EQ(c.day, fields.tm_mday);
    EXPECT_EQ(c.month, fields.tm_mon);
    EXPECT_EQ(c.yearField, fields.tm_year);
    // With -1 it is left to mktime to work out whether daylight saving time applies.
    EXPECT_EQ(-1, fields.tm_isdst);
    EXPECT_EQ(1900, date.getYearBase());
}

// January is found even behind another month: "Mar Jan 3 1999" gives month 0. The first text has
// the layout of __DATE__, which pads a one-digit day with a space.
INSTANTIATE_TEST_SUITE_P(Texts, DateTextTest,
                         ::testing::Values(DateTextCase{"CompilerLayout", "Jan  5 2015", 5, 0, 115},
                                           DateTextCase{"TwoDigitDay", "Mar 24 2020", 24, 2, 120},
                                           DateTextCase{"JanuaryWinsWhateverTheOrder", "Mar Jan 3 1999", 3, 0, 99},
                                           DateTextCase{"December", "Dec 31 1999", 31, 11, 99}),
                         [](const ::testing::TestParamInfo<DateTextCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TimeTest, DateTextWithoutMonthFails)
{
    try {
        QEL_Date date{QEL_CString("24 2020")};
        FAIL();
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(9200, e.getMessage().getNumber());
    }
}

TEST_F(TimeTest, DateFromNumbersAndFromTime)
{
    QEL_Date date(29, 2, 2024);
    std::tm fields{};
    date.getTm(fields);
    EXPECT_EQ(29, fields.tm_mday);
    EXPECT_EQ(1, fields.tm_mon);
    EXPECT_EQ(124, fields.tm_year);

    QEL_Time time(QEL_Date(1, 7, 2010), 10, 0, 0);
    QEL_Date fromTime(time);
    fromTime.getTm(fields);
    EXPECT_EQ(1, fields.tm_mday);
    EXPECT_EQ(6, fields.tm_mon);

    QEL_Date today;
    std::tm now{};
    const std::time_t seconds = std::time(nullptr);
    now = *std::localtime(&seconds);
    // Only the year is compared, so the day may change between the two clock readings.
    today.getTm(fields);
    EXPECT_EQ(now.tm_year, fields.tm_year);
}

}  // namespace
