/*
 * Keeps a seconds count and broken-down local fields together through two platform conversions.
 * setTime goes from seconds to fields and serves the default constructor and the arithmetic; the
 * date constructor, assignment and normalize go from fields to seconds. format reads the fields
 * alone.
 */
#include "library/base/qel-time.h"

#include "library/base/qel-date.h"
#include "library/base/qel-exception.h"
#include "platform/korvane-time.h"

QEL_Time::QEL_Time() : mTm(), mTime(0)
{
    setTime(korvane::platform::now());
}

QEL_Time::QEL_Time(int64_t seconds) : mTm(), mTime(0)
{
    setTime(seconds);
}

QEL_Time::QEL_Time(const QEL_Date& date, int32_t hour, int32_t minute, int32_t second) : mTm(), mTime(0)
{
    date.getTm(mTm);
    // Set after getTm, so that these values win over whatever time of day the date put in the
    // record.
    mTm.tm_hour = hour;
    mTm.tm_min = minute;
    mTm.tm_sec = second;
    mTime = korvane::platform::makeLocalTime(mTm);
}

QEL_Time& QEL_Time::operator=(const QEL_Time& other)
{
    if (this != &other) {
        mTm = other.mTm;
        mTime = korvane::platform::makeLocalTime(mTm);
    }
    return *this;
}

QEL_Time::~QEL_Time() = default;

void QEL_Time::setTime(int64_t seconds)
{
    mTime = seconds;
    korvane::platform::localTime(mTime, mTm);
}

void QEL_Time::addSeconds(uint64_t seconds)
{
    // Added as unsigned, where overflow wraps instead of being undefined; -10 plus 15 still gives
    // 5.
    setTime(static_cast<int64_t>(static_cast<uint64_t>(mTime) + seconds));
}

void QEL_Time::subtractSeconds(uint64_t seconds)
{
    setTime(static_cast<int64_t>(static_cast<uint64_t>(mTime) - seconds));
}

int64_t QEL_Time::normalize()
{
    mTime = korvane::platform::makeLocalTime(mTm);
    return mTime;
}

QEL_CString QEL_Time::format(const char* pFormat) const
{
    char buffer[79];
    size_t length = std::strftime(buffer, sizeof buffer, pFormat == nullptr ? "%x %X" : pFormat, &mTm);
    if (length == 0) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return QEL_CString(buffer, length);
}
