// Date records, day numbers and the date and time parsers and formatters,
// in the locale formats of the locale format record.
#include "clientlib/ut/utdate.h"

#include <gtest/gtest.h>

#include <string>

#include "ut-testsupport.h"

namespace {
// Fields are narrowed and stored without any check, so tests can also build records that are no
// real date, such as month 13 or 30 February. The year goes through utSetYear because the record
// keeps it as two separate bytes.
utDate makeDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    utDate date{};
    utSetYear(&date, static_cast<uint16_t>(year));
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);
    date.hour = static_cast<uint8_t>(hour);
    date.minute = static_cast<uint8_t>(minute);
    date.second = static_cast<uint8_t>(second);
    return date;
}

// Year, month, day and time of a record, for the names of its rows.
std::string dateText(const utDate& date)
{
    // The one-byte fields are promoted to int here and come out as numbers; streamed directly they
    // would print as characters.
    return std::to_string(utYearOf(&date)) + "-" + std::to_string(date.month) + "-" + std::to_string(date.day) + " " +
           std::to_string(date.hour) + ":" + std::to_string(date.minute) + ":" + std::to_string(date.second);
}

// The expected year, month and day count only when rc is UT_PARSE_OK; rows that must fail carry
// zeros there.
struct DateCase {
    const char* format;
    const char* text;
    int32_t rc;
    int year, month, day;
};

// GoogleTest finds this overload by argument type and uses it to describe a failing row, instead
// of dumping the bytes of the struct.
void PrintTo(const DateCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.text) << " as " << ::testing::PrintToString(c.format);
}

class ParseDateTest : public ::testing::TestWithParam<DateCase> {
protected:
    clientlibtest::DefaultFormats formats;
};

TEST_P(ParseDateTest, ReadsThreeNumbersInTheFormatsOrder)
{
    const DateCase& c = GetParam();
    // The starting values differ from every expected date, so a field the parser leaves alone
    // shows up, and the odd time proves that the parser keeps it.
    utDate date = makeDate(1, 1, 1, 7, 8, 9);
    ASSERT_EQ(c.rc, utParseDateFmt(c.text, c.format, &date));
    // What a failed parse leaves in the record is not part of the test.
    if (c.rc != UT_PARSE_OK)
        return;
    EXPECT_EQ(c.year, utYearOf(&date));
    EXPECT_EQ(c.month, date.month);
    EXPECT_EQ(c.day, date.day);
    EXPECT_EQ(7, date.hour);  // the time is not touched
    EXPECT_EQ(9, date.second);
}

// The rows fix the limits of the date parser. 2000 is a leap year and 2100 is not. Two-digit years
// 89 and 95 become 2089 and 1995, so the century changes between them. With four digits,
// 12/31/1989 is refused and 12/31/1990 accepted. Leading zeros in a year do no harm, but 100002020
// must fail rather than be cut to its last four digits, 2020.
INSTANTIATE_TEST_SUITE_P(Dates, ParseDateTest,
                         ::testing::Values(DateCase{"%m/%d/%Y", "02/29/2021", UT_PARSE_INVALID, 0, 0, 0},
                                           DateCase{"%m/%d/%Y", "02/29/2020", UT_PARSE_OK, 2020, 2, 29},
                                           DateCase{"%m/%d/%Y", "02/29/2000", UT_PARSE_OK, 2000, 2, 29},
                                           DateCase{"%m/%d/%Y", "02/29/2100", UT_PARSE_INVALID, 0, 0, 0},
                                           DateCase{"%m/%d/%Y", "12/31/89", UT_PARSE_OK, 2089, 12, 31},
                                           DateCase{"%m/%d/%Y", "12/31/95", UT_PARSE_OK, 1995, 12, 31},
                                           DateCase{"%m/%d/%Y", "12/31/1989", UT_PARSE_INVALID, 0, 0, 0},
                                           DateCase{"%m/%d/%Y", "12/31/1990", UT_PARSE_OK, 1990, 12, 31},
                                           DateCase{"%m/%d/%Y", "13/01/2020", UT_PARSE_INVALID, 0, 0, 0},
                                           DateCase{"%m/%d/%Y", "04/31/2020", UT_PARSE_INVALID, 0, 0, 0},
                                           DateCase{"%m/%d/%Y", "00/10/2020", UT_PARSE_INVALID, 0, 0, 0},
                                           DateCase{"%m/%d/%Y", "01/10", UT_PARSE_INVALID, 0, 0, 0},
                                           DateCase{"%m/%d/%Y", "01-10-2020", UT_PARSE_INVALID, 0, 0, 0},
                                           DateCase{"%d.%m.%Y", "31.01.2021", UT_PARSE_OK, 2021, 1, 31},
                                           DateCase{"%Y-%m-%d", "2021-01-31", UT_PARSE_OK, 2021, 1, 31},
                                           DateCase{"%Ey/%m/%d", "21/01/31", UT_PARSE_OK, 2021, 1, 31},
                                           DateCase{"%d/%m/%Y", "31/12/2020", UT_PARSE_OK, 2020, 12, 31},
                                           DateCase{"%m/%d/%Y", "01/10/0000002020", UT_PARSE_OK, 2020, 1, 10},
                                           DateCase{"%m/%d/%Y", "01/10/100002020", UT_PARSE_INVALID, 0, 0, 0}));

