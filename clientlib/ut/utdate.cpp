/*
 * Converts between a packed date record, struct tm, time_t, day numbers and text. Clock readings
 * go through localDateOf or utcDateOf into fromTm. Day arithmetic goes through utToJulian and
 * utFromJulian, whose numbers hold the year in the upper 16 bits and the day of the year in the
 * lower 16. Formatting runs through utFormatDateTime to formatOne, with the locale's formats
 * standing in for null ones; utParseDate and utParseTime read by the same locale formats, fill
 * only their own fields and leave the record untouched on failure. utIsValidDate joins both
 * directions by formatting a date and reading it back.
 */
#include "clientlib/ut/utdate.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "clientlib/nls/nllocale.h"
#include "clientlib/nls/nlmbconv.h"

// Days before each month, indexed by leap year and then by month minus one; the 13th entry is the
// year's length, which lets monthLength subtract neighbours for December too.
const uint16_t utDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

namespace {
// The time value that stands in when the local time cannot be computed.
constexpr std::time_t kFallbackTime = 172800;

uint32_t yearLength(uint32_t year)
{
    return utIsLeapYear(year) ? 366 : 365;
}

uint32_t monthLength(uint32_t year, uint32_t month)
{
    int leap = utIsLeapYear(year) ? 1 : 0;
    return static_cast<uint32_t>(utDaysBeforeMonth[leap][month] - utDaysBeforeMonth[leap][month - 1]);
}

// struct tm counts years from 1900 and months from 0; the record holds the full year and months
// from 1.
void fromTm(const struct tm& tm, utDate* date)
{
    utSetYear(date, static_cast<uint16_t>(tm.tm_year + 1900));
    date->month = static_cast<uint8_t>(tm.tm_mon + 1);
    date->day = static_cast<uint8_t>(tm.tm_mday);
    date->hour = static_cast<uint8_t>(tm.tm_hour);
    date->minute = static_cast<uint8_t>(tm.tm_min);
    date->second = static_cast<uint8_t>(tm.tm_sec);
}

void localDateOf(std::time_t value, utDate* date)
{
    struct tm tm;
    if (localtime_r(&value, &tm) == nullptr) {
        // Two days after the epoch, so no usual time-zone offset can move the date back before
        // 1970.
        std::time_t fallback = kFallbackTime;
        localtime_r(&fallback, &tm);
    }
    fromTm(tm, date);
}

void utcDateOf(std::time_t value, utDate* date)
{
    struct tm tm;
    if (gmtime_r(&value, &tm) == nullptr) {
        std::time_t fallback = kFallbackTime;
        gmtime_r(&fallback, &tm);
    }
    fromTm(tm, date);
}

// Whether the runtime's formatter takes the record's fields.
bool runtimeCanFormat(const utDate* date)
{
    uint16_t year = utYearOf(date);
    // The month is checked before monthLength indexes the table with it. Years above 9999 are left
    // to utOwnStrftime, which writes the year modulo 10000.
    return year <= 9999 && date->month >= 1 && date->month <= 12 && date->day >= 1 &&
           date->day <= monthLength(year, date->month) && date->hour <= 23 && date->minute <= 59 && date->second <= 59;
}

// out must hold 16 bytes: on both routes the text is cut at 15 characters plus the ending zero.
size_t formatOne(char* out, const char* format, const utDate* date)
{
    if (format == nullptr)
        format = "";
    size_t length;
    if (runtimeCanFormat(date)) {
        struct tm tm;
        utDateToTm(date, &tm);
        char buffer[64];
        length = std::strftime(buffer, sizeof buffer, format, &tm);
        if (length > 15)
            length = 15;
        std::memcpy(out, buffer, length);
        out[length] = 0;
    } else
        length = utOwnStrftime(out, 16, format, date);
    // Short texts get two blanks, so "12/31/24" with 8 characters becomes 10 long; the longest
    // padded text needs 11 bytes with its zero, inside the 16. A parser reading such a text back
    // meets these blanks at its end.
    if (length <= 8) {
        std::memcpy(out + length, "  ", 3);
        length += 2;
    }
    return length;
}

// size must be at least 1; one place is kept for the ending zero.
void copyWide(char16_t* out, size_t size, const std::u16string& text)
{
    size_t length = text.size() < size ? text.size() : size - 1;
    text.copy(out, length);
    out[length] = 0;
}

void widen(const char* text, char16_t* out)
{
    std::u16string wide;
    if (nlMbToWide(text, wide) != 0) {
        // When the conversion fails, each byte becomes one code unit of the same number, so the
        // caller still gets a text; the cast through unsigned char keeps bytes above 127 from
        // turning negative.
        wide.clear();
        for (const char* p = text; *p != 0; ++p)
            wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    copyWide(out, UT_DATE_TEXT_SIZE, wide);
}

// Finds the conversion letters of a format in order, skipping the "E" and
// "O" modifiers; at most max letters.
size_t conversionLetters(const char* format, char* letters, size_t max)
{
    size_t count = 0;
    // A format such as "%m/%d/%Y" yields m, d and Y. "%%" yields nothing, a lone % at the end
    // stops the scan, and letters beyond max are ignored.
    for (const char* p = format; p != nullptr && *p != 0 && count < max; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == 'E' || *p == 'O')
            ++p;
        if (*p == 0)
            break;
        if (*p == '%')
            continue;
        letters[count++] = *p;
    }
    return count;
}

// Reads an unsigned decimal number; false when no digit stands at p.
// The largest number a date or time field is read up to (a year); a text with
// a larger number is refused, never read as some smaller one.
constexpr int32_t kMaxFieldNumber = 65535;
// Days after "+": at most every day up to the last year a date record holds.
constexpr int32_t kMaxPlusDays = 65536 * 366;

// Skips leading blanks and leaves p behind the last digit on success. The limit is tested at each
// digit, so number stays far below the 64-bit range; on failure p may already have moved.
bool readNumber(const char*& p, int32_t* value, int32_t maximum = kMaxFieldNumber)
{
    while (*p == ' ')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    int64_t number = 0;
    while (*p >= '0' && *p <= '9') {
        number = number * 10 + (*p - '0');
        if (number > maximum)
            return false;
        ++p;
    }
    *value = static_cast<int32_t>(number);
    return true;
}

bool sameTextIgnoringCase(const char* a, const char* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y)
            return false;
    }
    return *a == 0 && *b == 0;
}
}  // namespace

