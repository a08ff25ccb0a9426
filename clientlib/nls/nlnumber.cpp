/*
 * Parses numbers with 32-bit or 64-bit limits, writes decimal and hexadecimal text, and offers
 * 64-bit arithmetic with fixed results for zero operands. The wide parsers share one path:
 * wideConvert makes a narrow copy, runs a narrow parser on it and maps the end position back to
 * the wide text. No state is kept between calls apart from errno, which the parsers may set.
 */
#include "clientlib/nls/nlnumber.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// A narrow copy of a wide number text in which every unit is one byte, so
// that an end offset in the copy is the same offset in the wide text.
std::string asciiCopy(const char16_t* text)
{
    std::string copy;
    // A unit outside ASCII becomes '\x01', which the parsers take for neither digit, sign nor
    // space, so parsing stops there. Keeping just its low byte could produce a false digit. Null
    // gives an empty copy.
    for (const char16_t* p = text; p != nullptr && *p != 0; ++p)
        copy += *p < 128 ? static_cast<char>(*p) : '\x01';
    return copy;
}

template <typename T, typename F>
T wideConvert(const char16_t* text, char16_t** end, F convert)
{
    std::string copy = asciiCopy(text);
    char* pEnd = nullptr;
    T value = convert(copy.c_str(), &pEnd);
    // pEnd points into the temporary copy, so its offset is what carries over: for u"12x" in base
    // 10 the offset is 2 and *end becomes text + 2.
    if (end != nullptr)
        *end = const_cast<char16_t*>(text) + (pEnd - copy.c_str());
    return value;
}

char hexDigit(unsigned value)
{
    return "0123456789ABCDEF"[value & 15];
}

// Two digits a byte, as many whole bytes as fit before the terminator.
template <typename C>
C* hexBytes(const uint8_t* bytes, size_t count, C* out, size_t outUnits)
{
    if (out == nullptr || outUnits == 0)
        return out;
    size_t at = 0;
    // Each byte needs two units and one must remain for the terminator: outUnits 5 holds two
    // bytes, outUnits 4 just one.
    for (size_t i = 0; i < count && at + 2 < outUnits; ++i) {
        out[at++] = static_cast<C>(hexDigit(bytes[i] >> 4));
        out[at++] = static_cast<C>(hexDigit(bytes[i]));
    }
    out[at] = 0;
    return out;
}
}  // namespace

double nlStrtod(const char* text, char** end)
{
    return std::strtod(text, end);
}

