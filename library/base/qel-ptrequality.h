#pragma once

// Equality policy of lists of pointers: two elements are equal when the
// objects they point to are, by the objects' own ==; the addresses are not
// compared. A null element equals only another null one.
template <class P>
class QEL_PtrEquality {
public:
    static bool equals(const P& a, const P& b)
    {
        if (a == nullptr || b == nullptr) {
            return a == b;
        }
        return *a == *b;
    }
};
