#ifndef KORVANE_CLIENTLIB_NLS_NLCHAR_H
#define KORVANE_CLIENTLIB_NLS_NLCHAR_H

#include <cstddef>
#include <cstdint>

// Character classification and single characters of the storage-client
// library. Narrow texts are multi-byte texts of the process locale; wide
// characters are 16-bit units. Stateless apart from the process locale.

int32_t nlIsalnum(int32_t c);
int32_t nlIsalpha(int32_t c);
int32_t nlIslower(int32_t c);
int32_t nlIsupper(int32_t c);
int32_t nlIscntrl(int32_t c);
int32_t nlIsdigit(int32_t c);
int32_t nlIsgraph(int32_t c);
int32_t nlIsprint(int32_t c);
int32_t nlIsspace(int32_t c);
int32_t nlIswalnum(char16_t c);
int32_t nlIswalpha(char16_t c);
int32_t nlIswcntrl(char16_t c);
int32_t nlIswdigit(char16_t c);
int32_t nlIswgraph(char16_t c);
int32_t nlIswlower(char16_t c);
int32_t nlIswprint(char16_t c);
int32_t nlIswspace(char16_t c);
int32_t nlIswupper(char16_t c);

// 1 when every character of the text is one byte long (null: 0); the wide
// twin always answers 0.
int32_t nlIsSingleByte(const char* text);
int32_t nlIsSingleByteW(const char16_t* text);
// 1 when case mapping leaves every character unchanged; null answers 1.
int32_t nlIsAllLower(const char* text);
int32_t nlIsAllUpper(const char* text);
int32_t nlIsAllLowerW(const char16_t* text);
int32_t nlIsAllUpperW(const char16_t* text);
// The next character (an invalid byte counts as one); null for a null or
// empty text.
const char* nlNextChar(const char* text);
const char16_t* nlNextCharW(const char16_t* text);
// Stores the first character of ch at dest (no terminator); returns its
// length in bytes (units).
int32_t nlSetChar(char* dest, const char* ch);
int32_t nlSetCharW(char16_t* dest, const char16_t* ch);
// out needs room for the locale's longest character and a terminator. On
// failure out is empty and the result -1.
int32_t nlWctomb(char* out, char16_t c);
// On failure *out is 0 and the result 0.
int32_t nlMbtowc(char16_t* out, char byte);
int32_t nlMbtowcStr(char16_t* out, const char* text);
int32_t nlCharLen(const char* text);
int32_t nlMblen(const char* text, size_t count);
int32_t nlCharLenW(const char16_t* text);
int32_t nlCountChars(const char* text);
int32_t nlCharLowerA(int32_t c);
int32_t nlCharUpperA(int32_t c);
int32_t nlTolower(int32_t c);
int32_t nlToupper(int32_t c);
uint16_t nlTowlower(char16_t c);
uint16_t nlTowupper(char16_t c);

#endif
