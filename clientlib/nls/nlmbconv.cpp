/*
 * Converts text character by character, using the C library's multi-byte functions on the narrow
 * side and surrogate arithmetic on the wide side, so results follow the LC_CTYPE locale in force.
 * The two converters share the code point helpers but treat failure differently: nlMbToWide stops
 * at the first bad character, while nlWideToMb substitutes and goes on.
 */
#include "clientlib/nls/nlmbconv.h"

#include <climits>
#include <cwchar>

const char16_t nlInvalidSourceText[] = u"Conversion error - invalid source!";

size_t nlU16Length(const char16_t* pText)
{
    size_t length = 0;
    if (pText != nullptr)
        while (pText[length] != 0)
            ++length;
    return length;
}

size_t nlMbPrefixLength(const char* pText, size_t limit)
{
    if (pText == nullptr)
        return 0;
    std::mbstate_t state{};
    size_t offset = 0;
    while (offset < limit && pText[offset] != 0) {
        size_t used = std::mbrlen(pText + offset, limit - offset, &state);
        if (used == static_cast<size_t>(-2))
            break;  // the character goes on past the limit
        if (used == static_cast<size_t>(-1) || used == 0) {
            // The conversion state is unspecified after an error, so it is reset before stepping
            // over the single byte.
            state = std::mbstate_t{};
            used = 1;
        }
        offset += used;
    }
    return offset;
}

size_t nlU16PrefixLength(const char16_t* pText, size_t limit)
{
    size_t length = 0;
    if (pText != nullptr)
        while (length < limit && pText[length] != 0)
            ++length;
    // The second half of a pair may lie just past the limit, so a trailing first half is dropped
    // without looking there. With limit 1, a text that starts with a pair gives 0.
    if (length > 0 && length == limit && pText[length - 1] >= 0xD800 && pText[length - 1] < 0xDC00)
        --length;
    return length;
}

char32_t nlNextCodePoint(const char16_t*& pText)
{
    char32_t unit = *pText++;
    if (unit >= 0xD800 && unit < 0xDC00 && *pText >= 0xDC00 && *pText < 0xE000) {
        char32_t low = *pText++;
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired half
        // is returned unchanged below.
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    return unit;
}

void nlAppendCodePoint(std::u16string& out, char32_t codePoint)
{
    if (codePoint >= 0x10000 && codePoint <= 0x10FFFF) {
        codePoint -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else
        out += static_cast<char16_t>(codePoint);
}

int32_t nlMbToWide(const char* pText, size_t count, std::u16string& out)
{
    out.clear();
    if (pText == nullptr)
        return 0;
    std::mbstate_t state{};
    size_t offset = 0;
    while (offset < count && pText[offset] != 0) {
        wchar_t wide = 0;
        size_t rest = count - offset;
        size_t used = std::mbrtowc(&wide, pText + offset, rest, &state);
        // A character cut off by the end of the input counts as a failure here, whereas
        // nlMbPrefixLength merely stops before it.
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0)
            return -1;
        nlAppendCodePoint(out, static_cast<char32_t>(wide));
        offset += used;
    }
    return 0;
}

int32_t nlWideToMb(const char16_t* pText, size_t count, std::string& out, const char* pReplacement)
{
    out.clear();
    if (pText == nullptr)
        return 0;
    int32_t result = 0;
    std::mbstate_t state{};
    // Adding the all-ones count would overflow the pointer, so a null end stands for "no limit"
    // and the zero alone stops the loop.
    const char16_t* pEnd = count == static_cast<size_t>(-1) ? nullptr : pText + count;
    while ((pEnd == nullptr || pText < pEnd) && *pText != 0) {
        char32_t codePoint = nlNextCodePoint(pText);
        char bytes[MB_LEN_MAX];
        size_t made = std::wcrtomb(bytes, static_cast<wchar_t>(codePoint), &state);
        if (made == static_cast<size_t>(-1)) {
            result = -1;
            state = std::mbstate_t{};
            if (pReplacement != nullptr)
                out += pReplacement;
            continue;
        }
        out.append(bytes, made);
    }
    return result;
}
