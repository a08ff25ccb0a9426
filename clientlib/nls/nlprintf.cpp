/*
 * Expands printf-style formats into narrow or 16-bit wide strings, taking wide text arguments as
 * char16_t whatever the size of wchar_t. formatAll walks the format, parseSpec splits up each
 * conversion, and nlFormatArgKind decides which argument type to read. Numbers and pointers go
 * through snprintf with a rebuilt specification, while characters and texts are converted and
 * padded here. The type read by va_arg must match what the caller passed, or the arguments after
 * it go wrong as well. The buffer functions build the whole text first and then copy as much as
 * fits.
 */
#include "clientlib/nls/nlprintf.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "clientlib/nls/nlmbconv.h"

namespace {
// Holds the argument list so helpers can advance it by reference.
struct Arguments {
    // va_list is an array type on some platforms and decays to a pointer when passed as a
    // parameter. Wrapped in a struct, it can be passed by reference the same way everywhere.
    va_list list;
};

template <typename C>
nlFormatSpec parseSpec(const C* p)
{
    nlFormatSpec spec;
    const C* pStart = p;
    size_t flagCount = 0;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'') {
        // Surplus flags are skipped without being stored, which leaves room for the terminator
        // that strchr and buildCSpec rely on.
        if (flagCount < sizeof spec.flags - 1)
            spec.flags[flagCount++] = static_cast<char>(*p);
        ++p;
    }
    if (*p == '*') {
        spec.widthFromArgument = true;
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        int32_t width = 0;
        while (*p >= '0' && *p <= '9') {
            // Further digits are consumed but no longer added once the value reaches 100000, so it
            // cannot overflow: "1234567" gives 123456, which formatAll then caps. The precision
            // loop works the same way.
            if (width < 100000)
                width = width * 10 + (*p - '0');
            ++p;
        }
        spec.width = width;
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            spec.precisionFromArgument = true;
            ++p;
        } else {
            // A '.' without digits means precision 0, so "%.s" prints no characters of its text.
            int32_t precision = 0;
            while (*p >= '0' && *p <= '9') {
                if (precision < 100000)
                    precision = precision * 10 + (*p - '0');
                ++p;
            }
            spec.precision = precision;
        }
    }
    switch (*p) {
    case 'h':
        spec.length = nlFormatSpec::lengthShort;
        ++p;
        if (*p == 'h') {
            spec.length = nlFormatSpec::lengthChar;
            ++p;
        }
        break;
    case 'l':
        // For integers a single 'l' changes nothing: nlFormatArgKind reads "%ld" as a 32-bit
        // argument, and a 64-bit value needs "ll" or another 64-bit length. For 'c' and 's' the
        // single 'l' selects wide arguments.
        ++p;
        spec.length = nlFormatSpec::lengthLong;
        if (*p == 'l') {
            spec.length = nlFormatSpec::lengthWide64;
            ++p;
        }
        break;
    case 'w':
        spec.length = nlFormatSpec::lengthLong;
        ++p;
        break;
    case 'q':
    case 'j':
    case 'z':
    case 't':
        spec.length = nlFormatSpec::lengthWide64;
        ++p;
        break;
    case 'L':
        spec.length = nlFormatSpec::lengthLongDouble;
        ++p;
        break;
    // "I64" and a bare "I" both mean 64 bits, while "I32" means the default size. The digits must
    // be consumed here, or the '6' or '3' would be taken for the conversion letter and rejected.
    case 'I':
        ++p;
        if (p[0] == '6' && p[1] == '4')
            p += 2;
        else if (p[0] == '3' && p[1] == '2') {
            p += 2;
            spec.length = nlFormatSpec::lengthDefault;
            break;
        }
        spec.length = nlFormatSpec::lengthWide64;
        break;
    default:
        break;
    }
    // strchr would find a zero at the end of its list, and a unit beyond ASCII would be narrowed
    // and might match by chance, so both are excluded first. With an unknown letter no conversion
    // is set.
    if (*p > 0 && *p < 128 && std::strchr("diouxXeEfFgGaAcCsSpn%", static_cast<int>(*p)) != nullptr) {
        spec.conversion = static_cast<char>(*p);
        ++p;
    }
    spec.consumed = static_cast<size_t>(p - pStart);
    return spec;
}

