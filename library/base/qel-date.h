#pragma once

#include <cstdint>
#include <ctime>

#include "library/base/qel-cstring.h"

class QEL_Time;

// A calendar date in broken-down form; only day, month and year carry
// meaning (the other fields are zero, the daylight-saving flag -1 where the
// date does not come from a time). The year counts from 1900.
//
// Threading: a value object; one thread at a time.
class QEL_Date {
public:
    // Today, in local time.
    QEL_Date();
    explicit QEL_Date(const QEL_Time& time);
    // Month 1 to 12, the full year.
    QEL_Date(int32_t day, int32_t month, int32_t year);
    // A date as the compiler writes its build date ("Mar 24 2020", "Jan  5
    // 2015"): the first month abbreviation found in the text (January first,
    // then in calendar order, exact case), the day after it, the year after
    // the next blank. No abbreviation raises QEL_Exception VQM9200E.
    explicit QEL_Date(const QEL_CString& text);
    QEL_Date(const QEL_Date& other) = default;
    QEL_Date& operator=(const QEL_Date& other);
    virtual ~QEL_Date();

    void getTm(std::tm& record) const { record = mTm; }
    int32_t getYearBase() const { return mYearBase; }

private:
    std::tm mTm;
    int32_t mYearBase;
};