int32_t nlStrtol(const char* text, char** end, int32_t base)
{
    // Parsing in 64 bits lets values just outside the 32-bit range arrive intact, so they can be
    // clamped below. Values that strtoll itself saturates end up in the same branches.
    long long value = std::strtoll(text, end, base);
    if (value > INT32_MAX) {
        errno = ERANGE;
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        errno = ERANGE;
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

uint32_t nlStrtoul(const char* text, char** end, int32_t base)
{
    // The home platform's unsigned long is 32 bits: a negated value wraps
    // within 32 bits and a value past them saturates with ERANGE.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = *p == '-';
    const char* pDigits = negative || *p == '+' ? p + 1 : p;
    char* pEnd = nullptr;
    unsigned long long magnitude = 0;
    // strtoull would accept a further sign or a leading space itself, so "--5" and "- 5" are
    // turned away here and reported as no conversion.
    if (*pDigits != '-' && *pDigits != '+' && *pDigits != ' ')
        magnitude = std::strtoull(pDigits, &pEnd, base);
    // Without digits, *end goes back to the very start of the text, before any skipped blanks or
    // sign.
    if (pEnd == nullptr || pEnd == pDigits) {
        if (end != nullptr)
            *end = const_cast<char*>(text);
        return 0;
    }
    if (end != nullptr)
        *end = pEnd;
    // The range test looks at the magnitude before negation, so "-4294967296" saturates to
    // UINT32_MAX, while "-1" passes and wraps to 4294967295.
    if (magnitude > UINT32_MAX) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

int64_t nlStrtoi64(const char* text, char** end, int32_t base)
{
    return std::strtoll(text, end, base);
}

uint64_t nlStrtoui64(const char* text, char** end, int32_t base)
{
    return std::strtoull(text, end, base);
}

double nlWcstod(const char16_t* text, char16_t** end)
{
    return wideConvert<double>(text, end, [](const char* p, char** e) { return std::strtod(p, e); });
}

int32_t nlWcstol(const char16_t* text, char16_t** end, int32_t base)
{
    return wideConvert<int32_t>(text, end, [base](const char* p, char** e) { return nlStrtol(p, e, base); });
}

uint32_t nlWcstoul(const char16_t* text, char16_t** end, int32_t base)
{
    return wideConvert<uint32_t>(text, end, [base](const char* p, char** e) { return nlStrtoul(p, e, base); });
}

int64_t nlWcstoi64(const char16_t* text, char16_t** end, int32_t base)
{
    return wideConvert<int64_t>(text, end, [base](const char* p, char** e) { return std::strtoll(p, e, base); });
}

uint64_t nlWcstoui64(const char16_t* text, char16_t** end, int32_t base)
{
    return wideConvert<uint64_t>(text, end, [base](const char* p, char** e) { return std::strtoull(p, e, base); });
}

uint64_t nlParseUnsigned(const char* text, uint32_t base)
{
    if (text == nullptr || base < 2 || base > 36)
        return 0;
    // An invalid character discards what was read so far, so "12x" in base 10 gives 0, the same
    // result as the text "0". Signs and blanks are invalid too, and a value past 64 bits wraps.
    uint64_t value = 0;
    for (const char* p = text; *p != 0; ++p) {
        char c = *p;
        if (c < '0')
            return 0;
        uint32_t digit;
        if (c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'z')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'Z')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return 0;
        if (digit >= base)
            return 0;
        value = value * base + digit;
    }
    return value;
}

char* nlUnsignedToText(uint64_t value, char* out, size_t outSize, uint32_t base)
{
    if (out == nullptr || outSize == 0)
        return nullptr;
    // snprintf terminates the text even when it must cut it. For an unsupported base the buffer is
    // left untouched.
    if (base == 10)
        std::snprintf(out, outSize, "%llu", static_cast<unsigned long long>(value));
    else if (base == 16)
        std::snprintf(out, outSize, "0x%llx", static_cast<unsigned long long>(value));
    else
        return nullptr;
    return out;
}

char* nlHexBytes(const uint8_t* bytes, size_t count, char* out, size_t outSize)
{
    return hexBytes(bytes, count, out, outSize);
}

char16_t* nlHexBytesW(const uint8_t* bytes, size_t count, char16_t* out, size_t outUnits)
{
    return hexBytes(bytes, count, out, outUnits);
}

uint64_t nlPercent(uint64_t part, uint64_t whole)
{
    // The order of these two tests matters: 0 of 0 is 0 percent, while a nonzero part of 0 is 100.
    if (part == 0)
        return 0;
    if (whole == 0)
        return 100;
    // The 128-bit product keeps part * 100 from overflowing for parts above about 1.8e17. The
    // quotient rounds down, so 2 of 3 gives 66.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(part) * 100 / whole);
}

uint64_t nlDivide(uint64_t a, uint64_t b, uint64_t* remainder)
{
    // A zero divisor gives quotient and remainder 0 instead of a division fault.
    if (a == 0 || b == 0) {
        if (remainder != nullptr)
            *remainder = 0;
        return 0;
    }
    if (remainder != nullptr)
        *remainder = a % b;
    return a / b;
}

double nlRatio(uint64_t a, uint64_t b)
{
    if (a == 0 || b == 0)
        return 0.0;
    return static_cast<double>(a) / static_cast<double>(b);
}

uint64_t nlAdd(uint64_t a, uint64_t b)
{
    // Unsigned arithmetic wraps modulo 2^64 here and in the next two functions, so nlSubtract(0,
    // 1) is UINT64_MAX.
    return a + b;
}

uint64_t nlSubtract(uint64_t a, uint64_t b)
{
    return a - b;
}

uint64_t nlMultiply(uint64_t a, uint64_t b)
{
    return a * b;
}

uint32_t nlHigh32(uint64_t value)
{
    return static_cast<uint32_t>(value >> 32);
}

uint32_t nlLow32(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

uint64_t nlMake64(uint32_t high, uint32_t low)
{
    // high is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(high) << 32) | low;
}

double nlCeil(double value)
{
    return std::ceil(value);
}

uint64_t nlCeilToUnsigned(double value)
{
    double up = std::ceil(value);
    // The negated comparison also catches NaN, which would fail a plain "up <= 0" test.
    if (!(up > 0))
        return 0;
    constexpr double kTwo63 = 9223372036854775808.0;
    // Converting a double of 2^64 or more, infinity included, to 64 bits is undefined, so it
    // saturates first.
    if (up >= 2 * kTwo63)
        return UINT64_MAX;
    // The upper half is converted relative to 2^63 and the offset is added back as an integer:
    // 2^63 + 2048 becomes 2048 plus the top bit, without loss.
    if (up >= kTwo63)
        return static_cast<uint64_t>(up - kTwo63) + (static_cast<uint64_t>(1) << 63);
    return static_cast<uint64_t>(up);
}

uint64_t nlIdentity(uint64_t value)
{
    return value;
}

int32_t nlIsNonEmpty(const char* text)
{
    return text != nullptr && text[0] != 0 ? 1 : 0;
}

void nlInitPair(nlPairRecord* record, uint32_t value)
{
    // A null record is ignored, here and in nlInitFive.
    if (record != nullptr)
        *record = nlPairRecord{0, 0, value};
}

void nlInitFive(nlFiveRecord* record, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
{
    if (record != nullptr)
        *record = nlFiveRecord{{a, b, c, d, e}};
}

int32_t nlNoop()
{
    return 0;
}
