/*
 * Classifies, measures, converts and steps over single characters, in a narrow form that follows
 * the process locale and a wide form that handles one 16-bit unit at a time. Narrow multi-byte
 * work starts from a fresh conversion state in each call, so nothing carries over between calls.
 * Walking functions treat an undecodable byte as a character of length 1, while the measuring and
 * converting ones report it as a failure.
 */
#include "clientlib/nls/nlchar.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "clientlib/nls/nlmbconv.h"

namespace {
// The C classification functions accept only unsigned char values and EOF. A plain char above 0x7F
// may arrive negative, so -28 becomes 228 here; EOF (-1) becomes 255 and is treated as a byte.
int32_t byteOf(int32_t c)
{
    return static_cast<unsigned char>(c);
}

// Length of the character at text (1 for an invalid byte), 0 at the end.
size_t characterLength(const char* text)
{
    if (text == nullptr || *text == 0)
        return 0;
    std::mbstate_t state{};
    size_t n = std::mbrlen(text, MB_CUR_MAX, &state);
    // Invalid and incomplete sequences count as one byte, so a loop that advances by this length
    // makes progress until it reaches the terminator.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0)
        return 1;
    return n;
}

// Maps wide units instead of bytes, because a multi-byte character has no case byte by byte.
// Characters without case pass: "a1" counts as lower, "12" as both lower and upper, "aB" as
// neither.
template <typename Map>
int32_t unchangedByMapping(const char* text, Map map)
{
    if (text == nullptr)
        return 1;
    std::u16string wide;
    nlMbToWide(text, wide);
    for (char16_t c : wide)
        if (map(c) != c)
            return 0;
    return 1;
}

template <typename Map>
int32_t unchangedByMappingW(const char16_t* text, Map map)
{
    if (text == nullptr)
        return 1;
    for (; *text != 0; ++text)
        if (map(*text) != *text)
            return 0;
    return 1;
}

char16_t lowerUnit(char16_t c)
{
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

char16_t upperUnit(char16_t c)
{
    return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}
}  // namespace

// The C functions promise only some non-zero value for a match; this group reduces it to exactly
// 1.
int32_t nlIsalnum(int32_t c)
{
    return std::isalnum(byteOf(c)) ? 1 : 0;
}

int32_t nlIsalpha(int32_t c)
{
    return std::isalpha(byteOf(c)) ? 1 : 0;
}

int32_t nlIslower(int32_t c)
{
    return std::islower(byteOf(c)) ? 1 : 0;
}

int32_t nlIsupper(int32_t c)
{
    return std::isupper(byteOf(c)) ? 1 : 0;
}

int32_t nlIscntrl(int32_t c)
{
    return std::iscntrl(byteOf(c)) ? 1 : 0;
}

int32_t nlIsdigit(int32_t c)
{
    return std::isdigit(byteOf(c)) ? 1 : 0;
}

int32_t nlIsgraph(int32_t c)
{
    return std::isgraph(byteOf(c)) ? 1 : 0;
}

int32_t nlIsprint(int32_t c)
{
    return std::isprint(byteOf(c)) ? 1 : 0;
}

int32_t nlIsspace(int32_t c)
{
    return std::isspace(byteOf(c)) ? 1 : 0;
}

int32_t nlIswalnum(char16_t c)
{
    return std::iswalnum(static_cast<wint_t>(c)) ? 1 : 0;
}

int32_t nlIswalpha(char16_t c)
{
    return std::iswalpha(static_cast<wint_t>(c)) ? 1 : 0;
}

int32_t nlIswcntrl(char16_t c)
{
    return std::iswcntrl(static_cast<wint_t>(c)) ? 1 : 0;
}

int32_t nlIswdigit(char16_t c)
{
    return std::iswdigit(static_cast<wint_t>(c)) ? 1 : 0;
}

int32_t nlIswgraph(char16_t c)
{
    return std::iswgraph(static_cast<wint_t>(c)) ? 1 : 0;
}

int32_t nlIswlower(char16_t c)
{
    return std::iswlower(static_cast<wint_t>(c)) ? 1 : 0;
}

int32_t nlIswprint(char16_t c)
{
    return std::iswprint(static_cast<wint_t>(c)) ? 1 : 0;
}

int32_t nlIswspace(char16_t c)
{
    return std::iswspace(static_cast<wint_t>(c)) ? 1 : 0;
}

int32_t nlIswupper(char16_t c)
{
    return std::iswupper(static_cast<wint_t>(c)) ? 1 : 0;
}

int32_t nlIsSingleByte(const char* text)
{
    if (text == nullptr)
        return 0;
    std::mbstate_t state{};
    for (const char* p = text; *p != 0;) {
        size_t n = std::mbrlen(p, MB_CUR_MAX, &state);
        // Also catches the error results of mbrlen, which are huge size_t values, so an invalid
        // byte answers 0. An empty text never enters the loop and answers 1.
        if (n != 1)
            return 0;
        ++p;
    }
    return 1;
}

int32_t nlIsSingleByteW(const char16_t* text)
{
    (void)text;
    return 0;
}

int32_t nlIsAllLower(const char* text)
{
    return unchangedByMapping(text, lowerUnit);
}

int32_t nlIsAllUpper(const char* text)
{
    return unchangedByMapping(text, upperUnit);
}

int32_t nlIsAllLowerW(const char16_t* text)
{
    return unchangedByMappingW(text, lowerUnit);
}

int32_t nlIsAllUpperW(const char16_t* text)
{
    return unchangedByMappingW(text, upperUnit);
}

// After the last character this returns a pointer to the terminator, not null; null comes one call
// later. For "ab" the steps are "b", then "", then null.
const char* nlNextChar(const char* text)
{
    size_t n = characterLength(text);
    return n == 0 ? nullptr : text + n;
}

const char16_t* nlNextCharW(const char16_t* text)
{
    return text == nullptr || *text == 0 ? nullptr : text + 1;
}

// With a null dest this only measures. An empty or null ch writes nothing and returns 0.
int32_t nlSetChar(char* dest, const char* ch)
{
    size_t n = characterLength(ch);
    if (dest != nullptr && n > 0)
        std::memcpy(dest, ch, n);
    return static_cast<int32_t>(n);
}

// Unlike the narrow twin, this copies a zero unit too and returns 1 for it.
int32_t nlSetCharW(char16_t* dest, const char16_t* ch)
{
    if (dest == nullptr || ch == nullptr)
        return 0;
    *dest = *ch;
    return 1;
}

int32_t nlWctomb(char* out, char16_t c)
{
    if (out == nullptr)
        return -1;
    std::mbstate_t state{};
    size_t n = std::wcrtomb(out, static_cast<wchar_t>(c), &state);
    if (n == static_cast<size_t>(-1)) {
        out[0] = 0;
        return -1;
    }
    // wcrtomb adds no terminator, hence the extra byte that out needs. For c = 0 it stores the
    // zero byte itself and the result is 1.
    out[n] = 0;
    return static_cast<int32_t>(n);
}

// Succeeds only for characters that are complete in one byte: a lead byte is followed by the
// terminator here, cannot be decoded, and gives 0.
int32_t nlMbtowc(char16_t* out, char byte)
{
    char text[2] = {byte, 0};
    return nlMbtowcStr(out, text);
}

int32_t nlMbtowcStr(char16_t* out, const char* text)
{
    if (out != nullptr)
        *out = 0;
    if (text == nullptr || *text == 0)
        return 0;
    std::mbstate_t state{};
    wchar_t wide = 0;
    size_t n = std::mbrtowc(&wide, text, MB_CUR_MAX, &state);
    // A character above 0xFFFF does not fit one unit and is refused rather than cut. In a UTF-8
    // locale U+1F600 therefore gives 0, with *out still at the zero stored on entry.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0 || wide > 0xFFFF)
        return 0;
    if (out != nullptr)
        *out = static_cast<char16_t>(wide);
    return static_cast<int32_t>(n);
}

int32_t nlCharLen(const char* text)
{
    return nlMblen(text, MB_CUR_MAX);
}

// Looks at no more than count bytes and returns -1 for an invalid or unfinished character, so a
// two-byte character with count 1 gives -1. characterLength would answer 1 there.
int32_t nlMblen(const char* text, size_t count)
{
    if (text == nullptr || *text == 0)
        return 0;
    std::mbstate_t state{};
    size_t n = std::mbrlen(text, count, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
        return -1;
    return static_cast<int32_t>(n);
}

int32_t nlCharLenW(const char16_t* text)
{
    (void)text;
    return 1;
}

int32_t nlCountChars(const char* text)
{
    int32_t count = 0;
    for (const char* p = text; p != nullptr && *p != 0; p += characterLength(p))
        ++count;
    return count;
}

int32_t nlCharLowerA(int32_t c)
{
    return std::tolower(byteOf(c));
}

int32_t nlCharUpperA(int32_t c)
{
    return std::toupper(byteOf(c));
}

// Returns the mapped byte sign-extended, as a signed char would hold it: where nlCharLowerA gives
// 228, this gives -28. Compare the result with signed values, not with 0 to 255.
int32_t nlTolower(int32_t c)
{
    return static_cast<signed char>(nlCharLowerA(c));
}

int32_t nlToupper(int32_t c)
{
    return static_cast<signed char>(nlCharUpperA(c));
}

uint16_t nlTowlower(char16_t c)
{
    return lowerUnit(c);
}

uint16_t nlTowupper(char16_t c)
{
    return upperUnit(c);
}
