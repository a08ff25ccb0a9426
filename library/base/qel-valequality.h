#pragma once

// Equality policy: two elements are equal by their own ==, which for a
// pointer is the address, for a counted pointer the held address and for a
// string its length and characters.
template <class T>
class QEL_ValEquality {
public:
    static bool equals(const T& a, const T& b) { return a == b; }
};
