#pragma once

#include <cstdint>
#include <ctime>

#include "common/profiles/qel-profile.h"
#include "common/profiles/qel-useatparameter.h"
#include "library/base/qel-cstring.h"

// One occurrence of a level keyword such as INCREMENTAL_LEVEL:
//
//     INCREMENTAL_LEVEL 1 USE_AT SAT SUN FROM 00:00 TO 12:00
//
// held as the level under the keyword's own name plus the USE_AT, FROM and
// TO parts. The keyword may stand several times; at any moment at most one
// occurrence may apply, and that one gives the level.
class QEL_IncrementalLevelParam : public QEL_UseatParameter {
public:
    // The values of one occurrence, from the iterator's position up to the
    // next occurrence's marker or the end.
    QEL_IncrementalLevelParam(const QEL_CString& keyword, QEL_Profile::ValueIterator values);
    QEL_IncrementalLevelParam(const QEL_IncrementalLevelParam& other) = default;
    // Assigning another object raises QEL_IllegalAccessException VQM9201E.
    QEL_IncrementalLevelParam& operator=(const QEL_IncrementalLevelParam& other);
    ~QEL_IncrementalLevelParam() override;

    // 0 or 1; a larger value is clamped with warning VQM1003W; 0 when the
    // occurrence gives no level.
    int64_t getLevelValue();

    // The level of the occurrence that applies at the time: 0 when the
    // keyword is not set; QEL_Exception 7540 NO_USABLE_INCREMENTAL_LEVEL
    // when none applies; 8583 AMBIGUOUS_INCREMENTAL_LEVEL when two do.
    static int64_t getLevel(QEL_Profile& profile, const QEL_CString& keyword, const std::tm& time);
    static int64_t getLevelNow(QEL_Profile& profile, const QEL_CString& keyword);
    // QEL_Exception 8583 listing every pair of occurrences that can apply at
    // the same time.
    static void checkAmbiguity(QEL_Profile& profile, const QEL_CString& keyword);

private:
    QEL_CString mKeyword;
};
