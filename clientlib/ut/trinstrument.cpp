/*
 * Keeps the process-wide mask of instrumentation categories in one atomic word, so it can be set
 * and read from different threads without a lock, and turns a mask into category names.
 */
#include "clientlib/ut/trinstrument.h"

#include <atomic>
#include <string>

namespace {
const trInstrumentRow kRows[] = {
    {"Client detail", "DETAIL", 1},
    {"API", "API", 2},
    {"DB Operations", "DBOPS", 4},
    {nullptr, nullptr, 0},
};
std::atomic<uint32_t> gMask{0};
}  // namespace

uint32_t trInstrumentMask()
{
    return gMask.load();
}

void trSetInstrumentMask(uint32_t mask)
{
    gMask.store(mask);
}

// Mask 5 gives "DETAIL DBOPS", in table order; bits without a row are skipped, and size 0 leaves
// out untouched.
void trInstrumentShortNames(uint32_t mask, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    std::string names;
    for (const trInstrumentRow* pRow = kRows; pRow->longName != nullptr; ++pRow) {
        if ((mask & pRow->bit) == 0)
            continue;
        if (!names.empty())
            names += ' ';
        names += pRow->shortName;
    }
    // The last name is cut where the room ends.
    if (names.size() >= size)
        names.resize(size - 1);
    names.copy(out, names.size());
    out[names.size()] = 0;
}
