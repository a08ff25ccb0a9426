#pragma once

// Compare policy of sorted array lists of pointers: equality of the objects
// pointed to, as QEL_PtrEquality. It carries no ordering; a sorted list takes
// its order from its sort algorithm alone.
template <class P>
class QEL_PtrCompare {
public:
    static bool equals(const P& a, const P& b)
    {
        if (a == nullptr || b == nullptr) {
            return a == b;
        }
        return *a == *b;
    }
};
