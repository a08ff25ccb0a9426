#ifndef KORVANE_CLIENTLIB_NLS_NLPRINTF_H
#define KORVANE_CLIENTLIB_NLS_NLPRINTF_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// The library's printf engine. Formats are those of the home platform's C
// runtime, which the repository texts and the library's own trace texts are
// written in: "l" on an integer conversion means 32 bits (the home platform's
// long), "ll", "I64", "j", "z", "t" and "I" mean 64 bits; in a narrow format
// "%ls", "%S", "%lc" and "%C" take 16-bit wide arguments, in a wide format
// "%s" and "%c" do and "%hs", "%hc" take narrow ones. Every argument is read
// as the kind its conversion names. "%n" consumes its pointer and writes
// nothing, since formats may come from files. Stateless; any thread.

// One conversion of a format, as parsed after its '%'.
struct nlFormatSpec {
    enum Length {
        lengthDefault,
        lengthShort,   // h
        lengthChar,    // hh
        lengthLong,    // l, w
        lengthWide64,  // ll, q, I64, j, z, t, I
        lengthLongDouble,
    };
    char flags[8] = {0};     // up to seven of "-+ #0'"
    int32_t width = -1;      // -1 none; widthFromArgument when '*'
    int32_t precision = -1;  // -1 none; precisionFromArgument when ".*"
    bool widthFromArgument = false;
    bool precisionFromArgument = false;
    Length length = lengthDefault;
    char conversion = 0;  // d i o u x X e E f F g G a A c C s S p n %, 0 when unknown
    size_t consumed = 0;  // characters of the format after '%' that the spec occupies
};

// What a conversion reads from the argument list.
enum nlArgKind {
    nlArgNone,
    nlArgInt32,
    nlArgUInt32,
    nlArgInt64,
    nlArgUInt64,
    nlArgDouble,
    nlArgLongDouble,
    nlArgNarrowText,
    nlArgWideText,
    nlArgNarrowChar,
    nlArgWideChar,
    nlArgPointer,
    nlArgCountPointer,
};

// Parses the conversion that starts after a '%'. A format that ends inside
// the spec gives conversion 0 and consumed up to its end.
nlFormatSpec nlParseFormatSpec(const char* pAfterPercent);
nlFormatSpec nlParseFormatSpec(const char16_t* pAfterPercent);

// Kind of the value argument of a spec (after its '*' arguments); wideFormat
// selects the wide-format meaning of s, c, S and C.
nlArgKind nlFormatArgKind(const nlFormatSpec& spec, bool wideFormat);

// Formats into a new string / wide string.
std::string nlFormatV(const char* pFormat, va_list arguments);
std::string nlFormat(const char* pFormat, ...);
std::u16string nlFormatWV(const char16_t* pFormat, va_list arguments);
std::u16string nlFormatW(const char16_t* pFormat, ...);

// Formats into a caller's buffer of size bytes (or wide characters), always
// zero-terminated when size > 0 and cut to fit. Returns the length written.
size_t nlFormatToBufferV(char* pBuffer, size_t size, const char* pFormat, va_list arguments);
size_t nlFormatToBuffer(char* pBuffer, size_t size, const char* pFormat, ...);
size_t nlFormatToBufferWV(char16_t* pBuffer, size_t size, const char16_t* pFormat, va_list arguments);

// Copies text into a buffer of size units, cut to fit and terminated.
size_t nlCopyBounded(char* pBuffer, size_t size, const char* pText);
size_t nlCopyBoundedW(char16_t* pBuffer, size_t size, const char16_t* pText);

#endif
