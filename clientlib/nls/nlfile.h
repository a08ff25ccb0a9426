#ifndef KORVANE_CLIENTLIB_NLS_NLFILE_H
#define KORVANE_CLIENTLIB_NLS_NLFILE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// File copies, code-page aware writes, width-crossing conversions with byte
// counts, and the formatted-output wrappers of the storage-client library.
// Formats follow the library's printf engine (clientlib/nls/nlprintf.h).
// Every output buffer comes with its size. Stateless; any thread.

enum {
    NL_RC_READ_FAILED = 152,
    NL_RC_SHORT_WRITE = 165,
    NL_RC_CANNOT_OPEN = 942,
};

int32_t nlCopyFileBinary(const char* from, const char* to, size_t blockSize);
int32_t nlCopyFileBinaryW(const char16_t* from, const char16_t* to, size_t blockSize);
int32_t nlCopyFileText(const char* from, const char* to);
int32_t nlCopyFileTextW(const char16_t* from, const char16_t* to);
int32_t nlFputs(const char* text, std::FILE* file);

// Wide units produced, in bytes; -1 (and *count 0) for an invalid source.
int32_t nlMbsToWcsBytes(const char* text, char16_t* out, size_t outUnits, int32_t* count);
// Bytes produced, -1 when a character has no multi-byte form.
int32_t nlWcsToMbs(char* out, size_t outSize, const char16_t* text);
int32_t nlWcsToMbs(char* out, size_t outSize, const char16_t* text, size_t count);
// Copy into a buffer of byteSize bytes, of n units, or of limit units; each
// terminates the copy.
char16_t* nlWcsCopyBytes(char16_t* out, const char16_t* text, size_t byteSize);
char16_t* nlWcsCopyN(char16_t* out, const char16_t* text, size_t n);
char16_t* nlWcsCopyLimit(char16_t* out, const char16_t* text, size_t limit);
// 1 when the text converts to the process code page in at most 6,256 bytes.
int32_t nlIsConvertible(const char16_t* text);

const char* nlSetlocale(int32_t category, const char* locale);
const char16_t* nlWsetlocale(int32_t category, const char16_t* locale);
int32_t nlFputws(const char16_t* text, std::FILE* file);
char* nlFgets(char* out, int32_t size, std::FILE* file);
char16_t* nlFgetws(char16_t* out, int32_t size, std::FILE* file);
std::FILE* nlFopen(const char* path, const char* mode);
std::FILE* nlWfopenA(const char16_t* path, const char* mode);
int32_t nlRemove(const char* path);
int32_t nlRemoveW(const char16_t* path);
int32_t nlRename(const char* from, const char* to);
int32_t nlRenameW(const char16_t* from, const char16_t* to);

int32_t nlFprintf(std::FILE* file, const char* format, ...);
int32_t nlPrintf(const char* format, ...);
int32_t nlSprintf(char* out, size_t outSize, const char* format, ...);
int32_t nlVsprintf(char* out, size_t outSize, const char* format, va_list arguments);
int32_t nlSwprintf(char16_t* out, size_t outUnits, const char16_t* format, ...);
int32_t nlVswprintf(char16_t* out, size_t outUnits, const char16_t* format, va_list arguments);
int32_t nlPrintfOem(const char* text);

// A copy of a wide format (the caller frees it) with "h" before the letter
// of every "c" or "s" conversion whose bit is set in mask (bit 0 for the
// first conversion, "%%" counted), so that narrow arguments may be passed.
// At most 20 conversions are marked.
char16_t* nlWideFormat(uint32_t mask, const char16_t* format);

#endif
