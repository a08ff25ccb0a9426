#ifndef KORVANE_LIBRARY_BASE_QEL_CSTRING_H
#define KORVANE_LIBRARY_BASE_QEL_CSTRING_H

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string_view>

#include "library/base/qel-copyonwritememory.h"

// Narrow string value (bytes) on a copy-on-write block: copies, assignments
// and passing by value share the block until the first write. The bytes are
// not terminated in the block; data() and the conversion to const char* write
// a zero at index length first. Zero bytes inside the string are allowed.
//
// A null zero-terminated text argument counts as the empty text, except where
// a text comes with a byte count: a null text with a non-zero count raises
// QEL_IllegalAccessException (VQM9201E), as does every index, position or
// start beyond the string. A block that cannot be allocated raises
// QEL_OutOfMemoryException (VQM9213E). A failed operation leaves the string
// as it was.
//
// Threading contract: one object is used by one thread at a time; objects
// that share a block may live in different threads.
class QEL_CString {
public:
    enum CaseCompare { exact = 0, ignoreCase = 1 };  // any non-zero value ignores case
    enum StripType { leading = 1, trailing = 2, both = 4 };

    QEL_CString();                             // capacity 20
    QEL_CString(char c);                       // capacity 20
    QEL_CString(const char* pText);            // capacity = text length
    QEL_CString(const char* pText, size_t n);  // n bytes, zero bytes included
    explicit QEL_CString(size_t capacity);     // empty, that capacity
    QEL_CString(const QEL_CString& other) = default;
    ~QEL_CString() = default;

    QEL_CString& operator=(const QEL_CString& other) = default;
    QEL_CString& operator=(const char* pText);

    size_t length() const noexcept { return mLength; }
    bool isEmpty() const noexcept { return mLength == 0; }
    size_t capacity() const noexcept { return mMemory.capacity(); }

    // The terminated text. The terminator is written while the block has no
    // other owner; a shared block that has it already is left shared, and
    // only one that lacks it is copied first. Const because callers that only
    // read still need a text.
    const char* data() const;
    operator const char*() const { return data(); }
    // The bytes without a terminator, valid until the string changes. Never
    // copies or writes: for readers that know the length, data() may have
    // to copy a shared block to terminate it.
    std::string_view view() const noexcept { return std::string_view(mMemory.get(), mLength); }

    // Writable byte; index == length gives the terminator.
    char& operator[](size_t index);
    // Index == length gives 0. Never copies.
    char operator[](size_t index) const;

    // Sign only: with exact, bytes compare as unsigned (memcmp); with
    // ignoreCase as signed with a-z folded to A-Z.
    int32_t compareTo(const QEL_CString& other, int caseCompare = exact) const;
    int32_t compareTo(const char* pText, int caseCompare = exact) const;
    // ELF hash over the bytes taken as signed values.
    uint32_t hash() const noexcept;

    QEL_CString& append(const QEL_CString& other);
    QEL_CString& append(const char* pText);
    QEL_CString& append(const char* pText, size_t n);
    QEL_CString& append(char c);
    QEL_CString& operator+=(const QEL_CString& other) { return append(other); }
    QEL_CString& operator+=(const char* pText) { return append(pText); }
    QEL_CString& prepend(const QEL_CString& other);
    QEL_CString& prepend(const char* pText);
    QEL_CString& insert(size_t position, const QEL_CString& other);
    QEL_CString& insert(size_t position, const char* pText);

    // The count is cut at the end of the string.
    QEL_CString subString(size_t start, size_t count) const;
    QEL_CString subString(size_t start) const;
    // A range that passes the end cuts the string at position.
    QEL_CString& remove(size_t position, size_t count);
    QEL_CString& remove(size_t position);
    // Without the byte (strip) or blanks, tabs, line feeds and carriage
    // returns (trim) at the ends the type names; any other type strips
    // nothing.
    QEL_CString strip(int stripType, char c) const;
    QEL_CString trim(int stripType) const;
    // Exactly width bytes: shorter strings padded with blanks, longer ones cut
    // to width - 1 bytes and one blank; width 0 gives the empty string.
    QEL_CString fitToWidth(uint16_t width) const;

    // Positions are -1 when nothing is found. An empty pattern is found at
    // start. The string form of a pattern ends at its first zero byte.
    int32_t index(const char* pPattern, size_t start = 0, int caseCompare = exact) const;
    int32_t index(const QEL_CString& pattern, size_t start = 0, int caseCompare = exact) const;
    bool contains(const char* pPattern, int caseCompare = exact) const;
    bool contains(const QEL_CString& pattern, int caseCompare = exact) const;
    int32_t indexOf(char c) const noexcept;
    int32_t lastIndexOf(char c) const noexcept;
    // Last of the occurrences counted without overlap from the left.
    int32_t lastIndex(const char* pPattern) const;
    int32_t lastIndex(const QEL_CString& pattern) const;
    // Whole-string match: "*" any run of bytes, "?" one byte.
    bool matchesWildcard(const char* pPattern) const;
    QEL_CString replaceFirst(const QEL_CString& from, const QEL_CString& to) const;
    // Text just inserted is never searched again.
    QEL_CString replaceAll(const QEL_CString& from, const QEL_CString& to) const;

    // In place, up to the first zero byte; only ASCII letters change.
    QEL_CString& toUpper();
    QEL_CString& toLower();
    static char toUpperAscii(int c) noexcept;
    static char toLowerAscii(int c) noexcept;

    // Append (the string is not cleared first) every byte up to the end of
    // the stream; readLine stops after a line feed, which is consumed and not
    // stored, and drops carriage returns.
    void readAll(std::istream& in);
    void readLine(std::istream& in);

private:
    const char* bytes() const noexcept { return mMemory.get(); }
    // Private block with room for n more bytes, grown by the append rule.
    void growFor(size_t n);
    void appendBytes(const char* pBytes, size_t n);
    void insertBytes(size_t position, const char* pBytes, size_t n);
    int32_t indexBytes(const char* pPattern, size_t patternLength, size_t start, int caseCompare) const;
    int32_t lastIndexBytes(const char* pPattern, size_t patternLength) const;
    int32_t compareBytes(const char* pOther, size_t otherLength, int caseCompare) const;
    bool ownsBytes(const char* p) const noexcept;

    mutable QEL_CopyOnWriteMemory mMemory;  // data() writes the terminator
    size_t mLength;
};

// Exact order: bytes compared unsigned, the first difference deciding and a
// prefix standing before the longer text; a null text counts as empty.
// The reversed forms (text first) and !=, <, <=, >, >= follow from these.
bool operator==(const QEL_CString& a, const QEL_CString& b);
bool operator==(const QEL_CString& a, const char* b);
std::strong_ordering operator<=>(const QEL_CString& a, const QEL_CString& b);
std::strong_ordering operator<=>(const QEL_CString& a, const char* b);

QEL_CString operator+(const QEL_CString& a, const QEL_CString& b);
QEL_CString operator+(const char* a, const QEL_CString& b);
QEL_CString operator+(const QEL_CString& a, const char* b);
// The integer's decimal text.
QEL_CString operator+(const QEL_CString& a, int64_t number);
// A character would silently take the integer form and append its code;
// write append(char) or QEL_CString(char) instead.
template <class T>
requires std::same_as<T, char> || std::same_as<T, char16_t> || std::same_as<T, wchar_t> QEL_CString
operator+(const QEL_CString& a, T c) = delete;

#endif
