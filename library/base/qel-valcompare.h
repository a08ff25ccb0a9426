#pragma once

// Compare policy of sorted array lists of values: equality as QEL_ValEquality.
// It carries no ordering; a sorted list takes its order from its sort
// algorithm alone. T may be a type the elements convert to (a key compared as
// its text).
template <class T>
class QEL_ValCompare {
public:
    static bool equals(const T& a, const T& b) { return a == b; }
};
