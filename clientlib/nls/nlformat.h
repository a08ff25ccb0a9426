// The repository's own formatter for message texts.
//
// Message bodies come from a data file, so they are never handed to the C
// runtime's printf family as formats. Every conversion is parsed here against
// a fixed grammar (flags, width, precision, length, letter); "%n", positional
// arguments and anything unknown are refused before any argument is read, and
// output goes to a sink that drops what passes its limit. Numbers are
// formatted by the runtime only from a format rebuilt here from checked parts.
//
// Argument kinds follow this system's conventions: a conversion without a
// 64-bit length modifier reads a 32-bit integer (the home platform's long is
// 32 bits), "ll", "I64", "j", "z" and "t" read 64 bits, "ls"/"S" read a
// 16-bit wide text (char16_t), "lc"/"C" a wide character.
//
// Stateless; safe in any thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Widening sign-extends a byte; narrowing keeps the low byte of a unit that
// came from a byte (0x0000-0x00FF, 0xFF80-0xFFFF) and gives "_" for any other
// unit, which has no byte form on this platform.
inline char16_t nlWidenByte(char c)
{
    return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
}
inline char nlNarrowUnit(char16_t unit)
{
    if (unit <= 0x00FF || unit >= 0xFF80)
        return static_cast<char>(unit & 0xFF);
    return '_';
}
size_t nlWideLength(const char16_t* text);

// The widest field a conversion pads to. The catalogue compiler refuses a
// wider one, and the formatter cuts a wider one from a foreign catalogue or
// an argument, so that one insert cannot fill the whole output.
constexpr int32_t NL_MAX_FIELD_WIDTH = 256;

enum class nlValueKind : uint8_t {
    Percent,  // "%%": no value
    Int32,
    Int64,
    Double,
    Text,      // const char*
    WideText,  // const char16_t*
    Char,      // int, one byte
    WideChar,  // int, one 16-bit unit
    Pointer
};

struct nlConversion {
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kFromArgument = -2;

    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int32_t width = kNone;
    int32_t precision = kNone;
    char letter = 0;
    nlValueKind kind = nlValueKind::Percent;
    // "h" (1) or "hh" (2) on an integer: the value is printed as a short or
    // a char, as the C runtime does; the argument read stays 32 bits.
    uint8_t narrowing = 0;
    size_t length = 0;  // bytes of the format that the conversion spans

    // Number of extra integer arguments ("*") read before the value.
    int32_t starCount() const { return (width == kFromArgument) + (precision == kFromArgument); }
    bool isInteger() const { return kind == nlValueKind::Int32 || kind == nlValueKind::Int64; }
};

// Parses the conversion at format[0] == '%' within count bytes. False for
// anything this formatter does not accept.
bool nlParseConversion(const char* format, size_t count, nlConversion& out);

// Checks a whole format. Returns the number of value conversions, or -1 with
// *badOffset set to the offset of the first refused '%'.
int32_t nlCheckFormat(const char* format, size_t count, size_t* badOffset);

// Bounded output. Characters past the limit are dropped and noted; the cut
// falls on a character boundary (narrow text in the process code page, wide
// text outside a surrogate pair), and nothing is written after it.
class nlFormatSink {
public:
    explicit nlFormatSink(size_t limit) : mLimit(limit) {}
    virtual ~nlFormatSink() = default;

    void putNarrow(const char* text, size_t count);
    void putWide(const char16_t* text, size_t count);
    void putBlanks(size_t count);
    size_t written() const { return mWritten; }
    bool truncated() const { return mTruncated; }

protected:
    virtual void writeNarrow(const char* text, size_t count) = 0;
    virtual void writeWide(const char16_t* text, size_t count) = 0;

private:
    size_t room(size_t wanted);

    size_t mLimit;
    size_t mWritten = 0;
    bool mTruncated = false;
};

// Where the formatter takes the values of its conversions from. A conversion
// asks for the kind it prints; the source answers with what it holds.
class nlArgumentSource {
public:
    virtual ~nlArgumentSource() = default;
    virtual int64_t takeInteger(bool is64) = 0;  // also '*' fields and characters
    virtual double takeDouble() = 0;
    virtual const char* takeText() = 0;          // may be null
    virtual const char16_t* takeWideText() = 0;  // may be null
    virtual const void* takePointer() = 0;
};

// The C runtime's argument list: each value is read as the kind the
// conversion names, so the caller must pass exactly those kinds.
class nlVaListSource : public nlArgumentSource {
public:
    explicit nlVaListSource(va_list* args) : mArgs(args) {}
    int64_t takeInteger(bool is64) override;
    double takeDouble() override;
    const char* takeText() override;
    const char16_t* takeWideText() override;
    const void* takePointer() override;

private:
    va_list* mArgs;
};

// One insert whose kind is known, as the class library passes them.
struct nlInsertValue {
    nlValueKind kind;  // Int32, Int64, Double, Text or WideText
    bool isUnsigned;
    int64_t integer;
    double real;
    const char* text;
    const char16_t* wide;
};

// Inserts of known kinds. A conversion that asks for another kind gets the
// value converted (a number as its decimal text, a narrow text widened, a wide
// text narrowed, a narrow text where a number is due read as a decimal
// number, 0 when it is none), and a conversion beyond the last insert gets 0
// or the empty text. No read ever leaves the array.
class nlValueSource : public nlArgumentSource {
public:
    nlValueSource(const nlInsertValue* values, size_t count) : mValues(values), mCount(count) {}
    ~nlValueSource() override;
    nlValueSource(const nlValueSource&) = delete;
    nlValueSource& operator=(const nlValueSource&) = delete;

    int64_t takeInteger(bool is64) override;
    double takeDouble() override;
    const char* takeText() override;
    const char16_t* takeWideText() override;
    const void* takePointer() override;

private:
    const nlInsertValue* next();
    void numberText(const nlInsertValue& v);

    const nlInsertValue* mValues;
    size_t mCount;
    size_t mNext = 0;
    char mNumber[64] = "";
    char* mNarrow = nullptr;  // the last text converted for a conversion
    char16_t* mWide = nullptr;
};

// Reads one conversion's arguments (its "*" values first) and writes the
// result. "%%" writes a percent sign and reads nothing.
void nlFormatConversion(nlFormatSink& sink, const nlConversion& conversion, nlArgumentSource& args);

// Formats a whole format with its arguments in order. Returns 0, or -1 when
// the format is refused; then nothing is read and nothing written.
int32_t nlFormatDirect(nlFormatSink& sink, const char* format, size_t count, nlArgumentSource& args);
