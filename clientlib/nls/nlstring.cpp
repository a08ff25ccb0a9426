/*
 * Copies, compares, searches, tokenises and changes the case of narrow multi-byte texts and 16-bit
 * wide texts, converting one operand where the two kinds meet. Narrow searches first split the
 * text into characters through the C library's locale-dependent conversion, so a match falls on
 * the start of a character and never inside one. Wide searches work unit by unit. Newly allocated
 * results come from malloc or calloc, and the caller frees them. The state shared between calls is
 * the current locale and the position of nlStrtok, which a mutex guards.
 */
#include "clientlib/nls/nlstring.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "clientlib/nls/nlmbconv.h"

namespace {
// One character of a narrow text: its wide value and its bytes.
struct Char {
    char32_t value;
    // Offset and length count bytes, so text + offset + length is where the next character starts.
    size_t offset;
    size_t length;
};

// Splits a narrow text into characters; false when it is not a valid
// multi-byte text.
bool characters(const char* text, std::vector<Char>& out)
{
    // In a UTF-8 locale the bytes C3 A9 31 give two entries: offset 0 with length 2, then offset 2
    // with length 1. A null text counts as empty and valid. On false, out still holds the
    // characters before the bad one, so callers must not use it.
    out.clear();
    if (text == nullptr)
        return true;
    std::mbstate_t state{};
    size_t total = std::strlen(text);
    for (size_t offset = 0; offset < total;) {
        wchar_t wide = 0;
        size_t n = std::mbrtowc(&wide, text + offset, total - offset, &state);
        // -1 is an invalid sequence and -2 one that the end of the text cuts short; with n == 0
        // the offset would not advance and the loop would not end.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0)
            return false;
        out.push_back(Char{static_cast<char32_t>(wide), offset, n});
        offset += n;
    }
    return true;
}

// The wide value of a single character code given as a byte.
bool characterOf(int32_t c, char32_t* pValue)
{
    // Only the low byte of c counts, as in strchr.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
        *pValue = byte;
        return true;
    }
    // A byte from 0x80 up has a value only when it is a whole character by itself in the current
    // locale. In UTF-8 it never is, so a search for such a byte returns null.
    char text[2] = {static_cast<char>(byte), 0};
    std::mbstate_t state{};
    wchar_t wide = 0;
    size_t n = std::mbrtowc(&wide, text, 1, &state);
    if (n != 1)
        return false;
    *pValue = static_cast<char32_t>(wide);
    return true;
}

// Narrow to wide through the conversion buffer; an invalid source becomes the
// start of the conversion-error text (as many characters as the source had
// bytes, at most all of it).
std::u16string toWide(const char* text)
{
    std::u16string wide;
    if (nlMbToWide(text, wide) != 0) {
        size_t n = std::strlen(text);
        if (n > NL_INVALID_SOURCE_LENGTH)
            n = NL_INVALID_SOURCE_LENGTH;
        return std::u16string(nlInvalidSourceText, n);
    }
    // Callers such as nlWcscpyA do not know the size of their destination; this cut bounds what a
    // valid source makes them write.
    if (wide.size() > NL_MBCONV_CHARS)
        wide.resize(nlU16PrefixLength(wide.c_str(), NL_MBCONV_CHARS));
    return wide;
}

// Wide to narrow; false when a character has no multi-byte form. The result
// is cut at limit bytes, never inside a character.
bool toNarrow(const char16_t* text, std::string& out, size_t limit = NL_MBCONV_CHARS)
{
    out.clear();
    if (text == nullptr)
        return true;
    std::mbstate_t state{};
    for (const char16_t* p = text; *p != 0;) {
        char32_t code = nlNextCodePoint(p);
        char bytes[MB_LEN_MAX];
        size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(code), &state);
        // out keeps what was converted before the failing character. nlStrcpyW copies that part,
        // while nlStrcatW sees the false and appends nothing.
        if (n == static_cast<size_t>(-1))
            return false;
        // With limit 3 and two characters of two bytes each, the second would make 4 bytes, so the
        // result is the first one alone. A limit of static_cast<size_t>(-1) means no cut.
        if (out.size() + n > limit)
            break;
        out.append(bytes, n);
    }
    return true;
}

// Maps one 16-bit unit. A character held as a surrogate pair is seen as two separate halves, not
// as one letter.
char16_t upperUnit(char16_t c)
{
    return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}

char16_t lowerUnit(char16_t c)
{
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

// Widens byte by byte, for comparisons of texts that do not convert.
std::u16string widenBytes(const char* text)
{
    std::u16string wide;
    // The step through unsigned char prevents sign extension: byte 0xE9 becomes unit 0x00E9, where
    // a signed char would give 0xFFE9.
    for (const char* p = text; *p != 0; ++p)
        wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return wide;
}

// Falls back on the raw bytes and not on the error text of toWide, with which two different
// invalid texts of the same length would compare equal.
std::u16string wideForCompare(const char* text)
{
    std::u16string wide;
    if (nlMbToWide(text, wide) != 0)
        return widenBytes(text);
    return wide;
}

// Case-insensitive comparison of at most n units: the difference of the
// first differing upper-cased units, -1 or 1 when one is a prefix of the
// other; null sorts first.
int32_t compareIgnoringCase(const char16_t* a, const char16_t* b, size_t n)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == 0 || b[i] == 0) {
            if (a[i] == b[i])
                return 0;
            return a[i] == 0 ? -1 : 1;
        }
        // int32_t holds the difference of two 16-bit units with its sign, without overflow.
        int32_t x = upperUnit(a[i]);
        int32_t y = upperUnit(b[i]);
        if (x != y)
            return x - y;
    }
    return 0;
}

