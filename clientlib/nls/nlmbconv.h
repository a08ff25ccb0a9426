#ifndef KORVANE_CLIENTLIB_NLS_NLMBCONV_H
#define KORVANE_CLIENTLIB_NLS_NLMBCONV_H

#include <cstddef>
#include <cstdint>
#include <string>

// Conversions between the process code page (the multi-byte texts of the
// process locale) and 16-bit wide text, which every width-crossing function
// of the library goes through. Characters beyond 16 bits travel as surrogate
// pairs. Stateless apart from the process locale; callable from any thread.

// The fixed conversion limit of the library: texts converted through its
// buffers are cut at this many wide characters.
constexpr size_t NL_MBCONV_CHARS = 6767;

// The text that an invalid multi-byte source becomes (34 characters).
extern const char16_t nlInvalidSourceText[];
constexpr size_t NL_INVALID_SOURCE_LENGTH = 34;

// Converts count bytes of a multi-byte text (stopping at a zero byte) into
// wide text. Returns 0, or -1 when the source is not a valid multi-byte text
// (out then holds what converted before the fault).
int32_t nlMbToWide(const char* pText, size_t count, std::u16string& out);
inline int32_t nlMbToWide(const char* pText, std::u16string& out)
{
    return nlMbToWide(pText, static_cast<size_t>(-1), out);
}

// Converts count wide characters (stopping at a zero) into the process code
// page. Characters without a multi-byte form become pReplacement (none when
// null); returns 0, or -1 when at least one character had no form.
int32_t nlWideToMb(const char16_t* pText, size_t count, std::string& out, const char* pReplacement = "?");
inline int32_t nlWideToMb(const char16_t* pText, std::string& out, const char* pReplacement = "?")
{
    return nlWideToMb(pText, static_cast<size_t>(-1), out, pReplacement);
}

// Length of a zero-terminated wide text (null counts as empty).
size_t nlU16Length(const char16_t* pText);

// Where a text bounded to limit units may be cut: the length of its longest
// prefix of at most limit units (stopping at a zero) that ends on a character
// boundary. The narrow form reads no byte past the limit and counts a byte
// that does not decode as one character; the wide form never ends on the
// first half of a surrogate pair.
size_t nlMbPrefixLength(const char* pText, size_t limit);
size_t nlU16PrefixLength(const char16_t* pText, size_t limit);

// One code point from a wide text (surrogate pairs joined); advances pText.
char32_t nlNextCodePoint(const char16_t*& pText);
// Appends a code point as one or two 16-bit units.
void nlAppendCodePoint(std::u16string& out, char32_t codePoint);

#endif
