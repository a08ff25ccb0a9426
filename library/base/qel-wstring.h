#ifndef KORVANE_LIBRARY_BASE_QEL_WSTRING_H
#define KORVANE_LIBRARY_BASE_QEL_WSTRING_H

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string_view>

#include "library/base/qel-copyonwritememory.h"
#include "library/base/qel-cstring.h"

// Wide string value of 16-bit characters on a copy-on-write block, with the
// sharing rules of QEL_CString. The block's capacity is counted in bytes.
// Narrow and wide convert without a code page: widening sign-extends each
// byte (0xE4 becomes 0xFFE4), narrowing keeps each character's low byte, so
// a narrow-wide-narrow round trip gives back the same bytes.
//
// Case arguments take QEL_CString::CaseCompare values (0 exact, non-zero
// ignore case), strip types QEL_CString::StripType values. Errors and
// threading contract as for QEL_CString.
class QEL_WString {
public:
    QEL_WString();                      // capacity 40 bytes
    QEL_WString(char c);                // sign-extended; 40 bytes
    QEL_WString(char16_t c);            // 40 bytes
    QEL_WString(char c, size_t count);  // capacity 2 x count
    QEL_WString(char16_t c, size_t count);
    QEL_WString(const QEL_CString& narrow);  // takes narrow.data()
    QEL_WString(const char* pText);
    QEL_WString(const char* pText, size_t n);
    QEL_WString(const char16_t* pText);
    QEL_WString(const char16_t* pText, size_t n);
    explicit QEL_WString(size_t count);  // empty, 2 x count bytes
    QEL_WString(const QEL_WString& other) = default;
    ~QEL_WString() = default;

    QEL_WString& operator=(const QEL_WString& other) = default;
    QEL_WString& operator=(const char16_t* pText);

    size_t length() const noexcept { return mLength; }
    bool isEmpty() const noexcept { return mLength == 0; }
    size_t capacity() const noexcept { return mMemory.capacity(); }  // bytes

    // The terminated text (one 16-bit zero at index length). The terminator
    // is written while the block has no other owner; a shared block that has
    // it already is left shared, and only one that lacks it is copied first.
    const char16_t* data() const;
    operator const char16_t*() const { return data(); }
    // The characters without a terminator, valid until the string changes;
    // never copies or writes (see QEL_CString::view).
    std::u16string_view view() const noexcept { return std::u16string_view(chars(), mLength); }

    char16_t& operator[](size_t index);
    char16_t operator[](size_t index) const;

    // Exact: -1 or 1 by the first differing characters as unsigned values.
    // Ignore case: the difference of their upper cases (qel-casefolding,
    // the same under every locale).
    int32_t compareTo(const QEL_WString& other, int caseCompare = QEL_CString::exact) const;
    int32_t compareTo(const char16_t* pText, int caseCompare = QEL_CString::exact) const;
    // compareTo(other) == 0, in one comparison of the characters' bytes.
    bool equals(const QEL_WString& other) const noexcept;
    // ELF hash over the characters taken as unsigned values.
    uint32_t hash() const noexcept;

    QEL_WString& append(const QEL_WString& other);
    QEL_WString& append(const char16_t* pText);
    QEL_WString& append(const char16_t* pText, size_t n);
    QEL_WString& append(char16_t c);
    QEL_WString& operator+=(const QEL_WString& other) { return append(other); }
    QEL_WString& operator+=(const char16_t* pText) { return append(pText); }
    QEL_WString& prepend(const QEL_WString& other);
    QEL_WString& prepend(const char16_t* pText);
    QEL_WString& insert(size_t position, const QEL_WString& other);
    QEL_WString& insert(size_t position, const char16_t* pText);

    // Unlike the narrow string, a range past the end raises; a count of 0
    // with start not beyond the end gives the empty string.
    QEL_WString subString(size_t start, size_t count) const;
    QEL_WString subString(size_t start) const;
    QEL_WString& remove(size_t position, size_t count);
    // Position must lie inside the string.
    QEL_WString& remove(size_t position);
    QEL_WString strip(int stripType, char16_t c) const;
    QEL_WString trim(int stripType) const;