template <typename Out>
void appendAscii(Out& out, const char* pText, size_t count)
{
    // The step through unsigned char keeps a byte above 127 from being sign-extended in wide
    // output.
    for (size_t i = 0; i < count; ++i)
        out += static_cast<typename Out::value_type>(static_cast<unsigned char>(pText[i]));
}

// Pads a converted text to the spec's width (left-justified with '-').
template <typename Out>
void appendPadded(Out& out, const Out& text, const nlFormatSpec& spec, int32_t width)
{
    bool left = std::strchr(spec.flags, '-') != nullptr;
    // Width is measured in output units, not characters: a letter of two UTF-8 bytes counts as two
    // in narrow output. A text of 3 units with width 5 gets 2 spaces, and one that is already
    // wider is not cut.
    size_t pad = width > 0 && static_cast<size_t>(width) > text.size() ? static_cast<size_t>(width) - text.size() : 0;
    if (!left)
        out.append(pad, static_cast<typename Out::value_type>(' '));
    out += text;
    if (left)
        out.append(pad, static_cast<typename Out::value_type>(' '));
}

std::string buildCSpec(const nlFormatSpec& spec, int32_t width, int32_t precision, const char* pLength, char conversion)
{
    // Asterisks have been resolved to numbers by now, so snprintf needs just the one value: "%-*d"
    // with 6 becomes "%-6d". A negative width or precision means none was given and is left out.
    std::string c = "%";
    c += spec.flags;
    if (width >= 0)
        c += std::to_string(width);
    if (precision >= 0) {
        c += '.';
        c += std::to_string(precision);
    }
    c += pLength;
    c += conversion;
    return c;
}

template <typename... V>
std::string cFormat(const std::string& cSpec, V... values)
{
    char small[512];
    // snprintf returns the full length even when it has to cut, so a result that does not fit is
    // formatted again at its exact size. The values are plain copies, which makes the second pass
    // possible without reading the argument list again.
    int made = std::snprintf(small, sizeof small, cSpec.c_str(), values...);
    if (made < 0)
        return std::string();
    if (static_cast<size_t>(made) < sizeof small)
        return std::string(small, static_cast<size_t>(made));
    // The extra byte takes the terminator that snprintf writes and is removed again by the resize.
    std::string big(static_cast<size_t>(made) + 1, 0);
    std::snprintf(&big[0], big.size(), cSpec.c_str(), values...);
    big.resize(static_cast<size_t>(made));
    return big;
}

// Text of one narrow/wide text argument. With a precision the argument need
// not be terminated: no unit past the precision is read, and the cut falls
// on a character boundary.
void textOf(const char* pNarrow, int32_t precision, std::string& out)
{
    // The replacement goes through the precision like any other text, so "%.3s" with a null
    // argument prints "(nu".
    if (pNarrow == nullptr)
        pNarrow = "(null)";
    if (precision < 0)
        out = pNarrow;
    else
        out.assign(pNarrow, nlMbPrefixLength(pNarrow, static_cast<size_t>(precision)));
}

void textOf(const char16_t* pWide, int32_t precision, std::u16string& out)
{
    if (pWide == nullptr)
        pWide = u"(null)";
    if (precision < 0)
        out = pWide;
    else
        out.assign(pWide, nlU16PrefixLength(pWide, static_cast<size_t>(precision)));
}

