#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// One management class of one storage server, with its use count. The name
// is kept in upper case, so two classes whose names differ only in case are
// the same class.
//
// Threading: a plain value of the server entry that owns it.
class MgmtClass {
public:
    explicit MgmtClass(const QEL_CString& className);

    bool operator==(const MgmtClass& other) const { return name == other.name; }

    bool getAvailable() const { return available; }
    int16_t getCopy() const { return copy; }
    const QEL_WString& getName() const { return name; }
    int32_t getUsed() const { return used; }

    bool available = false;
    int32_t used = 0;
    QEL_WString name;
    int16_t copy = 0;
};
