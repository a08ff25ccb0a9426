// The sort file is written by the administrator and read for every new
// backup: any bytes must read as lines of names and disk numbers, and every
// name must find its disk category.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "dravik/planner/qel-inputlistgrammar.h"
#include "dravik/planner/qel-para.h"
#include "library/thread/qel-stacktracemark.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QEL_StackTraceMark::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    for (const QEL_InputListGrammar::SortFileLine& line : QEL_InputListGrammar::readSortFile(in)) {
        if (line.name.length() > QEL_InputListGrammar::kSortFileLineLength) {
            __builtin_trap();
        }
        (void)QEL_InputListGrammar::sortFileDisk(line.number);
        QEL_CString disk;
        int32_t number = 0;
        QEL_Para::categoryOf(QEL_WString(line.name), disk, number);
    }
    return 0;
}