// The C spelling of an integer conversion's length: "h" and "hh" make the
// runtime print the promoted argument as a short or a char.
const char* shortLength(const nlFormatSpec& spec)
{
    if (spec.length == nlFormatSpec::lengthShort)
        return "h";
    if (spec.length == nlFormatSpec::lengthChar)
        return "hh";
    return "";
}

void convertText(const std::u16string& wide, std::string& out)
{
    // A character with no form in the process code page appears as "_" in formatted text, instead
    // of the converter's default "?".
    nlWideToMb(wide.c_str(), out, "_");
}

void convertText(const std::string& narrow, std::u16string& out)
{
    // A failed conversion can leave the start of the text in out, so it is cleared before the
    // fallback. A carried byte keeps its value: 0xE9 becomes U+00E9.
    if (nlMbToWide(narrow.c_str(), out) != 0) {
        // Bytes that do not decode are carried over one by one.
        out.clear();
        for (unsigned char c : narrow)
            out += static_cast<char16_t>(c);
    }
}

// Appends to out and advances args as it goes. For one conversion the arguments are read in the
// order width, precision, value, as C callers pass them, so these steps must not be reordered.
template <typename C, typename Out>
void formatAll(const C* pFormat, Arguments& args, Out& out, bool wideFormat)
{
    if (pFormat == nullptr)
        return;
    for (const C* p = pFormat; *p != 0;) {
        if (*p != '%') {
            out += static_cast<typename Out::value_type>(*p++);
            continue;
        }
        ++p;
        nlFormatSpec spec = parseSpec(p);
        if (spec.conversion == 0) {
            // Not a conversion: shown as written.
            out += static_cast<typename Out::value_type>('%');
            // p still stands just after the '%', so the rest of the rejected specification is
            // copied as ordinary text and no argument is read: "%5y" comes out as "%5y".
            continue;
        }
        p += spec.consumed;
        if (spec.conversion == '%') {
            out += static_cast<typename Out::value_type>('%');
            continue;
        }
        int32_t width = spec.width;
        int32_t precision = spec.precision;
        if (spec.widthFromArgument) {
            // Negated in 64 bits: INT_MIN has no positive int.
            int64_t given = va_arg(args.list, int);
            // A negative width argument means left-justified with its magnitude, so -6 acts like
            // "%-6".
            if (given < 0) {
                given = -given;
                size_t n = std::strlen(spec.flags);
                if (n < sizeof spec.flags - 1 && std::strchr(spec.flags, '-') == nullptr)
                    spec.flags[n] = '-';
            }
            width = given > 100000 ? 100000 : static_cast<int32_t>(given);
        }
        if (spec.precisionFromArgument) {
            // A negative precision argument counts as no precision, which differs from 0: for a
            // text, 0 prints nothing and none prints it all.
            precision = va_arg(args.list, int);
            if (precision < 0)
                precision = -1;
        }
        // Limits the padding and digits one conversion can ask for. It is still needed for numbers
        // written in the format, since parseSpec can return up to 999999.
        if (width > 100000)
            width = 100000;
        if (precision > 100000)
            precision = 100000;
        std::string narrow;
        Out text;
        // The numeric and pointer cases leave their text in narrow, already padded by snprintf,
        // and break to the append after the switch. The character and text cases pad and append
        // for themselves, then continue.
        switch (nlFormatArgKind(spec, wideFormat)) {
        case nlArgInt32:
            narrow =
                cFormat(buildCSpec(spec, width, precision, shortLength(spec), spec.conversion), va_arg(args.list, int));
            break;
        case nlArgUInt32:
            narrow = cFormat(buildCSpec(spec, width, precision, shortLength(spec), spec.conversion),
                             va_arg(args.list, unsigned));
            break;
        case nlArgInt64:
            narrow = cFormat(buildCSpec(spec, width, precision, "ll", spec.conversion), va_arg(args.list, long long));
            break;
        case nlArgUInt64:
            narrow = cFormat(buildCSpec(spec, width, precision, "ll", spec.conversion),
                             va_arg(args.list, unsigned long long));
            break;
        case nlArgDouble:
            narrow = cFormat(buildCSpec(spec, width, precision, "", spec.conversion), va_arg(args.list, double));
            break;
        case nlArgLongDouble:
            narrow = cFormat(buildCSpec(spec, width, precision, "L", spec.conversion), va_arg(args.list, long double));
            break;
        // The precision is dropped because C leaves "%p" with a precision undefined.
        case nlArgPointer:
            narrow = cFormat(buildCSpec(spec, width, -1, "", 'p'), va_arg(args.list, void*));
            break;
        // The pointer is read so that the arguments after it stay in step, but nothing is stored
        // through it.
        case nlArgCountPointer:
            (void)va_arg(args.list, void*);
            continue;
        case nlArgNarrowChar: {
            // A char or char16_t passed through "..." is promoted to int, so both character cases
            // read an int and narrow it.
            char c = static_cast<char>(va_arg(args.list, int));
            std::string one(1, c);
            if constexpr (sizeof(typename Out::value_type) == 1)
                text = one;
            else
                convertText(one, text);
            appendPadded(out, text, spec, width);
            continue;
        }
        case nlArgWideChar: {
            std::u16string one(1, static_cast<char16_t>(va_arg(args.list, int)));
            if constexpr (sizeof(typename Out::value_type) == 1)
                convertText(one, text);
            else
                text = one;
            appendPadded(out, text, spec, width);
            continue;
        }
        case nlArgNarrowText: {
            std::string source;
            textOf(va_arg(args.list, const char*), precision, source);
            if constexpr (sizeof(typename Out::value_type) == 1)
                text = source;
            else
                convertText(source, text);
            appendPadded(out, text, spec, width);
            continue;
        }
        case nlArgWideText: {
            std::u16string source;
            // The precision limits units of the source, before conversion: "%.3ls" takes up to
            // three 16-bit units, which may become six bytes in UTF-8 narrow output.
            textOf(va_arg(args.list, const char16_t*), precision, source);
            if constexpr (sizeof(typename Out::value_type) == 1)
                convertText(source, text);
            else
                text = source;
            appendPadded(out, text, spec, width);
            continue;
        }
        case nlArgNone:
            continue;
        }
        appendAscii(out, narrow.data(), narrow.size());
    }
}
}  // namespace

