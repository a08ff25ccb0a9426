/*
 * Keeps a byte text as a length and a holder of a shared copy-on-write block. Readers use the
 * bytes as they stand; before bytes of an existing text are written, growFor, getWritable or
 * ensureCapacity gives it a private block. The length never exceeds the capacity, and data() puts
 * a terminator behind the text on demand. Overloads for plain text and other strings meet in
 * compareBytes, appendBytes, insertBytes and indexBytes.
 */
#include "library/base/qel-cstring.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>

#include "library/base/qel-cstringalgorithms.h"
#include "library/base/qel-exception.h"

namespace {

// Equals a capacity for which emptyBlock has a static block; with another value each
// default-constructed string would allocate.
constexpr size_t kSmallCapacity = 20;    // empty and one-byte strings
constexpr size_t kLargestGrowth = 1024;  // growth doubles up to this step

size_t textLength(const char* pText)
{
    return pText == nullptr ? 0 : std::strlen(pText);
}

// A null text only counts as empty when no bytes are asked of it.
size_t checkedCount(const char* pText, size_t n)
{
    if (pText == nullptr && n > 0)
        raiseIllegalAccess(__FILE__, __LINE__);
    return n;
}

// Signed whatever plain char is on the platform: byte 0xE9 gives -23 everywhere, so the hash is
// fed the same numbers.
int signedByte(char c)
{
    return static_cast<signed char>(c);
}

int foldedByte(char c)
{
    return QEL_CString::toUpperAscii(signedByte(c));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

QEL_CString::QEL_CString() : mMemory(QEL_CopyOnWriteMemory::forEmpty(kSmallCapacity)), mLength(0) {}

QEL_CString::QEL_CString(char c) : mMemory(kSmallCapacity), mLength(1)
{
    mMemory.get()[0] = c;
}

// The length is read back from the capacity, so the text is measured once; this needs mMemory
// initialised before mLength. "abc" gets exactly 3 bytes, and the first data() call moves it to a
// block of 4.
QEL_CString::QEL_CString(const char* pText) : mMemory(textLength(pText)), mLength(mMemory.capacity())
{
    if (mLength > 0)
        std::memcpy(mMemory.get(), pText, mLength);
}

QEL_CString::QEL_CString(const char* pText, size_t n) : mMemory(checkedCount(pText, n)), mLength(n)
{
    if (n > 0)
        std::memcpy(mMemory.get(), pText, n);
}

QEL_CString::QEL_CString(size_t capacity) : mMemory(QEL_CopyOnWriteMemory::forEmpty(capacity)), mLength(0) {}

QEL_CString& QEL_CString::operator=(const char* pText)
{
    const size_t n = textLength(pText);
    if (n == 0) {
        // Nothing to write: the block stays as it is (an empty one is never copied).
        mLength = 0;
        return *this;
    }
    const qel_strings::SourceShare keep(ownsBytes(pText) ? mMemory.get() : nullptr);
    mMemory.ensureCapacity(std::max(capacity(), n));
    if (n > 0)
        std::memmove(mMemory.get(), pText, n);
    mLength = n;
    return *this;
}

const char* QEL_CString::data() const
{
    // A terminator written while the block had one owner still stands behind
    // this text: a shared block serves as it is, copied by nobody.
    if (QEL_CopyOnWriteMemory::isTerminatedAt(mMemory.get(), mLength, 1))
        return mMemory.get();
    // A block filled to its last byte is exchanged for a larger one here and a shared one is
    // copied, so even this const method can move the bytes.
    mMemory.ensureCapacity(std::max(capacity(), mLength + 1));
    mMemory.get()[mLength] = '\0';
    // Marked last, since ensureCapacity has just cleared the mark; a later call at the same length
    // can then return without writing.
    QEL_CopyOnWriteMemory::markTerminated(mMemory.get(), mLength, 1);
    return mMemory.get();
}

// The index may equal the length and then names the terminator. The reference points into the
// block, so it must not be kept across a copy or change of the string.
char& QEL_CString::operator[](size_t index)
{
    if (index > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    data();
    // The caller may write anywhere, the terminator included.
    return mMemory.getWritable()[index];
}

char QEL_CString::operator[](size_t index) const
{
    if (index > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    return index == mLength ? '\0' : bytes()[index];
}

int32_t QEL_CString::compareBytes(const char* pOther, size_t otherLength, int caseCompare) const
{
    // Empty texts are settled first, so a null pointer with length 0 never reaches memcmp.
    if (mLength == 0)
        return otherLength > 0 ? -1 : 0;
    if (otherLength == 0)
        return 1;
    const size_t common = std::min(mLength, otherLength);
    if (caseCompare == exact) {
        const int result = std::memcmp(bytes(), pOther, common);
        if (result != 0)
            return result;
    } else {
        for (size_t i = 0; i < common; ++i) {
            const int a = foldedByte(bytes()[i]);
            const int b = foldedByte(pOther[i]);
            if (a != b)
                return a - b;
        }
    }
    // Equal over the common part, so the shorter text comes first: "ab" against "abc" gives -1.
    return mLength < otherLength ? -1 : (mLength > otherLength ? 1 : 0);
}

int32_t QEL_CString::compareTo(const QEL_CString& other, int caseCompare) const
{
    return compareBytes(other.bytes(), other.mLength, caseCompare);
}

int32_t QEL_CString::compareTo(const char* pText, int caseCompare) const
{
    return compareBytes(pText, textLength(pText), caseCompare);
}

uint32_t QEL_CString::hash() const noexcept
{
    return qel_strings::elfHash(bytes(), mLength, signedByte);
}

// Makes the block private with room for n more bytes. With capacity 20 and length 18, n = 5 steps
// by max(5, 20) to 40; a full block of 4000 steps by 1024 to 5024 for n = 1. The step is at least
// n and the capacity at least the length, so one step is enough.
void QEL_CString::growFor(size_t n)
{
    const size_t own = capacity();
    if (n > SIZE_MAX - mLength)
        raiseOutOfMemory(__FILE__, __LINE__);
    if (own < mLength + n) {
        const size_t step = std::max(n, std::min(own, kLargestGrowth));
        if (step > SIZE_MAX - own)
            raiseOutOfMemory(__FILE__, __LINE__);
        mMemory.ensureCapacity(own + step);
    } else {
        mMemory.getWritable();
    }
}

// Tests against the whole capacity, so a pointer to the terminator counts too. std::less gives an
// order even for pointers into unrelated blocks, which a plain < does not promise.
bool QEL_CString::ownsBytes(const char* p) const noexcept
{
    const std::less<const char*> before;
    return p != nullptr && !before(p, bytes()) && before(p, bytes() + capacity());
}

void QEL_CString::appendBytes(const char* pBytes, size_t n)
{
    if (n == 0)
        return;
    // A source inside our own block, as when a string is appended to itself, could vanish when
    // growFor moves to a larger block and releases the old one; keep is handed the block for that
    // case.
    const qel_strings::SourceShare keep(ownsBytes(pBytes) ? mMemory.get() : nullptr);
    growFor(n);
    std::memcpy(mMemory.get() + mLength, pBytes, n);
    mLength += n;
}

QEL_CString& QEL_CString::append(const QEL_CString& other)
{
    // Reads the other's bytes as they are: appending never un-shares it.
    appendBytes(other.bytes(), other.mLength);
    return *this;
}

QEL_CString& QEL_CString::append(const char* pText)
{
    appendBytes(pText, textLength(pText));
    return *this;
}

QEL_CString& QEL_CString::append(const char* pText, size_t n)
{
    appendBytes(pText, checkedCount(pText, n));
    return *this;
}

QEL_CString& QEL_CString::append(char c)
{
    appendBytes(&c, 1);
    return *this;
}

// The sum is built in a new string before the assignment, so other may be this string itself.
QEL_CString& QEL_CString::prepend(const QEL_CString& other)
{
    *this = other + *this;
    return *this;
}

QEL_CString& QEL_CString::prepend(const char* pText)
{
    *this = pText + *this;
    return *this;
}

// Needs position at most mLength, which insert checks. The tail moves first, with memmove because
// the two places can overlap: inserting "cd" at 2 of "abef" shifts "ef" to 4, then fills 2 and 3.
void QEL_CString::insertBytes(size_t position, const char* pBytes, size_t n)
{
    if (n == 0)
        return;
    const qel_strings::SourceShare keep(ownsBytes(pBytes) ? mMemory.get() : nullptr);
    growFor(n);
    char* p = mMemory.get();
    std::memmove(p + position + n, p + position, mLength - position);
    std::memcpy(p + position, pBytes, n);
    mLength += n;
}

QEL_CString& QEL_CString::insert(size_t position, const QEL_CString& other)
{
    if (position > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    if (position == 0)
        return prepend(other);
    if (position == mLength)
        return append(other);
    insertBytes(position, other.bytes(), other.mLength);
    return *this;
}

QEL_CString& QEL_CString::insert(size_t position, const char* pText)
{
    if (position > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    if (position == 0)
        return prepend(pText);
    if (position == mLength)
        return append(pText);
    insertBytes(position, pText, textLength(pText));
    return *this;
}

QEL_CString QEL_CString::subString(size_t start, size_t count) const
{
    if (start > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    // Cut to what is left: "hello" from 3 with count 10 gives "lo".
    count = std::min(count, mLength - start);
    if (count == 0)
        return QEL_CString();
    return QEL_CString(bytes() + start, count);
}

QEL_CString QEL_CString::subString(size_t start) const
{
    if (start > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    return subString(start, mLength - start);
}

QEL_CString& QEL_CString::remove(size_t position, size_t count)
{
    // A count past the end removes the whole tail, and a position past the end raises there;
    // comparing with mLength - position avoids a sum that could wrap.
    if (position > mLength || count > mLength - position)
        return remove(position);
    char* p = mMemory.getWritable();
    std::memmove(p + position, p + position + count, mLength - position - count);
    mLength -= count;
    return *this;
}

QEL_CString& QEL_CString::remove(size_t position)
{
    if (position > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    // Dropping the tail only changes the length, so a shared block can stay shared. With 100 bytes
    // cut to 5, 2 * 5 + 20 < 100 holds, and a shared block is exchanged for one of 25 bytes.
    const size_t oldLength = mLength;
    // A short rest of a long shared text should not pin the long block.
    if (2 * position + kSmallCapacity < oldLength && QEL_CopyOnWriteMemory::shareCount(bytes()) > 0)
        mMemory.ensureCapacity(position + kSmallCapacity);
    mLength = position;
    return *this;
}

QEL_CString QEL_CString::strip(int stripType, char c) const
{
    size_t begin = 0;
    size_t end = 0;
    if (!qel_strings::stripRange(
            bytes(), mLength, stripType, [c](char b) { return b == c; }, begin, end))
        return *this;
    return begin == end ? QEL_CString() : subString(begin, end - begin);
}

QEL_CString QEL_CString::trim(int stripType) const
{
    size_t begin = 0;
    size_t end = 0;
    if (!qel_strings::stripRange(bytes(), mLength, stripType, isBlank, begin, end))
        return *this;
    return begin == end ? QEL_CString() : subString(begin, end - begin);
}

// For a width above 0 the result ends in a blank, so a text of exactly that width loses its last
// byte: at width 5, "abcde" becomes "abcd" and a blank, while "ab" gets three blanks.
QEL_CString QEL_CString::fitToWidth(uint16_t width) const
{
    if (width == 0)
        return QEL_CString();
    if (mLength < width) {
        QEL_CString result(*this);
        while (result.mLength < width)
            result.append(' ');
        return result;
    }
    QEL_CString result = subString(0, width - 1u);
    result.append(' ');
    return result;
}

int32_t QEL_CString::indexBytes(const char* pPattern, size_t patternLength, size_t start, int caseCompare) const
{
    if (caseCompare == exact)
        return qel_strings::rollingIndex(bytes(), mLength, pPattern, patternLength, start, signedByte);
    return qel_strings::rollingIndex(bytes(), mLength, pPattern, patternLength, start, foldedByte);
}

int32_t QEL_CString::index(const char* pPattern, size_t start, int caseCompare) const
{
    return indexBytes(pPattern, textLength(pPattern), start, caseCompare);
}

// Goes through the terminated form, so the pattern ends at its first zero byte.
int32_t QEL_CString::index(const QEL_CString& pattern, size_t start, int caseCompare) const
{
    return index(pattern.data(), start, caseCompare);
}

bool QEL_CString::contains(const char* pPattern, int caseCompare) const
{
    return index(pPattern, 0, caseCompare) != -1;
}

bool QEL_CString::contains(const QEL_CString& pattern, int caseCompare) const
{
    return index(pattern, 0, caseCompare) != -1;
}

int32_t QEL_CString::indexOf(char c) const noexcept
{
    const void* pFound = mLength == 0 ? nullptr : std::memchr(bytes(), static_cast<unsigned char>(c), mLength);
    return pFound == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(pFound) - bytes());
}

int32_t QEL_CString::lastIndexOf(char c) const noexcept
{
    for (size_t i = mLength; i > 0; --i)
        if (bytes()[i - 1] == c)
            return static_cast<int32_t>(i - 1);
    return -1;
}

int32_t QEL_CString::lastIndexBytes(const char* pPattern, size_t patternLength) const
{
    // An empty pattern would not move the start forward in the loop below.
    if (mLength == 0 || patternLength == 0)
        return -1;
    int32_t last = -1;
    int32_t at = indexBytes(pPattern, patternLength, 0, exact);
    while (at != -1) {
        last = at;
        // Goes on behind the whole match: "ab" in "abab" is found at 0, then at 2, and the search
        // from 4 ends the loop.
        at = indexBytes(pPattern, patternLength, static_cast<size_t>(at) + patternLength, exact);
    }
    return last;
}

int32_t QEL_CString::lastIndex(const char* pPattern) const
{
    return lastIndexBytes(pPattern, textLength(pPattern));
}

int32_t QEL_CString::lastIndex(const QEL_CString& pattern) const
{
    return lastIndex(pattern.data());
}

bool QEL_CString::matchesWildcard(const char* pPattern) const
{
    // Greedy star matching with one restart point: on a mismatch the last
    // star takes one more subject byte and the rest of the pattern is tried
    // again from there. A star in the pattern is always a wildcard.
    const char* s = data();
    const char* p = pPattern == nullptr ? "" : pPattern;
    const char* pAfterStar = nullptr;  // pattern position after the last star
    const char* sRestart = nullptr;    // subject position that star resumes from
    while (*s != '\0') {
        if (*p == '*') {
            pAfterStar = ++p;
            sRestart = s;
        } else if (*p != '\0' && (*p == '?' || *p == *s)) {
            ++p;
            ++s;
        } else if (pAfterStar != nullptr) {
            // "aab" against "*ab": the first "a" matches, "b" fails on the second, so the star
            // takes one byte and the match restarts at 1 and succeeds.
            p = pAfterStar;
            s = ++sRestart;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == '\0';
}

QEL_CString QEL_CString::replaceFirst(const QEL_CString& from, const QEL_CString& to) const
{
    return qel_strings::replaceFirstMatch(*this, from, textLength(from.data()), to);
}

QEL_CString QEL_CString::replaceAll(const QEL_CString& from, const QEL_CString& to) const
{
    return qel_strings::replaceAllMatches(*this, from, textLength(from.data()), to);
}

QEL_CString& QEL_CString::toUpper()
{
    // A text with nothing to change keeps its block, shared or not: profiles
    // upper-case their values at every look-up, and un-sharing each one
    // copied it every time.
    const char* const pBytes = bytes();
    size_t first = 0;
    // Stops at the first byte that would change or at a zero byte: "ABc" stops at 2, while "ABC"
    // reaches its end and returns with no copy.
    while (first < mLength && pBytes[first] != '\0' && toUpperAscii(signedByte(pBytes[first])) == pBytes[first])
        ++first;
    if (first == mLength || pBytes[first] == '\0')
        return *this;
    // data() may leave the block shared (its terminator already stands), so
    // the block is made private before it is written.
    data();
    qel_strings::mapUnitsToZero(mMemory.getWritable(), mLength, [](char u) { return toUpperAscii(signedByte(u)); });
    return *this;
}

QEL_CString& QEL_CString::toLower()
{
    data();
    qel_strings::mapUnitsToZero(mMemory.getWritable(), mLength, [](char u) { return toLowerAscii(signedByte(u)); });
    return *this;
}

// Changes a to z only; the negative values signedByte gives for bytes from 0x80 come back as the
// same byte.
char QEL_CString::toUpperAscii(int c) noexcept
{
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
}

char QEL_CString::toLowerAscii(int c) noexcept
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// Adds to the text already held; nothing is cleared first.
void QEL_CString::readAll(std::istream& in)
{
    qel_strings::readBytes(in, false, [this](char c) { append(c); });
}

void QEL_CString::readLine(std::istream& in)
{
    qel_strings::readBytes(in, true, [this](char c) { append(c); });
}

bool operator==(const QEL_CString& a, const QEL_CString& b)
{
    return a.compareTo(b) == 0;
}
// A null b equals the empty text, since its length counts as 0.
bool operator==(const QEL_CString& a, const char* b)
{
    return a.compareTo(b) == 0;
}
std::strong_ordering operator<=>(const QEL_CString& a, const QEL_CString& b)
{
    return a.compareTo(b) <=> 0;
}
std::strong_ordering operator<=>(const QEL_CString& a, const char* b)
{
    return a.compareTo(b) <=> 0;
}

QEL_CString operator+(const QEL_CString& a, const QEL_CString& b)
{
    // Shares a's block until the append gives the result its own; with b empty it stays shared.
    QEL_CString result(a);
    result.append(b);
    return result;
}

QEL_CString operator+(const char* a, const QEL_CString& b)
{
    QEL_CString result(a);
    result.append(b);
    return result;
}

QEL_CString operator+(const QEL_CString& a, const char* b)
{
    QEL_CString result(a);
    result.append(b);
    return result;
}

QEL_CString operator+(const QEL_CString& a, int64_t number)
{
    // The longest value, -9223372036854775808, takes 20 characters and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%" PRId64, number);
    return a + text;
}
