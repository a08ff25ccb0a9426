#ifndef KORVANE_CLIENTLIB_UT_TRINSTRUMENT_H
#define KORVANE_CLIENTLIB_UT_TRINSTRUMENT_H

#include <cstddef>
#include <cstdint>

// Instrumentation categories that the test flag INSTRUMENT switches on by
// bit: 1 "Client detail" (DETAIL), 2 "API", 4 "DB Operations" (DBOPS).

struct trInstrumentRow {
    const char* longName;
    const char* shortName;
    uint32_t bit;
};

uint32_t trInstrumentMask();
void trSetInstrumentMask(uint32_t mask);
// The short names of the set bits, blank-separated, cut to fit size bytes.
void trInstrumentShortNames(uint32_t mask, char* out, size_t size);

#endif