// Compares as unsigned, so byte 0xE9 sorts after 'z' even where char is signed. Null counts as
// empty, and a shorter text sorts first because its terminator is the lowest value. The result is
// -1, 0 or 1, not a difference as in compareIgnoringCase.
template <typename C>
int32_t compareUnsigned(const C* a, const C* b, size_t n)
{
    static const C empty[1] = {0};
    if (a == nullptr)
        a = empty;
    if (b == nullptr)
        b = empty;
    for (size_t i = 0; i < n; ++i) {
        using U = std::make_unsigned_t<C>;
        U x = static_cast<U>(a[i]);
        U y = static_cast<U>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
    return 0;
}

// Length in units without the terminator; null gives 0, on which nlWcscat and nlWcslen rely.
template <typename C>
size_t unitLength(const C* text)
{
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0)
            ++n;
    return n;
}

// Follows strncpy: exactly n units are written, and there is no terminator when the source has n
// units or more. "abc" with n = 2 writes 'a', 'b'; with n = 5 it writes the three letters and two
// zeros.
template <typename C>
C* copyPadded(C* dest, const C* src, size_t srcLength, size_t n)
{
    size_t copy = srcLength < n ? srcLength : n;
    if (copy > 0)
        std::memmove(dest, src, copy * sizeof(C));
    for (size_t i = copy; i < n; ++i)
        dest[i] = 0;
    return dest;
}

// The copy is a malloc block that the caller frees; null comes back for a null text and for a
// failed allocation alike.
template <typename C>
C* duplicate(const C* text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = unitLength(text);
    C* pCopy = static_cast<C*>(std::malloc((n + 1) * sizeof(C)));
    if (pCopy != nullptr)
        std::memcpy(pCopy, text, (n + 1) * sizeof(C));
    return pCopy;
}

// Takes ownership of first only on success. When null is returned, for a null argument or a failed
// allocation, first is still allocated and still belongs to the caller. It is freed after both
// copies, so second may point into first.
template <typename C>
C* appendNew(C* first, const C* second)
{
    if (first == nullptr || second == nullptr)
        return nullptr;
    size_t a = unitLength(first);
    size_t b = unitLength(second);
    C* pResult = static_cast<C*>(std::malloc((a + b + 1) * sizeof(C)));
    if (pResult == nullptr)
        return nullptr;
    std::memcpy(pResult, first, a * sizeof(C));
    std::memcpy(pResult + a, second, (b + 1) * sizeof(C));
    std::free(first);
    return pResult;
}

char* narrowCopy(const std::string& text)
{
    char* pCopy = static_cast<char*>(std::malloc(text.size() + 1));
    if (pCopy != nullptr)
        std::memcpy(pCopy, text.c_str(), text.size() + 1);
    return pCopy;
}

char16_t* wideCopy(const std::u16string& text)
{
    // u16string::copy writes no terminator; the zero left by calloc in the extra unit serves as
    // one.
    char16_t* pCopy = static_cast<char16_t*>(std::calloc(text.size() + 1, sizeof(char16_t)));
    if (pCopy != nullptr)
        text.copy(pCopy, text.size());
    return pCopy;
}

// Characters of a narrow text that is searched; null when it does not
// convert.
bool searchable(const char* text, std::vector<Char>& chars)
{
    // Null is refused here because characters() would accept it as an empty text.
    return text != nullptr && characters(text, chars);
}

bool inSet(char32_t value, const std::vector<Char>& set)
{
    for (const Char& c : set)
        if (c.value == value)
            return true;
    return false;
}

// The terminator ends the set, so value 0 is never found in it. Loops that run until a member is
// found must therefore test for the end of the text themselves.
template <typename C>
bool inSetW(C value, const C* set)
{
    for (; *set != 0; ++set)
        if (*set == value)
            return true;
    return false;
}

// Takes a whole character value, unlike lowerUnit, which sees one 16-bit unit.
char32_t lowerCode(char32_t c)
{
    return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}

char32_t upperCode(char32_t c)
{
    return static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
}

// Maps the case of a narrow text in place; a text whose mapped form would
// not fit its storage is left as it is.
template <typename Map>
char* mapNarrow(char* text, size_t characterLimit, Map map)
{
    if (text == nullptr)
        return nullptr;
    std::u16string wide;
    if (nlMbToWide(text, wide) != 0)
        return text;
    // The limit counts 16-bit units of the converted text, not bytes of the narrow one.
    for (size_t i = 0; i < wide.size() && i < characterLimit; ++i)
        wide[i] = map(wide[i]);
    std::string narrow;
    // Only a mapped form of exactly the old byte length is written back, which lets the old
    // terminator stay where it is. A text of 5 bytes whose mapped form takes 4 or 6 is returned
    // unmapped.
    if (!toNarrow(wide.c_str(), narrow, static_cast<size_t>(-1)) || narrow.size() != std::strlen(text))
        return text;
    std::memcpy(text, narrow.c_str(), narrow.size());
    return text;
}