// The year is stored high byte first, so the record does not depend on the machine's byte order:
// 2024 is held as 7 and 232.
uint16_t utYearOf(const utDate* date)
{
    return static_cast<uint16_t>((date->year[0] << 8) | date->year[1]);
}

void utSetYear(utDate* date, uint16_t year)
{
    date->year[0] = static_cast<uint8_t>(year >> 8);
    date->year[1] = static_cast<uint8_t>(year & 0xFF);
}

bool utIsLeapYear(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

void utGetLocalDate(utDate* date)
{
    localDateOf(std::time(nullptr), date);
}

void utGetUtcDate(utDate* date)
{
    utcDateOf(std::time(nullptr), date);
}

void utGetUtcDateRec(utDateRec* date)
{
    utDate packed;
    utGetUtcDate(&packed);
    utUnpackDate(&packed, date);
}

void utGetDateTimeMs(utDate* date, uint32_t* microseconds)
{
    // The clock is read once, so the seconds and the fraction belong to the same instant. The
    // fraction has millisecond steps: 250 ms is returned as 250000.
    auto now = std::chrono::system_clock::now();
    auto sinceEpoch = now.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
    localDateOf(static_cast<std::time_t>(seconds.count()), date);
    if (microseconds != nullptr)
        *microseconds = static_cast<uint32_t>(millis.count()) * 1000u;
}

int32_t utCompareDate(const utDate* a, const utDate* b)
{
    const uint32_t left[] = {utYearOf(a), a->month, a->day, a->hour, a->minute, a->second};
    const uint32_t right[] = {utYearOf(b), b->month, b->day, b->hour, b->minute, b->second};
    for (size_t i = 0; i < 6; ++i)
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    return 0;
}

// Not a plain day count: year * 65536 plus the day of the year. 1 March 2024 is day 60 + 1 = 61,
// so 132644925. The numbers compare in date order, but their difference across a year's end is no
// number of days; use utDaysBetween for that. A month outside 1 to 12 gives 0.
uint32_t utToJulian(const utDate* date)
{
    if (date->month < 1 || date->month > 12)
        return 0;
    uint32_t year = utYearOf(date);
    uint32_t dayOfYear = utDaysBeforeMonth[utIsLeapYear(year) ? 1 : 0][date->month - 1] + date->day;
    return year * 65536u + dayOfYear;
}

// Changes only year, month and day; the time fields stay as they were. Day 0 counts as day 1, and
// days past the year's end carry into the following years.
void utFromJulian(uint32_t dayNumber, utDate* date)
{
    uint32_t year = dayNumber >> 16;
    uint32_t dayOfYear = dayNumber & 0xFFFF;
    if (dayOfYear == 0)
        dayOfYear = 1;
    while (dayOfYear > yearLength(year) && year < 65535) {
        dayOfYear -= yearLength(year);
        ++year;
    }
    const uint16_t* pRow = utDaysBeforeMonth[utIsLeapYear(year) ? 1 : 0];
    uint32_t month = 1;
    // Moves on while the day lies past the end of the month: day 61 of 2024 passes 31 and 60,
    // which makes month 3, and 61 - 60 leaves day 1.
    while (month < 12 && dayOfYear > pRow[month])
        ++month;
    utSetYear(date, static_cast<uint16_t>(year));
    date->month = static_cast<uint8_t>(month);
    date->day = static_cast<uint8_t>(dayOfYear - pRow[month - 1]);
}

void utAddDays(const utDate* date, int32_t days, utDate* result)
{
    // The work is done on a copy, so result may be the same record as date, and the time of day is
    // carried over.
    utDate copy = *date;
    uint32_t year = utYearOf(&copy);
    int64_t dayOfYear = static_cast<int64_t>(utToJulian(&copy) & 0xFFFF) + days;
    // Borrows days from earlier years: 1 January 2024 less one day gives day 0, then year 2023 and
    // day 365. Going back past year 0 ends at its first day.
    while (dayOfYear < 1 && year > 0) {
        --year;
        dayOfYear += yearLength(year);
    }
    while (dayOfYear > static_cast<int64_t>(yearLength(year)) && year < 65535) {
        dayOfYear -= yearLength(year);
        ++year;
    }
    if (dayOfYear < 1)
        dayOfYear = 1;
    utFromJulian(year * 65536u + static_cast<uint32_t>(dayOfYear), &copy);
    *result = copy;
}

uint32_t utDaysBetween(const utDate* later, const utDate* earlier)
{
    uint32_t late = utToJulian(later);
    uint32_t early = utToJulian(earlier);
    // Also answers 0 when the dates come in the wrong order, so 0 alone does not prove them equal.
    if (late < early)
        return 0;
    // Takes the later day of the year, adds the length of each year from the earlier one up to the
    // later, then removes the earlier day. From 31 December 2023 to 1 March 2024: 61 + 365 - 365 =
    // 61.
    uint32_t days = late & 0xFFFF;
    for (uint32_t year = early >> 16; year < (late >> 16); ++year)
        days += yearLength(year);
    return days - (early & 0xFFFF);
}

// Needs 14 digits in front, year to second, as in 20240301123000; characters after them are not
// read. Ranges are not checked, so month 13 is stored as it stands. The record is written only
// after all digits were read.
int32_t utParseDigits(const char* text, utDate* date)
{
    if (text == nullptr)
        return UT_PARSE_INVALID;
    int32_t fields[6];
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        int32_t value = 0;
        for (int d = 0; d < widths[i]; ++d, ++p) {
            if (*p < '0' || *p > '9')
                return UT_PARSE_INVALID;
            value = value * 10 + (*p - '0');
        }
        fields[i] = value;
    }
    utSetYear(date, static_cast<uint16_t>(fields[0]));
    date->month = static_cast<uint8_t>(fields[1]);
    date->day = static_cast<uint8_t>(fields[2]);
    date->hour = static_cast<uint8_t>(fields[3]);
    date->minute = static_cast<uint8_t>(fields[4]);
    date->second = static_cast<uint8_t>(fields[5]);
    return UT_PARSE_OK;
}

