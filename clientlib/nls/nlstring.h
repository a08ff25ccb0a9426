#ifndef KORVANE_CLIENTLIB_NLS_NLSTRING_H
#define KORVANE_CLIENTLIB_NLS_NLSTRING_H

#include <cstddef>
#include <cstdint>

// Copy, length, concatenation, duplication, comparison, search, tokens and
// case conversion of narrow (multi-byte, process locale) and wide (16-bit)
// texts. A name with a trailing W takes a wide second operand into a narrow
// first; a trailing A takes a narrow second operand into a wide first.
// Conversions across widths go through buffers of NL_MBCONV_CHARS (6,767)
// characters and are cut there. Searches in narrow texts compare whole
// characters, never the bytes inside one. Stateless except nlStrtok's saved
// position (process-wide, guarded by its own lock).

constexpr size_t NL_REPLACE_LIMIT = 6255;
constexpr int32_t NL_RC_NOT_CONVERTIBLE = 207;

char* nlStrcpy(char* dest, const char* src);
char16_t* nlWcscpy(char16_t* dest, const char16_t* src);
char* nlStrcpyW(char* dest, const char16_t* src);      // dest holds 6,768 bytes
char16_t* nlWcscpyA(char16_t* dest, const char* src);  // dest holds 6,768 units
char* nlStrncpy(char* dest, const char* src, size_t n);
char16_t* nlWcsncpy(char16_t* dest, const char16_t* src, size_t n);
char* nlStrncpyW(char* dest, const char16_t* src, size_t n);
char16_t* nlWcsncpyA(char16_t* dest, const char* src, size_t n);
size_t nlStrlen(const char* text);
size_t nlWcslen(const char16_t* text);
size_t nlStrlenRaw(const char* text);
size_t nlWcslenRaw(const char16_t* text);
size_t nlWcsBytes(const char16_t* text);
void* nlMemmove(void* dest, const void* src, size_t bytes);
char16_t* nlWmemmove(char16_t* dest, const char16_t* src, size_t units);
void* nlWmemmove(void* dest, const void* src, size_t units);
char* nlStrcat(char* dest, const char* src);
char16_t* nlWcscat(char16_t* dest, const char16_t* src);
char* nlStrcatW(char* dest, const char16_t* src);
char16_t* nlWcscatA(char16_t* dest, const char* src);
char* nlStrncat(char* dest, const char* src, size_t n);
char* nlStrncatW(char* dest, const char16_t* src, size_t n);
char16_t* nlWcsncat(char16_t* dest, const char16_t* src, size_t n);
char16_t* nlWcsncatA(char16_t* dest, const char* src, size_t n);
char* nlStrdup(const char* text);
char16_t* nlWcsdup(const char16_t* text);
char* nlStrdupCtx(void* context, const char* text);
char16_t* nlWcsdupCtx(void* context, const char16_t* text);
char* nlStrdupW(const char16_t* text);
char16_t* nlWcsdupA(const char* text);
char* nlStrAppendNew(char* first, const char* second);
char16_t* nlWcsAppendNew(char16_t* first, const char16_t* second);
char* nlStrAppendNewW(char* first, const char16_t* second);
char16_t* nlWcsAppendNewA(char16_t* first, const char* second);
char* nlReplaceChar(char* text, char from, char to);
char16_t* nlReplaceCharW(char16_t* text, char16_t from, char16_t to);

int32_t nlStrcmp(const char* a, const char* b);
int32_t nlWcscmp(const char16_t* a, const char16_t* b);
int32_t nlStrcmpW(const char* a, const char16_t* b);
int32_t nlWcscmpA(const char16_t* a, const char* b);
int32_t nlStrcoll(const char* a, const char* b);
int32_t nlWcscoll(const char16_t* a, const char16_t* b);
int32_t nlStricmp(const char* a, const char* b);
int32_t nlStricmpW(const char* a, const char16_t* b);
int32_t nlWcsicmp(const char16_t* a, const char16_t* b);
int32_t nlWcsicmpA(const char16_t* a, const char* b);
int32_t nlStrncmp(const char* a, const char* b, size_t n);
int32_t nlWcsncmp(const char16_t* a, const char16_t* b, size_t n);
int32_t nlWcsncmpA(const char16_t* a, const char* b, size_t n);
int32_t nlStrnicmp(const char* a, const char* b, size_t n);
int32_t nlWcsnicmp(const char16_t* a, const char16_t* b, size_t n);
int32_t nlWcsnicmpA(const char16_t* a, const char* b, size_t n);
int32_t nlIsPrefix(const char* first, const char* second, size_t count);
int32_t nlIsPrefixW(const char16_t* first, const char16_t* second, size_t count);
// Index of name in a table ended by an empty entry; -1 when absent.
int32_t nlFindName(const char* name, const char* const* table);
int32_t nlFindNameRaw(const char* name, const char* const* table);

char* nlStrchr(const char* text, int32_t c);
char* nlStrrchr(const char* text, int32_t c);
char* nlStrrchrRc(const char* text, int32_t c, int32_t* rc);
char* nlStrpbrk(const char* text, const char* set);
char16_t* nlWcschr(const char16_t* text, char16_t c);
char16_t* nlWcsrchr(const char16_t* text, char16_t c);
char16_t* nlWcsrchrRc(const char16_t* text, char16_t c, int32_t* rc);
char16_t* nlWcspbrk(const char16_t* text, const char16_t* set);
char16_t* nlWcspbrkRaw(const char16_t* text, const char16_t* set);
char* nlStrstr(const char* text, const char* part);
char16_t* nlWcsstr(const char16_t* text, const char16_t* part);
char* nlStristr(const char* text, const char* part);
char16_t* nlWcsistr(const char16_t* text, const char16_t* part);
char* nlStrichr(const char* text, int32_t c);
char16_t* nlWcsichr(const char16_t* text, char16_t c);
size_t nlStrspn(const char* text, const char* set);
size_t nlStrcspn(const char* text, const char* set);
size_t nlWcsspn(const char16_t* text, const char16_t* set);
size_t nlWcscspn(const char16_t* text, const char16_t* set);
char* nlStrtok(char* text, const char* delimiters);
char16_t* nlWcstok(char16_t* text, const char16_t* delimiters, char16_t** saved);

char* nlAsciiLower(char* text);
char16_t* nlAsciiLowerW(char16_t* text);
char* nlAsciiUpper(char* text);
char16_t* nlAsciiUpperW(char16_t* text);
char* nlStrlwr(char* text);
char* nlStrupr(char* text);
char16_t* nlWcslwr(char16_t* text);
char16_t* nlWcsupr(char16_t* text);
char* nlStrnupr(char* text, size_t n);
char16_t* nlWcsnupr(char16_t* text, size_t n);

#endif