nlFormatSpec nlParseFormatSpec(const char* pAfterPercent)
{
    return parseSpec(pAfterPercent);
}

nlFormatSpec nlParseFormatSpec(const char16_t* pAfterPercent)
{
    return parseSpec(pAfterPercent);
}

// For 'c' and 's' an explicit length decides first, and without one the argument has the width of
// the format. 'C' and 'S' ignore the length and take the opposite width, so "%S" in a wide format
// reads a narrow text.
nlArgKind nlFormatArgKind(const nlFormatSpec& spec, bool wideFormat)
{
    bool wide64 = spec.length == nlFormatSpec::lengthWide64;
    switch (spec.conversion) {
    case 'd':
    case 'i':
        return wide64 ? nlArgInt64 : nlArgInt32;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        return wide64 ? nlArgUInt64 : nlArgUInt32;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return spec.length == nlFormatSpec::lengthLongDouble ? nlArgLongDouble : nlArgDouble;
    case 'c':
        if (spec.length == nlFormatSpec::lengthLong)
            return nlArgWideChar;
        if (spec.length == nlFormatSpec::lengthShort || spec.length == nlFormatSpec::lengthChar)
            return nlArgNarrowChar;
        return wideFormat ? nlArgWideChar : nlArgNarrowChar;
    case 'C':
        return wideFormat ? nlArgNarrowChar : nlArgWideChar;
    case 's':
        if (spec.length == nlFormatSpec::lengthLong)
            return nlArgWideText;
        if (spec.length == nlFormatSpec::lengthShort || spec.length == nlFormatSpec::lengthChar)
            return nlArgNarrowText;
        return wideFormat ? nlArgWideText : nlArgNarrowText;
    case 'S':
        return wideFormat ? nlArgNarrowText : nlArgWideText;
    case 'p':
        return nlArgPointer;
    case 'n':
        return nlArgCountPointer;
    default:
        return nlArgNone;
    }
}

