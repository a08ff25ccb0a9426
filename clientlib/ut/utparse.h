#ifndef KORVANE_CLIENTLIB_UT_UTPARSE_H
#define KORVANE_CLIENTLIB_UT_UTPARSE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Token readers, configuration lines, yes/no words and list compaction of
// the storage-client library. A cursor is a position in a text that the
// readers advance. Stateless; any thread.

enum {
    UT_RC_BAD_QUOTES = 177,
    UT_RC_TOKEN_TOO_LONG = 937,
};
constexpr size_t UT_TOKEN_MAX = 6255;       // bytes of a narrow token
constexpr size_t UT_TOKEN_MAX_WIDE = 6255;  // units of a wide token (12,511 bytes with the terminator)
constexpr int32_t UT_NOT_YES_NO = -9999;
constexpr size_t UT_LIST_ENTRY = 55;  // a text and, from its 51st character, a second short text

// The next blank-delimited token into out (size units, cut to fit);
// 0, or -1 when the text has no more tokens.
int32_t utNextToken(const char** cursor, char* out, size_t size);
int32_t utNextTokenW(const char16_t** cursor, char16_t* out, size_t size);
// The next token with quotes (out holds UT_TOKEN_MAX + 1 units); 0, 177 or 937.
int32_t utNextQuotedToken(const char** cursor, char* out, size_t size);
int32_t utNextQuotedTokenW(const char16_t** cursor, char16_t* out, size_t size);
// The next line that is neither empty nor a comment ("*" first), without its
// line end; null at the end of the file. *lineCounter counts every line read.
char* utReadConfigLine(char* buffer, int32_t size, std::FILE* file, int32_t* lineCounter);
int32_t utParseYesNo(const char* word, int32_t yesValue, int32_t noValue);
// Drops empty leading entries of a list of UT_LIST_ENTRY-character entries;
// returns the length of the first entry's text, 0 when none is left.
int32_t utCompactList(char (*list)[UT_LIST_ENTRY], int32_t* count);

#endif