void utTmToDate(const struct tm* tm, utDate* date)
{
    fromTm(*tm, date);
}

void utDateToTm(const utDate* date, struct tm* tm)
{
    std::memset(tm, 0, sizeof *tm);
    tm->tm_year = utYearOf(date) - 1900;
    tm->tm_mon = date->month - 1;
    tm->tm_mday = date->day;
    tm->tm_hour = date->hour;
    tm->tm_min = date->minute;
    tm->tm_sec = date->second;
    tm->tm_isdst = 1;
    uint32_t julian = utToJulian(date);
    // tm_yday counts from 0 while the day number counts from 1; a month out of range gave 0, which
    // must not be decremented.
    tm->tm_yday = julian == 0 ? 0 : static_cast<int>((julian & 0xFFFF) - 1);
}

void utPackDate(const utDateRec* unpacked, utDate* date)
{
    utSetYear(date, unpacked->year);
    date->month = unpacked->month;
    date->day = unpacked->day;
    date->hour = unpacked->hour;
    date->minute = unpacked->minute;
    date->second = unpacked->second;
}

void utUnpackDate(const utDate* date, utDateRec* unpacked)
{
    unpacked->year = utYearOf(date);
    unpacked->month = date->month;
    unpacked->day = date->day;
    unpacked->hour = date->hour;
    unpacked->minute = date->minute;
    unpacked->second = date->second;
}

