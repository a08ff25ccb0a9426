#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"

// Joining, splitting and counting texts. Class-wide operations only; no
// object is made for its data.
//
// Threading: no state; any thread may call them.
class QEL_StringUtilFunctions {
public:
    virtual ~QEL_StringUtilFunctions();
    // Self-assignment returns the object; any other raises VQM9201E.
    QEL_StringUtilFunctions& operator=(const QEL_StringUtilFunctions& other);

    // The elements in list order with the separator between each two.
    static QEL_CString join(const QEL_List<QEL_CString>& list, const QEL_CString& separator);
    // Appends the non-empty tokens of the text, untrimmed.
    static void split(const QEL_CString& text, const QEL_CString& delimiter, QEL_List<QEL_CString>& list);
    // Hits of the pattern with letters compared in any case; overlapping
    // hits count (xx occurs twice in xxx). An empty pattern counts 0.
    static uint32_t countOccurrences(const QEL_CString& text, const QEL_CString& pattern);
    // A line feed, then every element followed by a line feed, to the trace.
    static void traceStringList(const QEL_List<QEL_CString>& list);
};
