/*
 * Parses and runs printf-style formats without passing the caller's format to the C runtime.
 * nlFormatDirect first has nlCheckFormat try every conversion, then walks the format again,
 * sending literal text to the sink and each conversion to nlFormatConversion. That function takes
 * values from an argument source in strict order (width, precision, value), since a source can
 * only move forward. The sink counts what it has written against its limit and, once a write does
 * not fit, ignores all later ones. Two sources exist: one reads a va_list as it is, the other
 * converts typed inserts to the kind asked for.
 */
#include "clientlib/nls/nlformat.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "clientlib/nls/nlmbconv.h"

namespace {

// Widths and precisions beyond these are cut, so that one number always fits
// the local buffer below (a double in %f needs up to 309 digits).
constexpr int32_t kMaxWidth = NL_MAX_FIELD_WIDTH;
constexpr int32_t kMaxPrecision = 128;

// Compares the char directly, so a negative char from multi-byte text is simply no digit, whatever
// the locale.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal field; false when it does not fit 32 bits.
bool readNumber(const char* format, size_t count, size_t& i, int32_t& value)
{
    // Kept in 64 bits so the test comes after the step: the largest value accepted so far,
    // 2147483647, times ten plus nine still fits. With no digit at i the result is 0 and i does
    // not move, which makes "%.f" a precision of 0.
    int64_t v = 0;
    while (i < count && isDigit(format[i])) {
        v = v * 10 + (format[i] - '0');
        if (v > 0x7FFFFFFF)
            return false;
        ++i;
    }
    value = static_cast<int32_t>(v);
    return true;
}

void writePadded(nlFormatSink& sink, const nlConversion& c, int32_t width, const char* text, size_t len)
{
    // Width 5 with 3 bytes of text gives 2 blanks. A width of kNone (-1) is caught by the sign
    // test before the cast to size_t would turn it into a huge number.
    size_t pad = width > 0 && static_cast<size_t>(width) > len ? width - len : 0;
    if (!c.left)
        sink.putBlanks(pad);
    sink.putNarrow(text, len);
    if (c.left)
        sink.putBlanks(pad);
}

void writePaddedWide(nlFormatSink& sink, const nlConversion& c, int32_t width, const char16_t* text, size_t len)
{
    // The width counts 16-bit units here, not characters, so a surrogate pair uses up two of its
    // columns.
    size_t pad = width > 0 && static_cast<size_t>(width) > len ? width - len : 0;
    if (!c.left)
        sink.putBlanks(pad);
    sink.putWide(text, len);
    if (c.left)
        sink.putBlanks(pad);
}

// Builds "%<flags><width>.<precision><length><letter>" from checked parts.
void buildNumberFormat(char* out, const nlConversion& c, int32_t width, int32_t precision)
{
    // The output has no size parameter, so the caller's buffer must hold the longest case: percent
    // sign, five flags, "256", ".128", two length letters, the conversion letter and the
    // terminator, 17 bytes in all.
    char* p = out;
    *p++ = '%';
    if (c.left)
        *p++ = '-';
    if (c.plus)
        *p++ = '+';
    if (c.space)
        *p++ = ' ';
    if (c.alternate)
        *p++ = '#';
    if (c.zero)
        *p++ = '0';
    // Callers pass width and precision after "*" has been resolved, so a negative value here means
    // absent and is left out; a precision of 0 is still written, because it differs from none.
    if (width > 0)
        p += std::snprintf(p, 8, "%d", static_cast<int>(std::min(width, kMaxWidth)));
    if (precision >= 0)
        p += std::snprintf(p, 8, ".%d", static_cast<int>(std::min(precision, kMaxPrecision)));
    if (c.kind == nlValueKind::Int64) {
        *p++ = 'l';
        *p++ = 'l';
    }
    // Only Int32 gets the "h" letters; the value is still passed as an int, and the runtime
    // narrows it while printing.
    for (uint8_t h = 0; c.kind == nlValueKind::Int32 && h < c.narrowing; ++h)
        *p++ = 'h';
    *p++ = c.letter;
    *p = '\0';
}

}  // namespace