void utDateToIso(const utDate* date, char* out, size_t outSize)
{
    std::snprintf(out, outSize, "%d-%02d-%02dT%02d:%02d:%02d", utYearOf(date), date->month, date->day, date->hour,
                  date->minute, date->second);
}

// Formats without the runtime, so it also takes records whose fields are out of range; each number
// is reduced to its width, which keeps it within the field buffer. A conversion it does not know
// is copied through as written.
size_t utOwnStrftime(char* out, size_t outSize, const char* format, const utDate* date)
{
    if (out == nullptr || outSize == 0)
        return 0;
    std::string text;
    char field[16];
    for (const char* p = format == nullptr ? "" : format; *p != 0; ++p) {
        if (*p != '%' || p[1] == 0) {
            text += *p;
            continue;
        }
        ++p;
        switch (*p) {
        case 'Y':
            std::snprintf(field, sizeof field, "%04d", utYearOf(date) % 10000);
            break;
        case 'y':
            std::snprintf(field, sizeof field, "%02d", utYearOf(date) % 100);
            break;
        case 'm':
            std::snprintf(field, sizeof field, "%02d", date->month % 100);
            break;
        case 'd':
            std::snprintf(field, sizeof field, "%02d", date->day % 100);
            break;
        case 'H':
            std::snprintf(field, sizeof field, "%02d", date->hour % 100);
            break;
        case 'M':
            std::snprintf(field, sizeof field, "%02d", date->minute % 100);
            break;
        case 'S':
            std::snprintf(field, sizeof field, "%02d", date->second % 100);
            break;
        case 'I': {
            // Hours 0 and 12 both leave 0 and are shown as 12; hour 15 becomes 03.
            int hour = date->hour % 12;
            std::snprintf(field, sizeof field, "%02d", hour == 0 ? 12 : hour);
            break;
        }
        case 'p':
            std::snprintf(field, sizeof field, "%s", date->hour < 12 ? "A.M." : "P.M.");
            break;
        case '%':
            std::snprintf(field, sizeof field, "%%");
            break;
        default:
            std::snprintf(field, sizeof field, "%%%c", *p);
            break;
        }
        text += field;
    }
    size_t length = text.size() < outSize ? text.size() : outSize - 1;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
    return length;
}

// Either output may be null when it is not wanted; a null format means the locale's one. Each
// output needs room for 16 characters, the ending zero included.
void utFormatDateTime(const utDate* date, char* dateOut, char* timeOut, const char* dateFormat, const char* timeFormat)
{
    const nlsLocaleFormat* pLocale = nlGetLocaleFormat();
    if (dateOut != nullptr)
        formatOne(dateOut, dateFormat == nullptr ? pLocale->dateFormat : dateFormat, date);
    if (timeOut != nullptr)
        formatOne(timeOut, timeFormat == nullptr ? pLocale->timeFormat : timeFormat, date);
}

