#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// One line of the sort file: a file name and the disk number it gives.
//
// Threading: a plain value of the planner that owns it (one thread).
class Sortfile {
public:
    Sortfile(const QEL_CString& fileName, int32_t diskNumber) : name(fileName), disk(diskNumber) {}

    QEL_WString name;
    int32_t disk;
};