// Counts units up to the terminator, and gives 0 for null as for an empty text.
size_t nlWideLength(const char16_t* text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

// Example: "%-08.3lld" sets left and zero, width 8, precision 3, kind Int64, letter 'd' and length
// 9. On false, out may be partly filled and must not be used.
bool nlParseConversion(const char* format, size_t count, nlConversion& out)
{
    out = nlConversion();
    if (count < 2 || format[0] != '%')
        return false;
    size_t i = 1;
    // Only an immediate second '%' counts as the percent sign; "%5%" reaches the letter switch and
    // is refused.
    if (format[i] == '%') {
        out.letter = '%';
        out.kind = nlValueKind::Percent;
        out.length = 2;
        return true;
    }
    // Flags may repeat and come in any order. A leading zero is taken here, so "%08d" is the zero
    // flag with width 8.
    for (; i < count; ++i) {
        char f = format[i];
        if (f == '-')
            out.left = true;
        else if (f == '+')
            out.plus = true;
        else if (f == ' ')
            out.space = true;
        else if (f == '#')
            out.alternate = true;
        else if (f == '0')
            out.zero = true;
        else
            break;
    }
    if (i < count && format[i] == '*') {
        out.width = nlConversion::kFromArgument;
        ++i;
    } else if (i < count && isDigit(format[i])) {
        if (!readNumber(format, count, i, out.width))
            return false;
        if (i < count && format[i] == '$')
            return false;  // positional arguments cannot be checked against the inserts
    }
    if (i < count && format[i] == '.') {
        ++i;
        if (i < count && format[i] == '*') {
            out.precision = nlConversion::kFromArgument;
            ++i;
        } else {
            out.precision = 0;
            if (!readNumber(format, count, i, out.precision))
                return false;
        }
    }
    // Length modifier.
    enum { None, Short, Long, Wide64 } length = None;
    // Longer modifiers are tried before their own prefixes: with "h" tested first, the second
    // letter of "hh" would be read as the conversion letter.
    if (i < count) {
        const char* m = format + i;
        size_t left = count - i;
        if (left >= 2 && m[0] == 'h' && m[1] == 'h') {
            length = Short;
            out.narrowing = 2;
            i += 2;
        } else if (m[0] == 'h') {
            length = Short;
            out.narrowing = 1;
            i += 1;
        } else if (left >= 2 && m[0] == 'l' && m[1] == 'l') {
            length = Wide64;
            i += 2;
        } else if (m[0] == 'l') {
            length = Long;
            i += 1;
        } else if (m[0] == 'j' || m[0] == 'z' || m[0] == 't') {
            length = Wide64;
            i += 1;
        } else if (left >= 3 && m[0] == 'I' && m[1] == '6' && m[2] == '4') {
            length = Wide64;
            i += 3;
        } else if (left >= 3 && m[0] == 'I' && m[1] == '3' && m[2] == '2') {
            length = Long;
            i += 3;
        }
    }
    // The format ended before its letter, as in "%5" or "%ll".
    if (i >= count)
        return false;
    char letter = format[i++];
    out.length = i;
    // "h" is accepted on text and characters, where it means the narrow form, but narrowing is
    // kept for integers alone.
    if (letter != 'd' && letter != 'i' && letter != 'u' && letter != 'o' && letter != 'x' && letter != 'X')
        out.narrowing = 0;
    switch (letter) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        out.letter = letter;
        out.kind = length == Wide64 ? nlValueKind::Int64 : nlValueKind::Int32;
        return true;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        // A single "l" is accepted and changes nothing, as "%lf" reads a double too;
        // buildNumberFormat writes no length for this kind.
        if (length == Short || length == Wide64)
            return false;
        out.letter = letter;
        out.kind = nlValueKind::Double;
        return true;
    case 's':
        if (length == Wide64)
            return false;
        out.letter = 's';
        out.kind = length == Long ? nlValueKind::WideText : nlValueKind::Text;
        return true;
    // The capital forms are stored as the lower-case letter with a wide kind, so later code looks
    // at the kind alone.
    case 'S':
        if (length != None)
            return false;
        out.letter = 's';
        out.kind = nlValueKind::WideText;
        return true;
    case 'c':
        if (length == Wide64)
            return false;
        out.letter = 'c';
        out.kind = length == Long ? nlValueKind::WideChar : nlValueKind::Char;
        return true;
    case 'C':
        if (length != None)
            return false;
        out.letter = 'c';
        out.kind = nlValueKind::WideChar;
        return true;
    case 'p':
        if (length != None)
            return false;
        out.letter = 'p';
        out.kind = nlValueKind::Pointer;
        return true;
    default:
        return false;  // 'n' among them: it writes through an argument
    }
}

// "*" fields are not part of the count: "%*d" counts as one value though it reads two arguments.
// On success *badOffset is left untouched.
int32_t nlCheckFormat(const char* format, size_t count, size_t* badOffset)
{
    int32_t values = 0;
    for (size_t i = 0; i < count; ++i) {
        if (format[i] != '%')
            continue;
        nlConversion c;
        if (!nlParseConversion(format + i, count - i, c)) {
            if (badOffset)
                *badOffset = i;
            return -1;
        }
        if (c.kind != nlValueKind::Percent)
            ++values;
        // Moves to the last byte of the conversion, and the loop's own step passes it. In "a%5dz"
        // the conversion at 1 has length 3, so i becomes 3 and then 4, the 'z'.
        i += c.length - 1;
    }
    return values;
}