void utFormatDate(const utDate* date, char* dateOut, char* timeOut)
{
    utFormatDateTime(date, dateOut, timeOut, nullptr, nullptr);
}

void utFormatDateTimeW(const utDate* date, char16_t* dateOut, char16_t* timeOut, const char* dateFormat,
                       const char* timeFormat)
{
    char dateText[UT_DATE_TEXT_SIZE];
    char timeText[UT_DATE_TEXT_SIZE];
    utFormatDateTime(date, dateText, timeText, dateFormat, timeFormat);
    if (dateOut != nullptr)
        widen(dateText, dateOut);
    if (timeOut != nullptr)
        widen(timeText, timeOut);
}

void utFormatDateW(const utDate* date, char16_t* dateOut, char16_t* timeOut)
{
    utFormatDateTimeW(date, dateOut, timeOut, nullptr, nullptr);
}

void utDateToText(const utDate* date, char* out, size_t outSize)
{
    char dateText[UT_DATE_TEXT_SIZE];
    char timeText[UT_DATE_TEXT_SIZE];
    utFormatDate(date, dateText, timeText);
    std::snprintf(out, outSize, "%s %s", dateText, timeText);
}

void utDateTimeText(const utDate* date, char* out, size_t outSize)
{
    utDateToText(date, out, outSize);
}

void utTimeToText(std::time_t value, char* out, size_t outSize)
{
    utDate date;
    localDateOf(value, &date);
    utDateToText(&date, out, outSize);
}

void utTimeDigits(const utDate* date, char* out, size_t outSize)
{
    char separator = nlGetLocaleFormat()->timeSeparator;
    std::snprintf(out, outSize, "%2.2d%c%2.2d%c%2.2d", date->hour, separator, date->minute, separator, date->second);
}

int32_t utParseDateFmt(const char* text, const char* format, utDate* date)
{
    if (text == nullptr || format == nullptr || date == nullptr)
        return UT_PARSE_INVALID;
    // The order of year, month and day in the format decides which number is which; all three must
    // be among its first three conversions.
    char letters[3];
    size_t count = conversionLetters(format, letters, 3);
    int yearAt = -1, monthAt = -1, dayAt = -1;
    for (size_t i = 0; i < count; ++i) {
        if (letters[i] == 'Y' || letters[i] == 'y')
            yearAt = static_cast<int>(i);
        else if (letters[i] == 'd')
            dayAt = static_cast<int>(i);
        else if (letters[i] == 'm')
            monthAt = static_cast<int>(i);
    }
    if (yearAt < 0 || monthAt < 0 || dayAt < 0)
        return UT_PARSE_INVALID;
    // The separator is the character that follows the first conversion.
    char separator = std::strlen(format) > 2 ? format[2] : '/';
    if (format[0] == '%' && (format[1] == 'E' || format[1] == 'O') && std::strlen(format) > 3)
        separator = format[3];
    int32_t numbers[3];
    const char* p = text;
    // Text after the third number is not looked at, which lets the blanks that formatOne adds
    // pass.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != separator)
                return UT_PARSE_INVALID;
            ++p;
        }
        if (!readNumber(p, &numbers[i]))
            return UT_PARSE_INVALID;
    }
    int32_t year = numbers[yearAt];
    int32_t month = numbers[monthAt];
    int32_t day = numbers[dayAt];
    // Two-digit years are windowed: 0 to 89 become 2000 to 2089, and 90 to 99 become 1990 to 1999.
    // Years 100 to 1989 are refused, so an accepted year is 1990 or later.
    if (year >= 100 && year <= 1989)
        return UT_PARSE_INVALID;
    if (year < 90)
        year += 2000;
    else if (year < 100)
        year += 1900;
    if (year > 65535 || month < 1 || month > 12 || day < 1 ||
        static_cast<uint32_t>(day) > monthLength(static_cast<uint32_t>(year), static_cast<uint32_t>(month)))
        return UT_PARSE_INVALID;
    utSetYear(date, static_cast<uint16_t>(year));
    date->month = static_cast<uint8_t>(month);
    date->day = static_cast<uint8_t>(day);
    return UT_PARSE_OK;
}