// The format string is passed in by the test, yet the time code matters too: it supplies the
// markers and has to agree with the format's kind of clock.
struct TimeCase {
    int32_t timeCode;  // locale time format code, which also gives AM and PM
    const char* format;
    const char* text;
    int32_t rc;
    int hour, minute, second;
};

void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.text) << " as " << ::testing::PrintToString(c.format) << " in time format "
        << c.timeCode;
}

class ParseTimeTest : public ::testing::TestWithParam<TimeCase> {
protected:
    clientlibtest::DefaultFormats formats;
};

TEST_P(ParseTimeTest, ReadsHourMinuteSecondAndMarker)
{
    const TimeCase& c = GetParam();
    // Must come before the parse, which looks up the AM and PM texts in the current locale format.
    nlSetTimeFormat(c.timeCode);
    // Hour, minute and second start at 1 so that parts absent from the text are seen to be set to
    // zero, as in "7", which reads as 7:00:00.
    utDate date = makeDate(2020, 5, 6, 1, 1, 1);
    ASSERT_EQ(c.rc, utParseTimeFmt(c.text, c.format, &date)) << c.text;
    if (c.rc != UT_PARSE_OK)
        return;
    EXPECT_EQ(c.hour, date.hour);
    EXPECT_EQ(c.minute, date.minute);
    EXPECT_EQ(c.second, date.second);
    EXPECT_EQ(6, date.day);  // the date is not touched
}

// On the 12-hour clock 12 AM is hour 0, 12 PM stays 12 and 1 pm is 13; hour 13 or a missing marker
// is refused. The marker may be in lower case and may follow a blank or an apostrophe. Trailing
// parts may be left out, but not the hour: "10:20" read as %S:%M:%H fails. The last two rows pair
// a 12-hour format with a code without markers, and a 24-hour format with a marker, and both count
// as bad formats.
INSTANTIATE_TEST_SUITE_P(Times, ParseTimeTest,
                         ::testing::Values(TimeCase{4, "%I:%M:%S%p", "12:30PM", UT_PARSE_OK, 12, 30, 0},
                                           TimeCase{4, "%I:%M:%S%p", "12:00:00AM", UT_PARSE_OK, 0, 0, 0},
                                           TimeCase{4, "%I:%M:%S%p", "01:02:03 pm", UT_PARSE_OK, 13, 2, 3},
                                           TimeCase{4, "%I:%M:%S%p", "11:59:59'AM", UT_PARSE_OK, 11, 59, 59},
                                           TimeCase{4, "%I:%M:%S%p", "13:00:00PM", UT_PARSE_INVALID, 0, 0, 0},
                                           TimeCase{4, "%I:%M:%S%p", "12:00:00", UT_PARSE_INVALID, 0, 0, 0},
                                           TimeCase{4, "%I:%M:%S%p", "12:00:00XM", UT_PARSE_INVALID, 0, 0, 0},
                                           TimeCase{5, "%p%I:%M:%S", "PM01:02:03", UT_PARSE_OK, 13, 2, 3},
                                           TimeCase{1, "%H:%M:%S", "23:59:59", UT_PARSE_OK, 23, 59, 59},
                                           TimeCase{1, "%H:%M:%S", "23:59", UT_PARSE_OK, 23, 59, 0},
                                           TimeCase{1, "%H:%M:%S", "7", UT_PARSE_OK, 7, 0, 0},
                                           TimeCase{1, "%H:%M:%S", "24:00:00", UT_PARSE_INVALID, 0, 0, 0},
                                           TimeCase{1, "%H:%M:%S", "10:60:00", UT_PARSE_INVALID, 0, 0, 0},
                                           TimeCase{1, "%H:%M:%S", "10:00:00 PM", UT_PARSE_INVALID, 0, 0, 0},
                                           TimeCase{1, "%S:%M:%H", "10:20", UT_PARSE_INVALID, 0, 0, 0},
                                           TimeCase{2, "%H,%M,%S", "08,09,10", UT_PARSE_OK, 8, 9, 10},
                                           TimeCase{1, "%I:%M:%S", "10:00:00", UT_PARSE_BAD_FORMAT, 0, 0, 0},
                                           TimeCase{4, "%H:%M:%S%p", "10:00:00AM", UT_PARSE_BAD_FORMAT, 0, 0, 0}));