// Changes only the ASCII letters, unit by unit, whatever the locale.
template <typename C>
C* asciiCase(C* text, bool toUpper)
{
    // For upper case first is 'a' and shift is -32, so 'q' (113) becomes 'Q' (81); units outside
    // the 26 letters from first on stay as they are.
    const int first = toUpper ? 'a' : 'A';
    const int shift = toUpper ? 'A' - 'a' : 'a' - 'A';
    for (C* p = text; p != nullptr && *p != 0; ++p)
        if (*p >= first && *p <= first + ('z' - 'a'))
            *p = static_cast<C>(*p + shift);
    return text;
}

// Held for one nlStrtok call, not for a whole run of calls. The position is shared by the process,
// so only one text can be split at a time, and that text must stay allocated until the run ends.
std::mutex gTokenLock;
char* gTokenNext = nullptr;  // guarded by gTokenLock: where nlStrtok goes on
}  // namespace

// ---- Copy, length, concatenation, duplication ----------------------------------

char* nlStrcpy(char* dest, const char* src)
{
    if (dest == nullptr || src == nullptr)
        return nullptr;
    // memmove allows dest and src to overlap; the added byte carries the terminator.
    std::memmove(dest, src, std::strlen(src) + 1);
    return dest;
}

char16_t* nlWcscpy(char16_t* dest, const char16_t* src)
{
    if (dest == nullptr || src == nullptr)
        return nullptr;
    std::memmove(dest, src, (unitLength(src) + 1) * sizeof(char16_t));
    return dest;
}

char* nlStrcpyW(char* dest, const char16_t* src)
{
    if (dest == nullptr || src == nullptr)
        return nullptr;
    std::string narrow;
    // At most NL_MBCONV_CHARS bytes come out, so dest needs room for the converted text up to that
    // limit and one terminator. A character without a multi-byte form ends the copy there.
    toNarrow(src, narrow);
    std::memcpy(dest, narrow.c_str(), narrow.size() + 1);
    return dest;
}

char16_t* nlWcscpyA(char16_t* dest, const char* src)
{
    if (dest == nullptr || src == nullptr)
        return nullptr;
    std::u16string wide = toWide(src);
    wide.copy(dest, wide.size());
    // u16string::copy does not terminate what it writes.
    dest[wide.size()] = 0;
    return dest;
}

char* nlStrncpy(char* dest, const char* src, size_t n)
{
    if (dest == nullptr || src == nullptr)
        return nullptr;
    return copyPadded(dest, src, std::strlen(src), n);
}

char16_t* nlWcsncpy(char16_t* dest, const char16_t* src, size_t n)
{
    if (dest == nullptr || src == nullptr)
        return nullptr;
    return copyPadded(dest, src, unitLength(src), n);
}

char* nlStrncpyW(char* dest, const char16_t* src, size_t n)
{
    if (dest == nullptr || src == nullptr)
        return nullptr;
    std::string narrow;
    // n counts bytes and no character is split: with n = 3 and two characters of two bytes, one
    // character is copied and copyPadded fills the third byte with zero.
    toNarrow(src, narrow, n < NL_MBCONV_CHARS ? n : NL_MBCONV_CHARS);
    return copyPadded(dest, narrow.c_str(), narrow.size(), n);
}

char16_t* nlWcsncpyA(char16_t* dest, const char* src, size_t n)
{
    if (dest == nullptr || src == nullptr)
        return nullptr;
    std::u16string wide = toWide(src);
    return copyPadded(dest, wide.c_str(), wide.size(), n);
}

size_t nlStrlen(const char* text)
{
    return text == nullptr ? 0 : std::strlen(text);
}

size_t nlWcslen(const char16_t* text)
{
    return unitLength(text);
}

// Takes no null, unlike nlStrlen; the same holds for nlWcslenRaw beside nlWcslen.
size_t nlStrlenRaw(const char* text)
{
    return std::strlen(text);
}