int32_t utParseDate(const char* text, utDate* date)
{
    if (text == nullptr || date == nullptr)
        return UT_PARSE_INVALID;
    const char* p = text;
    while (*p == ' ')
        ++p;
    // A leading + counts days from today's local date, so "+7" is a week ahead; other texts go by
    // the locale's date format.
    if (*p == '+') {
        ++p;
        int32_t days = 0;
        if (!readNumber(p, &days, kMaxPlusDays))
            return UT_PARSE_INVALID;
        while (*p == ' ')
            ++p;
        if (*p != 0)
            return UT_PARSE_INVALID;
        utDate today;
        utGetLocalDate(&today);
        utDate later;
        utAddDays(&today, days, &later);
        // The addition stops at the last year a record holds.
        if (utDaysBetween(&later, &today) != static_cast<uint32_t>(days))
            return UT_PARSE_INVALID;
        // Copied field by field so that the caller's time of day is kept.
        utSetYear(date, utYearOf(&later));
        date->month = later.month;
        date->day = later.day;
        return UT_PARSE_OK;
    }
    return utParseDateFmt(p, nlGetLocaleFormat()->dateFormat, date);
}

int32_t utParseTimeFmt(const char* text, const char* format, utDate* date)
{
    if (text == nullptr || format == nullptr || date == nullptr)
        return UT_PARSE_INVALID;
    const nlsLocaleFormat* pLocale = nlGetLocaleFormat();
    char letters[4];
    size_t count = conversionLetters(format, letters, 4);
    int hourAt = -1, minuteAt = -1, secondAt = -1;
    bool twelveHour = false;
    bool haveMark = false;
    bool markFirst = false;
    int numeric = 0;  // numeric conversions are counted without the marker
    for (size_t i = 0; i < count; ++i) {
        switch (letters[i]) {
        case 'H':
            hourAt = numeric++;
            break;
        case 'I':
            hourAt = numeric++;
            twelveHour = true;
            break;
        case 'M':
            minuteAt = numeric++;
            break;
        case 'S':
            secondAt = numeric++;
            break;
        case 'p':
            haveMark = true;
            // The marker counts as first only when it stands before every other conversion; it
            // takes no position in numeric.
            markFirst = i == 0;
            break;
        default:
            ++numeric;
            break;
        }
    }
    // A 12-hour format needs the marker and a 24-hour one must not have it. Tested before the
    // missing fields, so that a mismatch gets its own return code.
    if (twelveHour != haveMark)
        return UT_PARSE_BAD_FORMAT;
    if (hourAt < 0 || minuteAt < 0 || secondAt < 0)
        return UT_PARSE_INVALID;
    // The separator is the character after the first numeric conversion.
    char separator = pLocale->timeSeparator;
    for (const char* q = format; *q != 0; ++q)
        if (q[0] == '%' && (q[1] == 'H' || q[1] == 'I' || q[1] == 'M' || q[1] == 'S')) {
            if (q[2] != 0 && q[2] != '%')
                separator = q[2];
            break;
        }

    char mark[6] = {0};
    // Takes up to five characters and stops at a blank or a digit; a longer mark leaves a rest in
    // the text that makes a later check fail.
    auto readMark = [&mark](const char*& cursor) {
        while (*cursor == ' ')
            ++cursor;
        if (*cursor == '"' || *cursor == '\'')
            ++cursor;
        size_t n = 0;
        while (*cursor != 0 && *cursor != ' ' && (*cursor < '0' || *cursor > '9') && n < 5)
            mark[n++] = *cursor++;
        mark[n] = 0;
    };
    const char* p = text;
    if (twelveHour && markFirst)
        readMark(p);
    int32_t numbers[3] = {0, 0, 0};
    int found = 0;
    for (; found < 3; ++found) {
        if (found > 0) {
            if (*p != separator)
                break;
            ++p;
        }
        if (!readNumber(p, &numbers[found]))
            return UT_PARSE_INVALID;
    }
    // The hour alone, or hour and minute, do when the format starts with them.
    if (found < 3 && (hourAt != 0 || (found == 2 && minuteAt != 1)))
        return UT_PARSE_INVALID;
    if (twelveHour && !markFirst)
        readMark(p);
    while (*p == ' ')
        ++p;
    if (*p != 0)
        return UT_PARSE_INVALID;

    const int positions[3] = {hourAt, minuteAt, secondAt};
    int32_t values[3];
    // Fields left out count as 0. With "%I:%M:%S %p" and "10:30 PM", found is 2, so the hour is
    // 10, the minute 30 and the second 0; where PM is the locale's mark, the hour then becomes 22.
    for (int i = 0; i < 3; ++i)
        values[i] = positions[i] < found ? numbers[positions[i]] : 0;
    int32_t hour = values[0];
    if (twelveHour) {
        // An empty locale string must not match, or a text without a mark would be taken as AM or
        // PM.
        bool am = pLocale->amString[0] != 0 && sameTextIgnoringCase(mark, pLocale->amString);
        bool pm = pLocale->pmString[0] != 0 && sameTextIgnoringCase(mark, pLocale->pmString);
        if (!am && !pm)
            return UT_PARSE_INVALID;
        if (hour < 1 || hour > 12)
            return UT_PARSE_INVALID;
        // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
        if (pm && hour < 12)
            hour += 12;
        else if (am && hour == 12)
            hour = 0;
    } else if (hour > 23)
        return UT_PARSE_INVALID;
    if (values[1] > 59 || values[2] > 59)
        return UT_PARSE_INVALID;
    date->hour = static_cast<uint8_t>(hour);
    date->minute = static_cast<uint8_t>(values[1]);
    date->second = static_cast<uint8_t>(values[2]);
    return UT_PARSE_OK;
}