    // As QEL_CString::index; a start beyond the length gives -1, and ignore
    // case compares the upper cases of qel-casefolding.
    int32_t index(const char16_t* pPattern, size_t start = 0, int caseCompare = QEL_CString::exact) const;
    int32_t index(const QEL_WString& pattern, size_t start = 0, int caseCompare = QEL_CString::exact) const;
    bool contains(const char16_t* pPattern, int caseCompare = QEL_CString::exact) const;
    bool contains(const QEL_WString& pattern, int caseCompare = QEL_CString::exact) const;
    int32_t indexOf(char16_t c) const noexcept;
    int32_t lastIndexOf(char16_t c) const noexcept;
    QEL_WString replaceFirst(const QEL_WString& from, const QEL_WString& to) const;
    QEL_WString replaceAll(const QEL_WString& from, const QEL_WString& to) const;

    // In place, up to the first zero character, through the locale-free
    // case mapping of qel-casefolding.
    QEL_WString& toUpper();
    QEL_WString& toLower();
    // Low byte of each character; capacity length + 1.
    QEL_CString toAscii() const;

    // As the narrow readers; each byte read is sign-extended.
    void readAll(std::istream& in);
    void readLine(std::istream& in);

    // Helpers for zero-terminated 16-bit texts.
    static size_t textLength(const char16_t* pText) noexcept;                           // null: 0
    static int compareText(const char16_t* pA, const char16_t* pB, size_t n) noexcept;  // -1, 0, 1
    static void copyText(char16_t* pTarget, const char16_t* pSource, size_t n) noexcept;

private:
    const char16_t* chars() const noexcept { return reinterpret_cast<const char16_t*>(mMemory.get()); }
    // Only for a block this string holds alone (fresh, or just grown).
    char16_t* writableChars() noexcept { return reinterpret_cast<char16_t*>(mMemory.get()); }
    // The block made private first, for a write to a block that may be shared.
    char16_t* privateChars() { return reinterpret_cast<char16_t*>(mMemory.getWritable()); }
    void growFor(size_t n);
    void appendChars(const char16_t* pChars, size_t n);
    void insertChars(size_t position, const char16_t* pChars, size_t n);
    int32_t indexChars(const char16_t* pPattern, size_t patternLength, size_t start, int caseCompare) const;
    int32_t compareChars(const char16_t* pOther, size_t otherLength, int caseCompare) const;
    bool ownsChars(const char16_t* p) const noexcept;
    void assignNarrow(const char* pText, size_t n);

    mutable QEL_CopyOnWriteMemory mMemory;  // data() writes the terminator
    size_t mLength;
};

// Exact order: 16-bit code units compared as numbers, the first difference deciding and a
// prefix standing before the longer text; a null text counts as empty.
// The reversed forms (text first) and !=, <, <=, >, >= follow from these.
bool operator==(const QEL_WString& a, const QEL_WString& b);
bool operator==(const QEL_WString& a, const char16_t* b);
std::strong_ordering operator<=>(const QEL_WString& a, const QEL_WString& b);
std::strong_ordering operator<=>(const QEL_WString& a, const char16_t* b);

QEL_WString operator+(const QEL_WString& a, const QEL_WString& b);
QEL_WString operator+(const char16_t* a, const QEL_WString& b);
QEL_WString operator+(const QEL_WString& a, const char16_t* b);
// The integer's decimal text, widened.
QEL_WString operator+(const QEL_WString& a, int64_t number);
// A character would silently take the integer form; use append instead.
template <class T>
requires std::same_as<T, char> || std::same_as<T, char16_t> || std::same_as<T, wchar_t> QEL_WString
operator+(const QEL_WString& a, T c) = delete;

#endif
