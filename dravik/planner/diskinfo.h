#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// One disk of an operation: a category of the SAP directory layout or a
// disk that the sort file names. The planner keeps each stream on its own
// disk by the use counts.
//
// Threading: a plain value of the planner that owns it (one thread).
class Diskinfo {
public:
    // The name widened byte by byte.
    Diskinfo(const QEL_CString& diskName, int32_t diskNumber) : name(diskName), number(diskNumber) {}

    int32_t getNumberOfDisk() const { return number; }
    bool getDiskUsed() const { return used; }
    int32_t getUseCount() const { return useCount; }

    QEL_WString name;
    int32_t number;
    bool used = false;
    int32_t useCount = 0;
};
