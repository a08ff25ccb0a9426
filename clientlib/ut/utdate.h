#ifndef KORVANE_CLIENTLIB_UT_UTDATE_H
#define KORVANE_CLIENTLIB_UT_UTDATE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

// Dates and times of the storage-client library: the 7-byte date record,
// day numbers and date arithmetic, and the formatting and parsing of dates
// and times in the locale formats (the process-wide locale format record).
// Stateless apart from that record; any thread.

// 7-byte date record: the year big-endian, then month (1-12), day, hour,
// minute and second. Stored in files and log records in this form.
struct utDate {
    uint8_t year[2];
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};
static_assert(sizeof(utDate) == 7, "the date record is 7 bytes");

// The same fields with the year in host order.
struct utDateRec {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};

// A calendar date and time as the home platform's system time gives it.
struct utSystemTime {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// Room for a date or time text of the formatters (at most 15 characters and
// two padding blanks).
constexpr size_t UT_DATE_TEXT_SIZE = 20;

// Results of the parsers.
enum {
    UT_PARSE_OK = 0,
    UT_PARSE_BAD_FORMAT = 1,
    UT_PARSE_INVALID = 2,
};

uint16_t utYearOf(const utDate* date);
void utSetYear(utDate* date, uint16_t year);
bool utIsLeapYear(uint32_t year);
// Days before each month (index 0 to 12), normal and leap year rows.
extern const uint16_t utDaysBeforeMonth[2][13];

void utGetLocalDate(utDate* date);
void utGetUtcDate(utDate* date);
void utGetUtcDateRec(utDateRec* date);
void utGetDateTimeMs(utDate* date, uint32_t* microseconds);
int32_t utCompareDate(const utDate* a, const utDate* b);
uint32_t utToJulian(const utDate* date);
void utFromJulian(uint32_t dayNumber, utDate* date);
void utAddDays(const utDate* date, int32_t days, utDate* result);
uint32_t utDaysBetween(const utDate* later, const utDate* earlier);
int32_t utParseDigits(const char* text, utDate* date);
void utTmToDate(const struct tm* tm, utDate* date);
void utDateToTm(const utDate* date, struct tm* tm);
void utPackDate(const utDateRec* unpacked, utDate* date);
void utUnpackDate(const utDate* date, utDateRec* unpacked);

// Text outputs are bounded by their size argument.
void utDateToIso(const utDate* date, char* out, size_t outSize);
void utFormatDate(const utDate* date, char* dateOut, char* timeOut);  // each UT_DATE_TEXT_SIZE
void utFormatDateTime(const utDate* date, char* dateOut, char* timeOut, const char* dateFormat, const char* timeFormat);
void utFormatDateW(const utDate* date, char16_t* dateOut, char16_t* timeOut);
void utFormatDateTimeW(const utDate* date, char16_t* dateOut, char16_t* timeOut, const char* dateFormat,
                       const char* timeFormat);
void utDateToText(const utDate* date, char* out, size_t outSize);
void utDateTimeText(const utDate* date, char* out, size_t outSize);
void utTimeToText(std::time_t value, char* out, size_t outSize);
void utTimeDigits(const utDate* date, char* out, size_t outSize);
// The library's own formatter, for dates the runtime's cannot take.
size_t utOwnStrftime(char* out, size_t outSize, const char* format, const utDate* date);

int32_t utParseDate(const char* text, utDate* date);
int32_t utParseDateFmt(const char* text, const char* format, utDate* date);
int32_t utParseTime(const char* text, utDate* date);
int32_t utParseTimeFmt(const char* text, const char* format, utDate* date);
int32_t utIsValidDate(const utDate* date);
void utDateMin(utDate* date);
void utDateMax(utDate* date);

std::time_t utTime(std::time_t* out);
struct tm* utGmtime(const std::time_t* value, struct tm* out);
struct tm* utLocaltime(const std::time_t* value, struct tm* out);
std::time_t utMktime(struct tm* tm);
std::time_t utMktime(const utSystemTime* systemTime);
void utMktime(const utSystemTime* systemTime, struct tm* out);
// Seconds and milliseconds of now.
void utFtime(std::time_t* seconds, uint16_t* milliseconds);

#endif
