/*
 * Cuts texts into blank-delimited tokens, reads configuration lines, and interprets yes/no words
 * and entry lists. The narrow and wide readers are thin wrappers over shared templates, so both
 * widths follow the same rules. A caller passes the same cursor to call after call, and each
 * success leaves it where the next call starts. Nothing is kept between calls except what the
 * caller holds: the cursor, the line counter and the list count.
 */
#include "clientlib/ut/utparse.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {
// The token readers work on either width; blanks are the blank character.
template <typename C>
bool isBlank(C c)
{
    return c == ' ' || c == '\t';
}

template <typename C>
size_t length(const C* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// A null out or zero size skips a token. At the end of the text, out stays untouched and the
// cursor rests on the terminator, so further calls also return -1.
template <typename C>
int32_t nextToken(const C** cursor, C* out, size_t size)
{
    if (cursor == nullptr || *cursor == nullptr)
        return -1;
    const C* p = *cursor;
    while (isBlank(*p))
        ++p;
    if (*p == 0) {
        *cursor = p;
        return -1;
    }
    const C* pStart = p;
    while (*p != 0 && !isBlank(*p))
        ++p;
    size_t n = static_cast<size_t>(p - pStart);
    if (out != nullptr && size > 0) {
        // Only the copy is cut; the cursor still passes the whole token. With size 4, "abcdef gh"
        // yields "abc" and the next call yields "gh".
        if (n >= size)
            n = size - 1;
        std::memcpy(out, pStart, n * sizeof(C));
        out[n] = 0;
    }
    *cursor = p;
    return 0;
}

// The cursor moves only on success, so a caller that retries after an error meets the same token.
// The end of the text is no error here: it gives 0 and an empty token, as does a pair of quotes
// with nothing between.
template <typename C>
int32_t nextQuotedToken(const C** cursor, C* out, size_t size, size_t maxUnits)
{
    if (cursor == nullptr || *cursor == nullptr)
        return UT_RC_BAD_QUOTES;
    const C* p = *cursor;
    while (isBlank(*p))
        ++p;
    std::basic_string<C> token;
    const C* pAfter;  // where the token ends (its closing quote or the blank)
    if (*p == '"' || *p == '\'') {
        C quote = *p;
        const C* q = p + 1;
        // Counts double quotes, the opening one included. In "a ""b"" c" the quote before the
        // blank after b is the fifth, so the token goes on; the sixth closes it. The doubled
        // quotes stay in the token.
        int doubles = quote == '"' ? 1 : 0;
        for (;; ++q) {
            if (*q == 0)
                return UT_RC_BAD_QUOTES;
            if (*q != quote)
                continue;
            if (quote == '"') {
                ++doubles;
                // Inside doubled double quotes a quote does not close.
                if ((doubles % 2) == 0 && (q[1] == 0 || isBlank(q[1])))
                    break;
                continue;
            }
            if (q[1] == 0 || isBlank(q[1]))
                break;
            return UT_RC_BAD_QUOTES;
        }
        token.assign(p + 1, q);
        pAfter = q;
    } else {
        const C* q = p;
        while (*q != 0 && !isBlank(*q)) {
            // A quoted value after an equals sign may hold blanks: name="a b" is one token, and
            // its quotes are kept.
            if ((*q == '"' || *q == '\'') && q > p && q[-1] == '=') {
                if (q[1] == 0)
                    return UT_RC_BAD_QUOTES;
                C quote = *q;
                const C* r = q + 1;
                while (*r != 0 && !(*r == quote && (r[1] == 0 || isBlank(r[1]))))
                    ++r;
                if (*r == 0)
                    return UT_RC_BAD_QUOTES;
                q = r + 1;
                continue;
            }
            ++q;
        }
        token.assign(p, q);
        pAfter = q;
    }
    // Tested before the copy, so an overlong token leaves out unchanged.
    if (token.size() > maxUnits)
        return UT_RC_TOKEN_TOO_LONG;
    if (out != nullptr && size > 0) {
        size_t n = token.size() < size ? token.size() : size - 1;
        std::memcpy(out, token.data(), n * sizeof(C));
        out[n] = 0;
    }
    // Past the token and one following character (the quote or the blank).
    *cursor = *pAfter == 0 ? pAfter : pAfter + 1;
    return 0;
}
}  // namespace

int32_t utNextToken(const char** cursor, char* out, size_t size)
{
    return nextToken(cursor, out, size);
}

int32_t utNextTokenW(const char16_t** cursor, char16_t* out, size_t size)
{
    return nextToken(cursor, out, size);
}

int32_t utNextQuotedToken(const char** cursor, char* out, size_t size)
{
    return nextQuotedToken(cursor, out, size, UT_TOKEN_MAX);
}

int32_t utNextQuotedTokenW(const char16_t** cursor, char16_t* out, size_t size)
{
    return nextQuotedToken(cursor, out, size, UT_TOKEN_MAX_WIDE);
}

// Returned lines keep their leading blanks, though a "*" after blanks still marks a comment. The
// counter is only incremented, so the caller sets its start value.
char* utReadConfigLine(char* buffer, int32_t size, std::FILE* file, int32_t* lineCounter)
{
    if (buffer == nullptr || size <= 0 || file == nullptr)
        return nullptr;
    while (std::fgets(buffer, size, file) != nullptr) {
        if (lineCounter != nullptr)
            ++*lineCounter;
        size_t n = std::strlen(buffer);
        // The home platform reads text files with CR LF turned into LF;
        // here the CR of such a line end goes too.
        if (n > 0 && buffer[n - 1] == '\n')
            buffer[--n] = 0;
        if (n > 0 && buffer[n - 1] == '\r')
            buffer[--n] = 0;
        const char* p = buffer;
        while (isBlank(*p))
            ++p;
        if (*p != 0 && *p != '*')
            return buffer;
    }
    return nullptr;
}

int32_t utParseYesNo(const char* word, int32_t yesValue, int32_t noValue)
{
    static const char* const kYes =
        " YES YE Y YUP TRUE T ON YOUBETCHA OUI SI JA 1 COOL AFFIRMATIVE 10-4 WAY EXCELLENT BODACIOUS SURE ";
    static const char* const kNo = " NO N NOPE FALSE F OFF OF NOWAYMAN NON NEIN 0 UNCOOL NEGATIVE BOGUS ";
    if (word == nullptr || std::strlen(word) > 29)
        return UT_NOT_YES_NO;
    // The blanks around the word make the search match whole list words: "es" becomes " ES ",
    // which is not found in " YES ".
    std::string key = " ";
    for (const char* p = word; *p != 0; ++p)
        key += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    key += ' ';
    if (key == "  ")
        return UT_NOT_YES_NO;
    if (std::strstr(kYes, key.c_str()) != nullptr)
        return yesValue;
    if (std::strstr(kNo, key.c_str()) != nullptr)
        return noValue;
    return UT_NOT_YES_NO;
}

int32_t utCompactList(char (*list)[UT_LIST_ENTRY], int32_t* count)
{
    if (list == nullptr || count == nullptr)
        return 0;
    // Stops at the first entry with text, so later empty ones remain. Entries move whole, carrying
    // their second text along. A count of 3 with two empty entries before "ab" becomes 1, and the
    // result is 2.
    while (*count > 0 && list[0][0] == 0) {
        for (int32_t i = 1; i < *count; ++i)
            std::memcpy(list[i - 1], list[i], UT_LIST_ENTRY);
        --*count;
    }
    if (*count <= 0)
        return 0;
    return static_cast<int32_t>(::strnlen(list[0], UT_LIST_ENTRY));
}