size_t nlWcslenRaw(const char16_t* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

size_t nlWcsBytes(const char16_t* text)
{
    return unitLength(text) * sizeof(char16_t);
}

void* nlMemmove(void* dest, const void* src, size_t bytes)
{
    return std::memmove(dest, src, bytes);
}

char16_t* nlWmemmove(char16_t* dest, const char16_t* src, size_t units)
{
    return static_cast<char16_t*>(std::memmove(dest, src, units * sizeof(char16_t)));
}

void* nlWmemmove(void* dest, const void* src, size_t units)
{
    return std::memmove(dest, src, units * sizeof(char16_t));
}

// Neither argument may be null here, unlike in nlWcscat and nlStrcatW.
char* nlStrcat(char* dest, const char* src)
{
    return std::strcat(dest, src);
}

char16_t* nlWcscat(char16_t* dest, const char16_t* src)
{
    // With a null dest the offset is 0 and nlWcscpy refuses the null, so null comes back. A null
    // src leaves dest unchanged.
    nlWcscpy(dest + unitLength(dest), src);
    return dest;
}

char* nlStrcatW(char* dest, const char16_t* src)
{
    std::string narrow;
    // Converts before touching dest, so a text that does not convert leaves dest as it was. The
    // appended part is limited to NL_MBCONV_CHARS bytes.
    if (dest == nullptr || src == nullptr || !toNarrow(src, narrow))
        return dest;
    std::strcat(dest, narrow.c_str());
    return dest;
}

char16_t* nlWcscatA(char16_t* dest, const char* src)
{
    if (dest == nullptr || src == nullptr)
        return dest;
    // An invalid src is not skipped: toWide supplies the start of the conversion-error text, and
    // that is appended.
    nlWcscpyA(dest + unitLength(dest), src);
    return dest;
}

char* nlStrncat(char* dest, const char* src, size_t n)
{
    return std::strncat(dest, src, n);
}

char* nlStrncatW(char* dest, const char16_t* src, size_t n)
{
    std::string narrow;
    // n limits the bytes appended, not the characters, and the cut falls between characters.
    if (dest == nullptr || src == nullptr || !toNarrow(src, narrow, n))
        return dest;
    std::strcat(dest, narrow.c_str());
    return dest;
}

char16_t* nlWcsncat(char16_t* dest, const char16_t* src, size_t n)
{
    if (dest == nullptr || src == nullptr)
        return dest;
    size_t at = unitLength(dest);
    size_t length = unitLength(src);
    if (length > n)
        length = n;
    std::memmove(dest + at, src, length * sizeof(char16_t));
    // Terminated in every case, so dest needs room for up to n + 1 units after its present text.
    dest[at + length] = 0;
    return dest;
}

char16_t* nlWcsncatA(char16_t* dest, const char* src, size_t n)
{
    if (dest == nullptr || src == nullptr)
        return dest;
    std::u16string wide = toWide(src);
    return nlWcsncat(dest, wide.c_str(), n);
}

char* nlStrdup(const char* text)
{
    return duplicate(text);
}

char16_t* nlWcsdup(const char16_t* text)
{
    return duplicate(text);
}

// The context plays no part in the allocation: the copy is an ordinary malloc block, just as from
// nlStrdup.
char* nlStrdupCtx(void* context, const char* text)
{
    (void)context;
    return duplicate(text);
}

char16_t* nlWcsdupCtx(void* context, const char16_t* text)
{
    (void)context;
    return duplicate(text);
}

char* nlStrdupW(const char16_t* text)
{
    std::string narrow;
    // Converts without a length limit, and gives null rather than a shortened copy when a
    // character has no multi-byte form.
    if (text == nullptr || !toNarrow(text, narrow, static_cast<size_t>(-1)))
        return nullptr;
    return narrowCopy(narrow);
}

char16_t* nlWcsdupA(const char* text)
{
    if (text == nullptr)
        return nullptr;
    std::u16string wide;
    // The first conversion is uncut, so a long valid text is duplicated whole. toWide is used only
    // for an invalid one, where it yields the error text.
    if (nlMbToWide(text, wide) != 0)
        wide = toWide(text);
    return wideCopy(wide);
}

char* nlStrAppendNew(char* first, const char* second)
{
    return appendNew(first, second);
}

char16_t* nlWcsAppendNew(char16_t* first, const char16_t* second)
{
    return appendNew(first, second);
}

// Consumes first in every case, also when null is returned, so the caller must not use or free it
// afterwards. This differs from nlStrAppendNew, which leaves first alone on failure. A null first
// counts as empty.
char* nlStrAppendNewW(char* first, const char16_t* second)
{
    std::string narrow;
    if (second == nullptr || !toNarrow(second, narrow, static_cast<size_t>(-1))) {
        std::free(first);
        return nullptr;
    }
    std::string joined = std::string(first == nullptr ? "" : first) + narrow;
    std::free(first);
    return narrowCopy(joined);
}

// Same ownership as nlStrAppendNewW: first is freed whether or not second converts.
char16_t* nlWcsAppendNewA(char16_t* first, const char* second)
{
    std::u16string wide;
    if (second == nullptr || nlMbToWide(second, wide) != 0) {
        std::free(first);
        return nullptr;
    }
    std::u16string joined = std::u16string(first == nullptr ? u"" : first) + wide;
    std::free(first);
    return wideCopy(joined);
}

char* nlReplaceChar(char* text, char from, char to)
{
    if (text == nullptr)
        return nullptr;
    size_t length = std::strlen(text);
    // A text of NL_REPLACE_LIMIT bytes or more is cut to that length and returned with no
    // character replaced.
    if (length >= NL_REPLACE_LIMIT) {
        text[NL_REPLACE_LIMIT] = 0;
        return text;
    }
    std::vector<Char> chars;
    // An invalid text has no character boundaries to go by, so every matching byte is replaced.
    if (!characters(text, chars)) {
        for (size_t i = 0; i < length; ++i)
            if (text[i] == from)
                text[i] = to;
        return text;
    }
    // Only one-byte characters are candidates. In some multi-byte encodings a trailing byte can
    // equal an ASCII code, and replacing it would damage the character.
    for (const Char& c : chars)
        if (c.length == 1 && text[c.offset] == from)
            text[c.offset] = to;
    return text;
}

char16_t* nlReplaceCharW(char16_t* text, char16_t from, char16_t to)
{
    if (text == nullptr)
        return nullptr;
    size_t length = unitLength(text);
    if (length >= NL_REPLACE_LIMIT) {
        text[NL_REPLACE_LIMIT] = 0;
        return text;
    }
    for (size_t i = 0; i < length; ++i)
        if (text[i] == from)
            text[i] = to;
    return text;
}

// ---- Comparison ----------------------------------------------------------------

int32_t nlStrcmp(const char* a, const char* b)
{
    // The largest size_t serves as no limit; the comparison ends at the first difference or the
    // common terminator.
    return compareUnsigned(a == nullptr ? "" : a, b == nullptr ? "" : b, static_cast<size_t>(-1));
}

int32_t nlWcscmp(const char16_t* a, const char16_t* b)
{
    return compareUnsigned(a == nullptr ? u"" : a, b == nullptr ? u"" : b, static_cast<size_t>(-1));
}

int32_t nlStrcmpW(const char* a, const char16_t* b)
{
    std::string narrow;
    toNarrow(b, narrow, static_cast<size_t>(-1));
    return nlStrcmp(a, narrow.c_str());
}

int32_t nlWcscmpA(const char16_t* a, const char* b)
{
    std::u16string wide = b == nullptr ? std::u16string() : toWide(b);
    return nlWcscmp(a, wide.c_str());
}

int32_t nlStrcoll(const char* a, const char* b)
{
    // Null sorts before any text, even an empty one, whereas nlStrcmp treats null and empty as
    // equal.
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    return std::strcoll(a, b);
}

int32_t nlWcscoll(const char16_t* a, const char16_t* b)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    // wcscoll takes wchar_t texts, so both sides are rebuilt with one wchar_t for each code point.
    std::wstring x;
    std::wstring y;
    for (const char16_t* p = a; *p != 0;)
        x += static_cast<wchar_t>(nlNextCodePoint(p));
    for (const char16_t* p = b; *p != 0;)
        y += static_cast<wchar_t>(nlNextCodePoint(p));
    return std::wcscoll(x.c_str(), y.c_str());
}