int32_t utParseTime(const char* text, utDate* date)
{
    return utParseTimeFmt(text, nlGetLocaleFormat()->timeFormat, date);
}

int32_t utIsValidDate(const utDate* date)
{
    if (date->hour > 23 || date->minute > 59 || date->second > 59)
        return 0;
    char dateText[UT_DATE_TEXT_SIZE];
    utFormatDateTime(date, dateText, nullptr, nullptr, nullptr);
    // Valid means that the date survives being formatted and read back in the locale's format.
    // Months and days out of range fail. So do years before 1990, which the parser refuses or
    // moves to another century, and years above 9999, which lose their upper digits.
    utDate parsed = *date;
    if (utParseDateFmt(dateText, nlGetLocaleFormat()->dateFormat, &parsed) != UT_PARSE_OK)
        return 0;
    return utYearOf(&parsed) == utYearOf(date) && parsed.month == date->month && parsed.day == date->day;
}

// All fields become zero, month and day too: a lower bound for comparing, not a calendar date.
void utDateMin(utDate* date)
{
    std::memset(date, 0, sizeof *date);
}

void utDateMax(utDate* date)
{
    std::memset(date, 0, sizeof *date);
    utSetYear(date, 65535);
}

std::time_t utTime(std::time_t* out)
{
    return std::time(out);
}

struct tm* utGmtime(const std::time_t* value, struct tm* out)
{
    return gmtime_r(value, out);
}

struct tm* utLocaltime(const std::time_t* value, struct tm* out)
{
    return localtime_r(value, out);
}

std::time_t utMktime(struct tm* tm)
{
    return std::mktime(tm);
}

void utMktime(const utSystemTime* systemTime, struct tm* out)
{
    std::memset(out, 0, sizeof *out);
    out->tm_year = systemTime->year - 1900;
    out->tm_mon = systemTime->month - 1;
    out->tm_mday = systemTime->day;
    out->tm_hour = systemTime->hour;
    out->tm_min = systemTime->minute;
    out->tm_sec = systemTime->second;
    out->tm_wday = systemTime->dayOfWeek;
    // Minus one lets mktime work out whether daylight saving applies.
    out->tm_isdst = -1;
}

std::time_t utMktime(const utSystemTime* systemTime)
{
    struct tm tm;
    utMktime(systemTime, &tm);
    return std::mktime(&tm);
}

void utFtime(std::time_t* seconds, uint16_t* milliseconds)
{
    // One clock reading feeds both outputs, so the milliseconds belong to the returned second.
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    if (seconds != nullptr)
        *seconds = static_cast<std::time_t>(whole.count());
    if (milliseconds != nullptr)
        *milliseconds =
            static_cast<uint16_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - whole).count());
}