// A request that exactly fills the limit is not a truncation. The limit counts whatever units the
// caller puts, bytes for narrow text and 16-bit units for wide text.
size_t nlFormatSink::room(size_t wanted)
{
    size_t left = mLimit - mWritten;
    if (wanted > left) {
        mTruncated = true;
        return left;
    }
    return wanted;
}

void nlFormatSink::putNarrow(const char* text, size_t count)
{
    // After a cut, later pieces are dropped even if they would fit, so the output stays an
    // unbroken beginning of the full text.
    if (mTruncated)
        return;
    size_t n = room(count);
    // The prefix is shortened only on a cut: with limit 10, 8 bytes written and 5 offered, at most
    // 2 go out, and fewer if they would split a character.
    if (n < count)
        n = nlMbPrefixLength(text, n);
    if (n == 0)
        return;
    writeNarrow(text, n);
    mWritten += n;
}

void nlFormatSink::putWide(const char16_t* text, size_t count)
{
    if (mTruncated)
        return;
    size_t n = room(count);
    if (n < count) {
        n = nlU16PrefixLength(text, n);
        // Units 0xFF80-0xFFFF before the cut may be the bytes of a narrow
        // text widened one by one (nlWidenByte): they are cut where a
        // multi-byte character of the process code page ends.
        size_t start = n;
        // Steps back over the unbroken run of such units; only that run is turned back into bytes
        // and measured, and the units before it stay as they are.
        while (start > 0 && text[start - 1] >= 0xFF80)
            --start;
        if (start < n) {
            std::string bytes;
            for (size_t i = start; i < n; ++i)
                bytes.push_back(static_cast<char>(text[i] & 0xFF));
            n = start + nlMbPrefixLength(bytes.c_str(), bytes.size());
        }
    }
    if (n == 0)
        return;
    writeWide(text, n);
    mWritten += n;
}

// Writes the padding in slices of the blank string, its terminator excluded, and stops at the
// first cut, so a large count does not keep looping over a full sink.
void nlFormatSink::putBlanks(size_t count)
{
    static const char blanks[] = "                                                                ";
    while (count > 0) {
        size_t n = std::min(count, sizeof blanks - 1);
        putNarrow(blanks, n);
        count -= n;
        if (truncated())
            return;
    }
}

