#ifndef KORVANE_CLIENTLIB_CU_NLCODEPAGE_H
#define KORVANE_CLIENTLIB_CU_NLCODEPAGE_H

#include <cstddef>
#include <cstdint>

// Code-page conversions of the storage-client library: four single-byte
// tables (US-ASCII 367, PC 437, ISO 8859-1 819, multilingual PC 850), UTF-8,
// the process's ANSI and OEM code pages (the ones the locale format record
// holds), and EBCDIC. Stateless; any thread.

enum {
    NL_CP_ASCII = 367,
    NL_CP_PC437 = 437,
    NL_CP_LATIN1 = 819,
    NL_CP_PC850 = 850,
    NL_CP_UTF8 = 65001,
};

// Conversion types of nlConvertCodePage: the text's source code page.
enum {
    NL_CONVERT_FROM_ANSI = 0,
    NL_CONVERT_FROM_OEM = 1,
    NL_CONVERT_FROM_UTF8 = 2,
};

// The type of nlToEbcdic and nlFromEbcdic that converts.
constexpr int32_t NL_EBCDIC_TYPE = 22;

// The table of a single-byte code page (-1 where a byte has no character),
// or null for any other code page.
const int16_t* nlCodePageTable(int32_t codePage);

// Each byte through the code page's table into out (count units, then a
// zero). 0, -1 for an unknown code page, -2 at the first byte without a
// character; *converted receives the bytes converted.
int32_t nlSingleByteToWide(int32_t codePage, const uint8_t* bytes, size_t count, char16_t* out, size_t* converted);
// The reverse: count characters (stopping at a zero) into bytes, then a
// zero byte. 0, -1, or -2 at the first character the page cannot hold.
int32_t nlWideToSingleByte(int32_t codePage, const char16_t* text, size_t count, uint8_t* out, size_t* converted);

// Converts a zero-terminated text from one code page to another into out
// (outSize bytes, always terminated). 0, or -1 when a code page is not
// supported or the text does not convert.
int32_t nlConvertText(int32_t fromCodePage, int32_t toCodePage, const char* text, char* out, size_t outSize);

// In place, from the type's source code page to the ANSI code page (the
// test flags OEMNLSREPOS and ANSINLSREPOS may name others), never longer
// than the text was. 0 or -1.
int32_t nlConvertCodePage(char* text, int32_t type);

// Between the ANSI code page and UTF-8, through a buffer of 2,048 wide
// characters; between the ANSI and the OEM code page.
int32_t nlAnsiToUtf8(const char* text, char* out, size_t outSize);
int32_t nlUtf8ToAnsi(const char* text, char* out, size_t outSize);
int32_t nlAnsiToOem(const char* text, char* out, size_t outSize);
int32_t nlAnsiToOemInPlace(char* text);
int32_t nlOemToAnsi(const char* text, char* out, size_t outSize);

// Sets the process's character locale for a code page: 0, or -1.
int32_t nlSetCodePageLocale(int32_t codePage);

// With type 22, every byte except 24 and 25 through the table of the
// direction; other types leave the buffer unchanged.
void nlToEbcdic(int32_t type, uint8_t* buffer, size_t length);
void nlFromEbcdic(int32_t type, uint8_t* buffer, size_t length);
const uint8_t* nlEbcdicToAsciiTable();

#endif