namespace {
// Formats from a copy of the caller's list, which stays where it was.
template <typename Out, typename C>
Out formatList(const C* pFormat, va_list arguments, bool wideFormat)
{
    Arguments args;
    va_copy(args.list, arguments);
    Out out;
    formatAll(pFormat, args, out, wideFormat);
    va_end(args.list);
    return out;
}

// The text's length is asked only when there is room to copy into; a text
// that does not fit is cut where cutAt says a character ends.
template <typename C, typename Length, typename Cut>
size_t copyBounded(C* pBuffer, size_t size, const C* pText, Length lengthOf, Cut cutAt)
{
    if (pBuffer == nullptr || size == 0)
        return 0;
    size_t length = lengthOf(pText);
    // A length equal to size does not fit either, because the terminator needs a unit: "abcd" with
    // size 4 is cut to "abc". A cut before a longer character can leave the result shorter still.
    if (length >= size)
        length = cutAt(pText, size - 1);
    // memmove allows pText to overlap pBuffer. A null text has length 0, so it never reaches this
    // call.
    if (length > 0)
        std::memmove(pBuffer, pText, length * sizeof(C));
    pBuffer[length] = 0;
    return length;
}
}  // namespace

std::string nlFormatV(const char* pFormat, va_list arguments)
{
    return formatList<std::string>(pFormat, arguments, false);
}

std::string nlFormat(const char* pFormat, ...)
{
    va_list arguments;
    va_start(arguments, pFormat);
    std::string out = nlFormatV(pFormat, arguments);
    va_end(arguments);
    return out;
}

std::u16string nlFormatWV(const char16_t* pFormat, va_list arguments)
{
    return formatList<std::u16string>(pFormat, arguments, true);
}

std::u16string nlFormatW(const char16_t* pFormat, ...)
{
    va_list arguments;
    va_start(arguments, pFormat);
    std::u16string out = nlFormatWV(pFormat, arguments);
    va_end(arguments);
    return out;
}

size_t nlCopyBounded(char* pBuffer, size_t size, const char* pText)
{
    return copyBounded(
        pBuffer, size, pText, [](const char* p) { return p == nullptr ? 0 : std::strlen(p); }, nlMbPrefixLength);
}

size_t nlCopyBoundedW(char16_t* pBuffer, size_t size, const char16_t* pText)
{
    // size counts 16-bit units, not bytes, and a null text gives an empty result.
    return copyBounded(pBuffer, size, pText, nlU16Length, nlU16PrefixLength);
}

size_t nlFormatToBufferV(char* pBuffer, size_t size, const char* pFormat, va_list arguments)
{
    // The temporary string lives until the copy is done. Since formatting finishes before the
    // buffer is written, an argument may point into pBuffer. The result is the length stored, not
    // the length needed as with snprintf.
    return nlCopyBounded(pBuffer, size, nlFormatV(pFormat, arguments).c_str());
}

size_t nlFormatToBuffer(char* pBuffer, size_t size, const char* pFormat, ...)
{
    va_list arguments;
    va_start(arguments, pFormat);
    size_t length = nlFormatToBufferV(pBuffer, size, pFormat, arguments);
    va_end(arguments);
    return length;
}

size_t nlFormatToBufferWV(char16_t* pBuffer, size_t size, const char16_t* pFormat, va_list arguments)
{
    // This follows the narrow form, with size and result in 16-bit units.
    return nlCopyBoundedW(pBuffer, size, nlFormatWV(pFormat, arguments).c_str());
}