int32_t nlStricmp(const char* a, const char* b)
{
    // The u"" only stands for "not null": with at least one side null, compareIgnoringCase decides
    // by the pointers and reads no text.
    if (a == nullptr || b == nullptr)
        return compareIgnoringCase(a == nullptr ? nullptr : u"", b == nullptr ? nullptr : u"", 1);
    // The temporary strings live until the end of the full expression, so the c_str() pointers
    // stay valid during the call.
    return compareIgnoringCase(wideForCompare(a).c_str(), wideForCompare(b).c_str(), static_cast<size_t>(-1));
}

int32_t nlStricmpW(const char* a, const char16_t* b)
{
    if (a == nullptr || b == nullptr)
        return compareIgnoringCase(a == nullptr ? nullptr : u"", b, 1);
    return compareIgnoringCase(wideForCompare(a).c_str(), b, static_cast<size_t>(-1));
}

int32_t nlWcsicmp(const char16_t* a, const char16_t* b)
{
    return compareIgnoringCase(a, b, static_cast<size_t>(-1));
}

int32_t nlWcsicmpA(const char16_t* a, const char* b)
{
    if (b == nullptr)
        return compareIgnoringCase(a, nullptr, 1);
    return compareIgnoringCase(a, wideForCompare(b).c_str(), static_cast<size_t>(-1));
}

int32_t nlStrncmp(const char* a, const char* b, size_t n)
{
    return compareUnsigned(a, b, n);
}

int32_t nlWcsncmp(const char16_t* a, const char16_t* b, size_t n)
{
    return compareUnsigned(a, b, n);
}

int32_t nlWcsncmpA(const char16_t* a, const char* b, size_t n)
{
    std::u16string wide = b == nullptr ? std::u16string() : toWide(b);
    return compareUnsigned(a, wide.c_str(), n);
}

int32_t nlStrnicmp(const char* a, const char* b, size_t n)
{
    if (a == nullptr || b == nullptr)
        return compareIgnoringCase(a == nullptr ? nullptr : u"", b == nullptr ? nullptr : u"", 1);
    // n counts 16-bit units after conversion, not bytes of a or b; in a UTF-8 locale a two-byte
    // letter uses up one of them.
    return compareIgnoringCase(wideForCompare(a).c_str(), wideForCompare(b).c_str(), n);
}

int32_t nlWcsnicmp(const char16_t* a, const char16_t* b, size_t n)
{
    return compareIgnoringCase(a, b, n);
}