void nlFormatConversion(nlFormatSink& sink, const nlConversion& c, nlArgumentSource& args)
{
    if (c.kind == nlValueKind::Percent) {
        sink.putNarrow("%", 1);
        return;
    }
    // A copy, because a negative "*" width changes the left flag and the parsed conversion is
    // const.
    nlConversion conv = c;
    int32_t width = c.width;
    int32_t precision = c.precision;
    if (width == nlConversion::kFromArgument) {
        width = static_cast<int32_t>(args.takeInteger(false));
        if (width < 0) {
            conv.left = true;
            // INT32_MIN has no positive counterpart, so negating it would overflow; it becomes no
            // width. A width argument of -6 becomes left-aligned, width 6.
            width = width == INT32_MIN ? 0 : -width;
        }
    }
    if (precision == nlConversion::kFromArgument) {
        precision = static_cast<int32_t>(args.takeInteger(false));
        // A negative precision argument counts as none given, as in printf.
        if (precision < 0)
            precision = nlConversion::kNone;
    }
    width = std::min(width, kMaxWidth);
    // The largest double in "%f" at precision 128 takes 439 characters (sign, 309 digits, point,
    // 128 decimals), which fits.
    char buffer[1024];
    char format[48];
    switch (c.kind) {
    case nlValueKind::Int32: {
        // The same 32 bits serve signed and unsigned letters, so -1 under "%x" prints ffffffff.
        int value = static_cast<int>(args.takeInteger(false));
        buildNumberFormat(format, conv, width, precision);
        int n = std::snprintf(buffer, sizeof buffer, format, value);
        // snprintf returns the length it wanted, which can exceed the buffer, or a negative value
        // on failure; the clamp keeps the read inside the buffer, and a failure writes nothing.
        sink.putNarrow(buffer, n < 0 ? 0 : std::min<size_t>(n, sizeof buffer - 1));
        break;
    }
    case nlValueKind::Int64: {
        long long value = args.takeInteger(true);
        buildNumberFormat(format, conv, width, precision);
        int n = std::snprintf(buffer, sizeof buffer, format, value);
        sink.putNarrow(buffer, n < 0 ? 0 : std::min<size_t>(n, sizeof buffer - 1));
        break;
    }
    case nlValueKind::Double: {
        double value = args.takeDouble();
        buildNumberFormat(format, conv, width, precision);
        int n = std::snprintf(buffer, sizeof buffer, format, value);
        sink.putNarrow(buffer, n < 0 ? 0 : std::min<size_t>(n, sizeof buffer - 1));
        break;
    }
    case nlValueKind::Pointer: {
        const void* value = args.takePointer();
        int n = std::snprintf(buffer, sizeof buffer, "%p", value);
        // The width is applied here, not by the runtime; precision and the other flags have no
        // effect on a pointer.
        writePadded(sink, conv, width, buffer, n < 0 ? 0 : static_cast<size_t>(n));
        break;
    }
    case nlValueKind::Text: {
        const char* value = args.takeText();
        if (!value)
            value = "(null)";
        // With a precision the text need not be terminated: nothing past it
        // is read, and the cut falls on a character boundary.
        size_t len = precision < 0 ? std::strlen(value) : nlMbPrefixLength(value, static_cast<size_t>(precision));
        writePadded(sink, conv, width, value, len);
        break;
    }
    case nlValueKind::WideText: {
        const char16_t* value = args.takeWideText();
        if (!value)
            value = u"(null)";
        size_t len = precision < 0 ? nlWideLength(value) : nlU16PrefixLength(value, static_cast<size_t>(precision));
        writePaddedWide(sink, conv, width, value, len);
        break;
    }
    case nlValueKind::Char: {
        char value = static_cast<char>(args.takeInteger(false));
        // The length is given as 1, so a zero character is written as a byte and does not end the
        // text.
        writePadded(sink, conv, width, &value, 1);
        break;
    }
    case nlValueKind::WideChar: {
        char16_t value = static_cast<char16_t>(args.takeInteger(false));
        writePaddedWide(sink, conv, width, &value, 1);
        break;
    }
    case nlValueKind::Percent:
        break;
    }
}

int32_t nlFormatDirect(nlFormatSink& sink, const char* format, size_t count, nlArgumentSource& args)
{
    // Checking the whole format first is what allows a refusal with nothing yet written, and lets
    // the loop below ignore the result of its second parse.
    if (nlCheckFormat(format, count, nullptr) < 0)
        return -1;
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        if (format[i] != '%')
            continue;
        sink.putNarrow(format + start, i - start);
        nlConversion c;
        nlParseConversion(format + i, count - i, c);
        // Runs even when the sink is already cut, so the arguments are still consumed in step.
        nlFormatConversion(sink, c, args);
        i += c.length - 1;
        start = i + 1;
    }
    // Writes the text after the last conversion, or the whole format when there was none. A cut in
    // the sink does not change the return value of 0; the caller asks truncated().
    sink.putNarrow(format + start, count - start);
    return 0;
}

// ---- argument sources ----------------------------------------------------------

int64_t nlVaListSource::takeInteger(bool is64)
{
    // Characters and shorts arrive promoted to int. Reading through the pointer advances the
    // caller's own va_list, so the next take continues where this one stopped.
    return is64 ? va_arg(*mArgs, long long) : va_arg(*mArgs, int);
}

double nlVaListSource::takeDouble()
{
    return va_arg(*mArgs, double);
}

const char* nlVaListSource::takeText()
{
    return va_arg(*mArgs, const char*);
}

const char16_t* nlVaListSource::takeWideText()
{
    return va_arg(*mArgs, const char16_t*);
}

const void* nlVaListSource::takePointer()
{
    return va_arg(*mArgs, const void*);
}

nlValueSource::~nlValueSource()
{
    // Texts returned from these buffers end with the source. free accepts null, so a source that
    // converted nothing needs no test.
    std::free(mNarrow);
    std::free(mWide);
}

const nlInsertValue* nlValueSource::next()
{
    // "*" fields use up inserts too: "%*d" with 5 and 42 prints 42 in width 5. At the end mNext
    // stays at mCount, so further calls keep giving null.
    return mNext < mCount ? &mValues[mNext++] : nullptr;
}

