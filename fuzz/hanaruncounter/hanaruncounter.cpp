// The run counter file of a SAP HANA backup, which other processes write: any
// text is refused or gives four numbers that survive writing and reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dravik/planner/qel-hanaruncounter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QEL_HanaRunCounter::Counts counts;
    if (!QEL_HanaRunCounter::parse(reinterpret_cast<const char*>(data), size, counts)) {
        return 0;
    }
    const QEL_CString text = QEL_HanaRunCounter::format(counts);
    QEL_HanaRunCounter::Counts again;
    if (!QEL_HanaRunCounter::parse(text.data(), text.length(), again) || !(again == counts)) {
        std::abort();
    }
    return 0;
}