int32_t nlWcsnicmpA(const char16_t* a, const char* b, size_t n)
{
    if (b == nullptr)
        return compareIgnoringCase(a, nullptr, 1);
    return compareIgnoringCase(a, wideForCompare(b).c_str(), n);
}

// count acts as the least length of an abbreviation. "qu" against "query" with count 2 compares 2
// bytes and matches; with count 3 it compares the terminator of "qu" with 'e' and fails. A first
// shorter than count thus matches only an equal text. An empty first never matches.
int32_t nlIsPrefix(const char* first, const char* second, size_t count)
{
    if (first == nullptr || second == nullptr || *first == 0)
        return 0;
    size_t n = std::strlen(first);
    return std::strncmp(first, second, n > count ? n : count) == 0 ? 1 : 0;
}

int32_t nlIsPrefixW(const char16_t* first, const char16_t* second, size_t count)
{
    if (first == nullptr || second == nullptr || *first == 0)
        return 0;
    size_t n = unitLength(first);
    return compareUnsigned(first, second, n > count ? n : count) == 0 ? 1 : 0;
}

// The table ends at a null pointer or an empty string, so a null or empty name gives -1. With
// duplicate entries the lowest index wins. The table itself must not be null; nlFindName checks
// that.
int32_t nlFindNameRaw(const char* name, const char* const* table)
{
    for (int32_t i = 0; table[i] != nullptr && table[i][0] != 0; ++i)
        if (std::strcmp(table[i], name == nullptr ? "" : name) == 0)
            return i;
    return -1;
}

int32_t nlFindName(const char* name, const char* const* table)
{
    if (table == nullptr)
        return -1;
    return nlFindNameRaw(name, table);
}

// ---- Search and tokens -----------------------------------------------------------

char* nlStrchr(const char* text, int32_t c)
{
    if (text == nullptr)
        return nullptr;
    // Searching for zero finds the terminator, as strchr does, and this is answered before the
    // text is checked for validity.
    if ((c & 0xFF) == 0)
        return const_cast<char*>(text + std::strlen(text));
    char32_t value;
    std::vector<Char> chars;
    if (!characterOf(c, &value) || !characters(text, chars))
        return nullptr;
    // Comparing character values rather than bytes keeps a trailing byte of a multi-byte character
    // from matching.
    for (const Char& ch : chars)
        if (ch.value == value)
            return const_cast<char*>(text + ch.offset);
    return nullptr;
}

char* nlStrrchrRc(const char* text, int32_t c, int32_t* rc)
{
    if (rc != nullptr)
        *rc = 0;
    if (text == nullptr)
        return nullptr;
    std::vector<Char> chars;
    // The conversion is checked before the search for zero, so an invalid text sets rc even then.
    // A null text or a character that is not found leaves rc at 0, which lets the caller tell
    // "absent" from "not convertible".
    if (!characters(text, chars)) {
        if (rc != nullptr)
            *rc = NL_RC_NOT_CONVERTIBLE;
        return nullptr;
    }
    if ((c & 0xFF) == 0)
        return const_cast<char*>(text + std::strlen(text));
    char32_t value;
    if (!characterOf(c, &value))
        return nullptr;
    // Counts i down from the size and uses i - 1, since an unsigned index could not go below zero
    // to end the loop.
    for (size_t i = chars.size(); i > 0; --i)
        if (chars[i - 1].value == value)
            return const_cast<char*>(text + chars[i - 1].offset);
    return nullptr;
}

char* nlStrrchr(const char* text, int32_t c)
{
    return nlStrrchrRc(text, c, nullptr);
}

char* nlStrpbrk(const char* text, const char* set)
{
    std::vector<Char> chars;
    std::vector<Char> members;
    // A null or invalid argument on either side gives null, the same result as no match.
    if (!searchable(text, chars) || !searchable(set, members))
        return nullptr;
    for (const Char& ch : chars)
        if (inSet(ch.value, members))
            return const_cast<char*>(text + ch.offset);
    return nullptr;
}

char16_t* nlWcschr(const char16_t* text, char16_t c)
{
    if (text == nullptr)
        return nullptr;
    for (const char16_t* p = text;; ++p) {
        // Tested before the end check so that c == 0 finds the terminator.
        if (*p == c)
            return const_cast<char16_t*>(p);
        if (*p == 0)
            return nullptr;
    }
}

char16_t* nlWcsrchrRc(const char16_t* text, char16_t c, int32_t* rc)
{
    if (rc != nullptr)
        *rc = 0;
    if (text == nullptr)
        return nullptr;
    const char16_t* pFound = nullptr;
    // Goes through the whole text and keeps the last match; the terminator is compared too, so c
    // == 0 returns its position. Nothing is converted, and rc can only become 0.
    for (const char16_t* p = text;; ++p) {
        if (*p == c)
            pFound = p;
        if (*p == 0)
            break;
    }
    return const_cast<char16_t*>(pFound);
}

char16_t* nlWcsrchr(const char16_t* text, char16_t c)
{
    return nlWcsrchrRc(text, c, nullptr);
}

