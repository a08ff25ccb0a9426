#pragma once

#include <cstdint>
#include <ctime>

#include "library/base/qel-cstring.h"

class QEL_Date;

// A local time stamp, held both as seconds since 1970-01-01 00:00 UTC and as
// broken-down local time; the two are kept in step by every operation except
// getTm, which only reads.
//
// Threading: a value object; one thread at a time.
class QEL_Time {
public:
    // Now.
    QEL_Time();
    explicit QEL_Time(int64_t seconds);
    // The date's fields with hour, minute and second replaced, normalised (an
    // hour of 25 is the next day's 01).
    QEL_Time(const QEL_Date& date, int32_t hour, int32_t minute, int32_t second);
    QEL_Time(const QEL_Time& other) = default;
    // Copies the fields and recomputes the seconds from them.
    QEL_Time& operator=(const QEL_Time& other);
    virtual ~QEL_Time();

    int64_t getTime() const { return mTime; }
    void setTime(int64_t seconds);
    void addSeconds(uint64_t seconds);
    void subtractSeconds(uint64_t seconds);
    // Seconds recomputed from the fields, which are normalised on the way.
    int64_t normalize();
    void getTm(std::tm& record) const { record = mTm; }

    // strftime of the fields; "%x %X" for a null format. A result that is
    // empty or does not fit 78 characters raises QEL_IllegalAccessException
    // VQM9201E.
    QEL_CString format(const char* pFormat = nullptr) const;

private:
    std::tm mTm;
    int64_t mTime;
};
