#ifndef KORVANE_CLIENTLIB_UT_TRTESTFLAGS_H
#define KORVANE_CLIENTLIB_UT_TRTESTFLAGS_H

#include <cstdint>

// Test flags of the storage-client library: named switches with an optional
// number or text that change the behaviour of other parts of the library.
// The programs of this system set none of them, so every flag reads off.
//
// Threading: flags are set by trSetTestFlags and cleared by trInit/trTerm at
// set-up time; readers read them without a lock.

struct trTestFlag {
    int32_t on;
    int32_t value;
    char* text;  // owned; null when the flag has no text
};

struct trTestFlagRow {
    const char* name;  // an empty name ends the table
    trTestFlag* flag;
};

// Number of named flags in the process table (the ending row not counted).
constexpr int32_t TR_TEST_FLAG_COUNT = 722;

// The process table, ended by a row with an empty name.
trTestFlagRow* trTestFlagTable();
// The process table's flag of that name (upper case), or null.
trTestFlag* trGetTestFlag(const char* name);
// Shorthands for readers: off and 0 when the flag is unknown.
int32_t trTestFlagOn(const char* name);
int32_t trTestFlagValue(const char* name);

// Parses a blank-separated list of NAME or NAME:value (a decimal number or a
// quoted text); "ALL" sets every flag. 0, or -1 at the first bad token
// (earlier tokens stay applied).
int32_t trSetTestFlags(const char* list);
int32_t trSetTestFlagsIn(const char* list, trTestFlagRow* table);
// Clears every flag of the process table (and frees the texts).
void trClearTestFlags();

// Writes the flags that are on to the trace (when it is active).
void trPrintTestFlags();
// Prints the names of all test flags on standard output.
void trPrintTestTable();

#endif