// Both arguments must be non-null; nlWcspbrk makes that check.
char16_t* nlWcspbrkRaw(const char16_t* text, const char16_t* set)
{
    for (const char16_t* p = text; *p != 0; ++p)
        if (inSetW(*p, set))
            return const_cast<char16_t*>(p);
    return nullptr;
}

char16_t* nlWcspbrk(const char16_t* text, const char16_t* set)
{
    if (text == nullptr || set == nullptr || *text == 0 || *set == 0)
        return nullptr;
    return nlWcspbrkRaw(text, set);
}

char* nlStrstr(const char* text, const char* part)
{
    // An empty part gives null, where strstr would return the text itself.
    if (text == nullptr || part == nullptr || *text == 0 || *part == 0)
        return nullptr;
    std::vector<Char> chars;
    size_t partLength = std::strlen(part);
    if (!characters(text, chars))
        return nullptr;
    // Bytes are compared only from character starts, so part cannot match from the middle of a
    // multi-byte character.
    for (const Char& ch : chars)
        if (std::strncmp(text + ch.offset, part, partLength) == 0)
            return const_cast<char*>(text + ch.offset);
    return nullptr;
}

char16_t* nlWcsstr(const char16_t* text, const char16_t* part)
{
    if (text == nullptr || part == nullptr || *text == 0 || *part == 0)
        return nullptr;
    size_t partLength = unitLength(part);
    for (const char16_t* p = text; *p != 0; ++p)
        if (compareUnsigned(p, part, partLength) == 0 && unitLength(p) >= partLength)
            return const_cast<char16_t*>(p);
    return nullptr;
}

char* nlStristr(const char* text, const char* part)
{
    if (text == nullptr || part == nullptr || *text == 0 || *part == 0)
        return nullptr;
    std::vector<Char> chars;
    std::vector<Char> wanted;
    if (!characters(text, chars) || !characters(part, wanted))
        return nullptr;
    // Adding on the left avoids an unsigned subtraction that would wrap when part has more
    // characters than text. The match is counted in characters, since both cases of a letter may
    // differ in byte length.
    for (size_t start = 0; start + wanted.size() <= chars.size(); ++start) {
        size_t i = 0;
        while (i < wanted.size() && lowerCode(chars[start + i].value) == lowerCode(wanted[i].value))
            ++i;
        if (i == wanted.size())
            return const_cast<char*>(text + chars[start].offset);
    }
    return nullptr;
}

char16_t* nlWcsistr(const char16_t* text, const char16_t* part)
{
    if (text == nullptr || part == nullptr || *text == 0 || *part == 0)
        return nullptr;
    size_t partLength = unitLength(part);
    for (const char16_t* p = text; *p != 0; ++p) {
        size_t i = 0;
        // The test of p[i] stops at the end of the text, so a part longer than what remains is not
        // read past it.
        while (i < partLength && p[i] != 0 && lowerUnit(p[i]) == lowerUnit(part[i]))
            ++i;
        if (i == partLength)
            return const_cast<char16_t*>(p);
    }
    return nullptr;
}

char* nlStrichr(const char* text, int32_t c)
{
    char32_t value;
    std::vector<Char> chars;
    if (text == nullptr || !characterOf(c, &value) || !characters(text, chars))
        return nullptr;
    // Both mappings are tried because some characters agree in only one of them: the long s
    // (U+017F) shares the upper case 'S' with 's', but its lower case is itself. A search for zero
    // finds nothing here, unlike in nlStrchr.
    for (const Char& ch : chars)
        if (lowerCode(ch.value) == lowerCode(value) || upperCode(ch.value) == upperCode(value))
            return const_cast<char*>(text + ch.offset);
    return nullptr;
}

char16_t* nlWcsichr(const char16_t* text, char16_t c)
{
    if (text == nullptr)
        return nullptr;
    for (const char16_t* p = text; *p != 0; ++p)
        if (lowerUnit(*p) == lowerUnit(c) || upperUnit(*p) == upperUnit(c))
            return const_cast<char16_t*>(p);
    return nullptr;
}

// Returns a byte offset, not a count of characters: two leading members of two bytes each give 4.
// Invalid texts and empty arguments give 0.
size_t nlStrspn(const char* text, const char* set)
{
    std::vector<Char> chars;
    std::vector<Char> members;
    if (text == nullptr || set == nullptr || *text == 0 || *set == 0 || !characters(text, chars) ||
        !characters(set, members))
        return 0;
    for (const Char& ch : chars)
        if (!inSet(ch.value, members))
            return ch.offset;
    return std::strlen(text);
}

size_t nlStrcspn(const char* text, const char* set)
{
    std::vector<Char> chars;
    std::vector<Char> members;
    // An empty set gives 0 here, whereas strcspn would give the length of the text.
    if (text == nullptr || set == nullptr || *text == 0 || *set == 0 || !characters(text, chars) ||
        !characters(set, members))
        return 0;
    for (const Char& ch : chars)
        if (inSet(ch.value, members))
            return ch.offset;
    return std::strlen(text);
}

size_t nlWcsspn(const char16_t* text, const char16_t* set)
{
    if (text == nullptr || set == nullptr || *text == 0 || *set == 0)
        return 0;
    size_t n = 0;
    while (text[n] != 0 && inSetW(text[n], set))
        ++n;
    return n;
}

