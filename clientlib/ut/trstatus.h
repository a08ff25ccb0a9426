#ifndef KORVANE_CLIENTLIB_UT_TRSTATUS_H
#define KORVANE_CLIENTLIB_UT_TRSTATUS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

class nlsBuffer;

// Status reports of the storage-client trace and typed dumps of memory and
// data into it. Reports read the trace state without its lock; dumps to a
// size-limited file or a console handler are written in one piece under the
// trace's file lock. Every entry keeps the caller's errno.

// Dump types.
enum {
    UT_DUMP_EBCDIC = 0,   // characters through the EBCDIC-to-ASCII table
    UT_DUMP_CHARS = 1,    // printable characters, others as "."
    UT_DUMP_HEX = 2,      // two hexadecimal digits per byte
    UT_DUMP_GROUPED = 3,  // hexadecimal, a blank after every 4 bytes, a line per 32
    UT_DUMP_TEXT = 4,     // as 1 for single-byte text, else as 2
};

void trPrintStatus();
void trPrintTables();
// kind 'e' (classes on), 'f' (classes off) or 'g' (every class); buffer null
// prints on standard output.
void trShowStatus(char kind, nlsBuffer* buffer);
void trDumpMemory(const void* address, size_t count, int32_t bytesPerLine);
void trDumpData(const void* data, size_t length, int32_t type);
void utDumpToFile(std::FILE* file, const void* data, size_t length, int32_t type);
// Returns the length of the dump text (cut to fit size bytes).
size_t utDumpToBuffer(char* buffer, size_t size, const void* data, size_t length, int32_t type);

#endif
