/*
 * Fills a broken-down date from the clock, a QEL_Time, three numbers or a build-date text. The
 * text form finds the month first and then walks one pointer over day and year, so the order of
 * those steps matters.
 */
#include "library/base/qel-date.h"

#include <cstdlib>

#include "library/base/qel-exception.h"
#include "library/base/qel-time.h"
#include "platform/korvane-time.h"

namespace {
// atoi without its undefined behaviour on numbers beyond the int range; the
// bound leaves room for the year offset.
int32_t leadingNumber(const char* p)
{
    // After 1900 is subtracted, the lowest result is -1000001900, which still fits in int32_t.
    constexpr long kBound = 1000000000L;
    long value = std::strtol(p, nullptr, 10);
    if (value > kBound)
        return static_cast<int32_t>(kBound);
    if (value < -kBound)
        return static_cast<int32_t>(-kBound);
    return static_cast<int32_t>(value);
}
}  // namespace

QEL_Date::QEL_Date() : mTm(), mYearBase(1900)
{
    korvane::platform::localTime(korvane::platform::now(), mTm);
}

QEL_Date::QEL_Date(const QEL_Time& time) : mTm(), mYearBase(1900)
{
    time.getTm(mTm);
}

QEL_Date::QEL_Date(int32_t day, int32_t month, int32_t year) : mTm(), mYearBase(1900)
{
    mTm.tm_mday = day;
    mTm.tm_mon = month - 1;
    mTm.tm_year = year - 1900;
    // A negative flag leaves it to mktime to work out whether daylight saving applies.
    mTm.tm_isdst = -1;
}

QEL_Date::QEL_Date(const QEL_CString& text) : mTm(), mYearBase(1900)
{
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int32_t month = -1;
    int32_t at = -1;
    for (int32_t i = 0; i < 12 && month < 0; ++i) {
        at = text.index(kMonths[i], 0, QEL_CString::exact);
        if (at >= 0) {
            month = i;
        }
    }
    if (month < 0) {
        throw QEL_Exception(__FILE__, __LINE__);
    }
    // Steps over the three letters of the abbreviation. data() ends the text with a zero, which
    // stops the scans below. "Jan  5 2015" gives day 5 and tm_year 115.
    const char* p = text.data() + at + 3;
    while (*p == ' ') {
        ++p;
    }
    mTm.tm_mday = leadingNumber(p);
    while (*p != '\0' && *p != ' ') {
        ++p;
    }
    while (*p == ' ') {
        ++p;
    }
    mTm.tm_year = leadingNumber(p) - 1900;
    mTm.tm_mon = month;
    mTm.tm_isdst = -1;
}

QEL_Date& QEL_Date::operator=(const QEL_Date& other)
{
    mTm = other.mTm;
    mYearBase = other.mYearBase;
    return *this;
}

QEL_Date::~QEL_Date() = default;