size_t nlWcscspn(const char16_t* text, const char16_t* set)
{
    if (text == nullptr || set == nullptr || *text == 0 || *set == 0)
        return 0;
    size_t n = 0;
    // The test for zero is needed because inSetW never reports the terminator as a member.
    while (text[n] != 0 && !inSetW(text[n], set))
        ++n;
    return n;
}

// Splitting "a,,b" at ",": the first call returns "a", zeroes the comma at offset 1 and keeps
// offset 2. The second skips the comma there, returns "b" and clears the position. The third
// returns null. Empty tokens are thus never returned, and the text is changed in place.
char* nlStrtok(char* text, const char* delimiters)
{
    std::lock_guard<std::mutex> guard(gTokenLock);
    if (text != nullptr)
        gTokenNext = text;
    std::vector<Char> members;
    // Any refusal also clears the position, so later calls with a null text keep returning null
    // until a new text is given.
    if (gTokenNext == nullptr || delimiters == nullptr || *delimiters == 0 || *gTokenNext == 0 ||
        !characters(delimiters, members)) {
        gTokenNext = nullptr;
        return nullptr;
    }
    std::vector<Char> chars;
    // The rest of the text is split into characters again on each call, which allows different
    // delimiters from call to call.
    if (!characters(gTokenNext, chars) || chars.size() > NL_MBCONV_CHARS) {
        gTokenNext = nullptr;
        return nullptr;
    }
    size_t i = 0;
    while (i < chars.size() && inSet(chars[i].value, members))
        ++i;
    if (i == chars.size()) {
        gTokenNext = nullptr;
        return nullptr;
    }
    char* pToken = gTokenNext + chars[i].offset;
    while (i < chars.size() && !inSet(chars[i].value, members))
        ++i;
    // The token reaches the end of the text and already has its terminator, so nothing is written.
    if (i == chars.size())
        gTokenNext = nullptr;
    else {
        char* pDelimiter = gTokenNext + chars[i].offset;
        // Steps over the whole delimiter, which may take several bytes; zeroing its first byte is
        // enough to end the token. The step uses the recorded length, not the bytes.
        gTokenNext = pDelimiter + chars[i].length;
        *pDelimiter = 0;
    }
    return pToken;
}

// Keeps its position in the caller's saved pointer instead of shared state, so several texts can
// be split side by side. Pass the text first, then null with the same saved. A call refused for a
// null saved, empty delimiters or an exhausted text leaves saved as it was.
char16_t* nlWcstok(char16_t* text, const char16_t* delimiters, char16_t** saved)
{
    if (saved == nullptr || delimiters == nullptr || *delimiters == 0)
        return nullptr;
    char16_t* p = text != nullptr ? text : *saved;
    if (p == nullptr || *p == 0)
        return nullptr;
    while (*p != 0 && inSetW(*p, delimiters))
        ++p;
    if (*p == 0) {
        *saved = p;
        return nullptr;
    }
    char16_t* pToken = p;
    while (*p != 0 && !inSetW(*p, delimiters))
        ++p;
    // Moves past the delimiter only when there is one; at the end of the text p stays on the
    // terminator, and the next call returns null from there.
    if (*p != 0)
        *p++ = 0;
    *saved = p;
    return pToken;
}

// ---- Case conversion -------------------------------------------------------------

char* nlAsciiLower(char* text)
{
    return asciiCase(text, false);
}

char16_t* nlAsciiLowerW(char16_t* text)
{
    return asciiCase(text, false);
}

char* nlAsciiUpper(char* text)
{
    return asciiCase(text, true);
}

char16_t* nlAsciiUpperW(char16_t* text)
{
    return asciiCase(text, true);
}

char* nlStrlwr(char* text)
{
    // Depends on the locale, unlike nlAsciiLower, and returns the text unchanged if it does not
    // convert.
    return mapNarrow(text, static_cast<size_t>(-1), lowerUnit);
}

char* nlStrupr(char* text)
{
    return mapNarrow(text, static_cast<size_t>(-1), upperUnit);
}

char16_t* nlWcslwr(char16_t* text)
{
    // One unit maps to one unit, so the length cannot change and the length check of mapNarrow is
    // not needed.
    for (char16_t* p = text; p != nullptr && *p != 0; ++p)
        *p = lowerUnit(*p);
    return text;
}

char16_t* nlWcsupr(char16_t* text)
{
    for (char16_t* p = text; p != nullptr && *p != 0; ++p)
        *p = upperUnit(*p);
    return text;
}

// n counts 16-bit units of the converted text, so n = 1 can change a first letter of several
// bytes.
char* nlStrnupr(char* text, size_t n)
{
    return mapNarrow(text, n, upperUnit);
}

char16_t* nlWcsnupr(char16_t* text, size_t n)
{
    // A null text fails the first test and is returned as it is; n may exceed the length, since
    // the terminator ends the loop.
    for (size_t i = 0; text != nullptr && i < n && text[i] != 0; ++i)
        text[i] = upperUnit(text[i]);
    return text;
}