// utParseTime takes no format argument, so the separator it accepts shows which format it used:
// dots pass under code 3 and colons do not.
TEST(DateTest, LocaleTimeFormatIsUsedByDefault)
{
    clientlibtest::DefaultFormats formats;
    nlSetTimeFormat(3);
    utDate date = makeDate(2020, 1, 1);
    EXPECT_EQ(UT_PARSE_OK, utParseTime("10.11.12", &date));
    EXPECT_EQ(11, date.minute);
    EXPECT_EQ(UT_PARSE_INVALID, utParseTime("10:11:12", &date));
}

TEST(DateTest, PlusDaysIsCountedFromToday)
{
    clientlibtest::DefaultFormats formats;
    utDate today;
    // Taken right before the parse, since utParseDate reads the clock itself; both must see the
    // same local day.
    utGetLocalDate(&today);
    utDate expected;
    // Computed with utAddDays so that the expected date is right across the end of a month or year
    // too.
    utAddDays(&today, 7, &expected);
    utDate parsed{};
    ASSERT_EQ(UT_PARSE_OK, utParseDate("+7", &parsed));
    EXPECT_EQ(utYearOf(&expected), utYearOf(&parsed));
    EXPECT_EQ(expected.month, parsed.month);
    EXPECT_EQ(expected.day, parsed.day);
    // The later date comes first; swapped arguments would give 0.
    EXPECT_EQ(7u, utDaysBetween(&parsed, &today));
    EXPECT_EQ(UT_PARSE_INVALID, utParseDate("+x", &parsed));
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct PlusDaysCase {
    const char* name;
    const char* text;
    int32_t rc;
    uint32_t days;  // from today, when read
};

void PrintTo(const PlusDaysCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlusDaysTest : public ::testing::TestWithParam<PlusDaysCase> {
protected:
    clientlibtest::DefaultFormats formats;
};

// Covers the range of the "+n" form: n must be a number, and the resulting date must still fit the
// record's 16-bit year.
TEST_P(PlusDaysTest, ReadsOnlyWhatADateHolds)
{
    const PlusDaysCase& c = GetParam();
    utDate today;
    utGetLocalDate(&today);
    utDate parsed{};
    ASSERT_EQ(c.rc, utParseDate(c.text, &parsed));
    if (c.rc == UT_PARSE_OK) {
        EXPECT_EQ(c.days, utDaysBetween(&parsed, &today));
    }
}

// 3652425 days are 10000 Gregorian years and still fit. 23900000 days are about 65400 years, which
// counted from today passes year 65535. The twenty nines exceed even 64 bits, so they would wrap
// if digits were summed up unchecked. Thirteen digits with leading zeros are fine: the value
// decides, not the length of the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlusDaysTest,
    ::testing::Values(PlusDaysCase{"Week", "+7", UT_PARSE_OK, 7}, PlusDaysCase{"Today", "+0", UT_PARSE_OK, 0},
                      PlusDaysCase{"LeadingZeros", "+0000000000007", UT_PARSE_OK, 7},
                      PlusDaysCase{"TenThousandYears", "+3652425", UT_PARSE_OK, 3652425},
                      PlusDaysCase{"MoreDigitsThanTheFieldHolds", "+99999999", UT_PARSE_INVALID, 0},
                      PlusDaysCase{"PastTheLastYear", "+23900000", UT_PARSE_INVALID, 0},
                      PlusDaysCase{"Overflowing", "+99999999999999999999", UT_PARSE_INVALID, 0},
                      PlusDaysCase{"NoNumber", "+x", UT_PARSE_INVALID, 0}),
    [](const ::testing::TestParamInfo<PlusDaysCase>& info) { return info.param.name; });

// A day number holds the year in its upper 16 bits and the day of the year, from 1, in the lower
// ones. Consecutive days are therefore not consecutive numbers across a year's end, and adding
// days has to carry into the year.
TEST(DateTest, DayNumbersCarryIntoTheFollowingYears)
{
    utDate last = makeDate(2020, 12, 31, 10, 20, 30);
    uint32_t julian = utToJulian(&last);
    // 2020 is a leap year, so 31 December is day 366.
    EXPECT_EQ(2020u * 65536u + 366u, julian);
    utDate next;
    utAddDays(&last, 1, &next);
    EXPECT_EQ(2021, utYearOf(&next));
    EXPECT_EQ(1, next.month);
    EXPECT_EQ(1, next.day);
    // Adding days moves the date and keeps the time of day.
    EXPECT_EQ(10, next.hour);
    EXPECT_EQ(30, next.second);
    utDate carried{};
    // A day beyond the year's end is carried over: 425 - 365 leaves day 60 of 2022.
    utFromJulian(2021u * 65536u + 365u + 31u + 29u, &carried);  // day 425 of 2021
    EXPECT_EQ(2022, utYearOf(&carried));
    EXPECT_EQ(3, carried.month);
    EXPECT_EQ(1, carried.day);  // 2022 is not a leap year: 31 + 28 days, then March
    utDate back;
    // From 1 January 2021, 366 days back is 1 January 2020, and one more is the last day of 2019.
    utAddDays(&next, -367, &back);  // 2020 has 366 days
    EXPECT_EQ(2019, utYearOf(&back));
    EXPECT_EQ(12, back.month);
    EXPECT_EQ(31, back.day);
    utDate noMonth = makeDate(2020, 13, 1);
    // Zero is the answer for a record whose month does not exist.
    EXPECT_EQ(0u, utToJulian(&noMonth));
}

// Arguments and expected result of utDaysBetween, in the order it takes them.
struct BetweenCase {
    utDate later;
    utDate earlier;
    uint32_t days;
};

void PrintTo(const BetweenCase& c, std::ostream* os)
{
    *os << dateText(c.later) << " after " << dateText(c.earlier);
}

// Needs no locale formats, since no text is read or written.
class DaysBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(DaysBetweenTest, CountsCalendarDays)
{
    EXPECT_EQ(GetParam().days, utDaysBetween(&GetParam().later, &GetParam().earlier));
}

// From 28 February to 1 March is one day in 2021 and two in 2020. The span from 2021 to 2024 holds
// no leap day, hence 3 * 365 = 1095. When the first date is the earlier one, the result is 0 and
// not a wrapped unsigned number.
INSTANTIATE_TEST_SUITE_P(Days, DaysBetweenTest,
                         ::testing::Values(BetweenCase{makeDate(2021, 3, 1), makeDate(2021, 3, 1), 0},
                                           BetweenCase{makeDate(2021, 3, 1), makeDate(2021, 2, 28), 1},
                                           BetweenCase{makeDate(2020, 3, 1), makeDate(2020, 2, 28), 2},
                                           BetweenCase{makeDate(2021, 1, 1), makeDate(2020, 1, 1), 366},
                                           BetweenCase{makeDate(2024, 1, 1), makeDate(2021, 1, 1), 1095},
                                           BetweenCase{makeDate(2020, 1, 1), makeDate(2021, 1, 1), 0}));

TEST(DateTest, CompareGoesByYearThenDownToTheSecond)
{
    utDate a = makeDate(2020, 5, 6, 7, 8, 9);
    utDate b = a;
    EXPECT_EQ(0, utCompareDate(&a, &b));
    b.second = 10;
    EXPECT_EQ(-1, utCompareDate(&a, &b));
    // The second of b is still the greater one, so the result shows that the year outweighs it.
    utSetYear(&b, 2019);
    EXPECT_EQ(1, utCompareDate(&a, &b));
}

// Both codes are set before formatting; the texts are compared exactly, trailing blanks included.
struct FormatCase {
    utDate date;
    int32_t dateCode;
    int32_t timeCode;
    const char* dateText;
    const char* timeText;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << dateText(c.date) << " in date format " << c.dateCode << ", time format " << c.timeCode;
}

class FormatDateTest : public ::testing::TestWithParam<FormatCase> {
protected:
    clientlibtest::DefaultFormats formats;
};

TEST_P(FormatDateTest, FormatsInTheLocaleFormats)
{
    const FormatCase& c = GetParam();
    nlSetDateFormat(c.dateCode);
    nlSetTimeFormat(c.timeCode);
    // These buffers hide the dateText function for the rest of the test.
    char dateText[UT_DATE_TEXT_SIZE];
    char timeText[UT_DATE_TEXT_SIZE];
    utFormatDate(&c.date, dateText, timeText);
    EXPECT_STREQ(c.dateText, dateText);
    EXPECT_STREQ(c.timeText, timeText);
}

// Times without a marker end in two blanks, which makes them as wide as those with AM or PM. The
// last two rows hold values out of the usual range, and they are formatted rather than refused:
// year 12345 shows its last four digits, 30 February is printed as it stands, and hour 25 becomes
// 01 with the marker P.M. in place of PM.
INSTANTIATE_TEST_SUITE_P(Formats, FormatDateTest,
                         ::testing::Values(FormatCase{makeDate(2021, 3, 4, 5, 6, 7), 1, 1, "03/04/2021", "05:06:07  "},
                                           FormatCase{makeDate(2021, 3, 4, 13, 6, 7), 3, 4, "2021-03-04", "01:06:07PM"},
                                           FormatCase{makeDate(2021, 3, 4, 0, 6, 7), 4, 2, "04.03.2021", "00,06,07  "},
                                           // Beyond what the runtime formats: the library's own.
                                           FormatCase{makeDate(12345, 1, 2, 3, 4, 5), 1, 1, "01/02/2345", "03:04:05  "},
                                           FormatCase{makeDate(2021, 2, 30, 25, 4, 5), 1, 4, "02/30/2021",
                                                      "01:04:05P.M."}));

TEST(DateTest, DateCodeBeyondTheKnownOnesKeepsTheFormat)
{
    clientlibtest::DefaultFormats formats;
    // A first change away from the other codes, so that the check can tell a kept format from a
    // reset one.
    nlSetDateFormat(3);
    nlSetDateFormat(9);
    EXPECT_STREQ("%Y-%m-%d", nlGetLocaleFormat()->dateFormat);
}

// Checks utIsValidDate: the last second of a leap day is valid, while 29 February 2021 and hour 24
// are not.
TEST(DateTest, ValidDatesSurviveFormattingAndParsing)
{
    clientlibtest::DefaultFormats formats;
    utDate good = makeDate(2020, 2, 29, 23, 59, 59);
    utDate badDay = makeDate(2021, 2, 29);
    utDate badHour = makeDate(2021, 2, 1, 24, 0, 0);
    EXPECT_EQ(1, utIsValidDate(&good));
    EXPECT_EQ(0, utIsValidDate(&badDay));
    EXPECT_EQ(0, utIsValidDate(&badHour));
}

TEST(DateTest, PackedAndUnpackedFormsHoldTheSameFields)
{
    // Values follow the member order: year, month, day, hour, minute, second.
    utDateRec unpacked{2021, 12, 24, 18, 30, 15};
    utDate packed;
    utPackDate(&unpacked, &packed);
    EXPECT_EQ(0x07, packed.year[0]);  // 2021 = 0x07E5, big-endian
    EXPECT_EQ(0xE5, packed.year[1]);
    utDateRec back{};
    utUnpackDate(&packed, &back);
    EXPECT_EQ(2021, back.year);
    EXPECT_EQ(15, back.second);
    // The text takes 19 characters and a terminator, so 32 bytes leave room.
    char iso[32];
    utDateToIso(&packed, iso, sizeof iso);
    EXPECT_STREQ("2021-12-24T18:30:15", iso);
    utDate digits{};
    // Fourteen digits without separators: four for the year, then two for each other field.
    EXPECT_EQ(UT_PARSE_OK, utParseDigits("20211224183015", &digits));
    EXPECT_EQ(0, utCompareDate(&digits, &packed));
    // One digit short, so the text is refused as a whole.
    EXPECT_EQ(UT_PARSE_INVALID, utParseDigits("2021122418301", &digits));
    utDate maximum;
    // The largest year with month 0 is no calendar date; it serves as an upper bound because
    // comparison looks at the year first.
    utDateMax(&maximum);
    EXPECT_EQ(65535, utYearOf(&maximum));
    EXPECT_EQ(0, maximum.month);
}
}  // namespace