// Overwrites the one number buffer, so an earlier result is lost; the formatter writes each value
// out before it takes the next. An unsigned insert holding the bits of -1 prints as
// 18446744073709551615.
void nlValueSource::numberText(const nlInsertValue& v)
{
    if (v.kind == nlValueKind::Double)
        std::snprintf(mNumber, sizeof mNumber, "%g", v.real);
    else if (v.isUnsigned)
        std::snprintf(mNumber, sizeof mNumber, "%llu", static_cast<unsigned long long>(v.integer));
    else
        std::snprintf(mNumber, sizeof mNumber, "%lld", static_cast<long long>(v.integer));
}

int64_t nlValueSource::takeInteger(bool is64)
{
    const nlInsertValue* v = next();
    if (!v)
        return 0;
    // Stays 0 for a wide text or a null narrow one.
    int64_t value = 0;
    if (v->kind == nlValueKind::Int32 || v->kind == nlValueKind::Int64) {
        value = v->integer;
    } else if (v->kind == nlValueKind::Double) {
        // Cut to the integer read, not converted past it (which is undefined):
        // NaN gives 0.
        const double low = is64 ? -9223372036854775808.0 : -2147483648.0;
        // The 64-bit bound is not exact in a double and rounds up to 2 to the power 63, so the
        // test must be >=: every double below it converts without overflow. For a 32-bit read, 3e9
        // gives 2147483647.
        const double high = is64 ? 9223372036854775807.0 : 2147483647.0;
        double real = v->real;
        if (!(real == real))
            real = 0;
        if (real <= low)
            return is64 ? INT64_MIN : INT32_MIN;
        if (real >= high)
            return is64 ? INT64_MAX : INT32_MAX;
        value = static_cast<int64_t>(real);
    } else if (v->kind == nlValueKind::Text && v->text)
        value = std::strtoll(v->text, nullptr, 10);
    // A 64-bit insert read as 32 bits keeps its low half: 4294967297 becomes 1.
    return is64 ? value : static_cast<int32_t>(value);
}

double nlValueSource::takeDouble()
{
    const nlInsertValue* v = next();
    if (!v)
        return 0;
    if (v->kind == nlValueKind::Double)
        return v->real;
    // Going through uint64_t keeps a large unsigned value from turning negative.
    if (v->kind == nlValueKind::Int32 || v->kind == nlValueKind::Int64)
        return v->isUnsigned ? static_cast<double>(static_cast<uint64_t>(v->integer)) : static_cast<double>(v->integer);
    if (v->kind == nlValueKind::Text && v->text)
        return std::strtod(v->text, nullptr);
    return 0;
}

const char* nlValueSource::takeText()
{
    const nlInsertValue* v = next();
    if (!v)
        return "";
    if (v->kind == nlValueKind::Text)
        return v->text;
    if (v->kind == nlValueKind::WideText) {
        if (!v->wide)
            return nullptr;
        size_t n = nlWideLength(v->wide);
        // One byte per unit is enough, since nlNarrowUnit gives exactly one. If realloc fails the
        // old block is still owned by mNarrow and freed by the destructor, hence the separate
        // pointer.
        char* grown = static_cast<char*>(std::realloc(mNarrow, n + 1));
        if (!grown)
            return "";
        mNarrow = grown;
        for (size_t i = 0; i < n; ++i)
            mNarrow[i] = nlNarrowUnit(v->wide[i]);
        mNarrow[n] = '\0';
        return mNarrow;
    }
    numberText(*v);
    return mNumber;
}

const char16_t* nlValueSource::takeWideText()
{
    const nlInsertValue* v = next();
    if (!v)
        return u"";
    if (v->kind == nlValueKind::WideText)
        return v->wide;
    const char* narrow = nullptr;
    if (v->kind == nlValueKind::Text) {
        if (!v->text)
            return nullptr;
        narrow = v->text;
    } else {
        numberText(*v);
        narrow = mNumber;
    }
    size_t n = std::strlen(narrow);
    char16_t* grown = static_cast<char16_t*>(std::realloc(mWide, (n + 1) * sizeof(char16_t)));
    if (!grown)
        return u"";
    mWide = grown;
    // Each byte becomes one unit with no decoding: 0xE9 turns into 0xFFE9, which nlNarrowUnit
    // turns back into 0xE9. A multi-byte character thus spans several units, the case putWide
    // handles when it cuts.
    for (size_t i = 0; i < n; ++i)
        mWide[i] = nlWidenByte(narrow[i]);
    mWide[n] = 0;
    return mWide;
}

const void* nlValueSource::takePointer()
{
    const nlInsertValue* v = next();
    if (!v)
        return nullptr;
    if (v->kind == nlValueKind::Text)
        return v->text;
    if (v->kind == nlValueKind::WideText)
        return v->wide;
    // A number gives null instead of being used as an address, but its insert is consumed all the
    // same.
    return nullptr;
}
