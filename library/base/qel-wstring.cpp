/*
 * Builds, edits, compares and searches 16-bit texts whose characters sit in a block that several
 * strings may share. The length is kept apart from the block, so a text may hold zero characters,
 * and data() adds a terminator on demand. A method that edits first gets the block for itself
 * through growFor, ensureCapacity or getWritable and then takes the pointer it writes through,
 * because these calls may replace the block. Where the source may lie in the string's own block, a
 * share on that block is held while it grows. Sizes are counted in characters and handed to the
 * block in bytes.
 */
#include "library/base/qel-wstring.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>

#include "library/base/qel-casefolding.h"
#include "library/base/qel-cstringalgorithms.h"
#include "library/base/qel-exception.h"

namespace {

// Room for 20 characters; remove(position) also adds it as spare room when it leaves a shared
// block.
constexpr size_t kSmallCapacity = 40;    // bytes: empty and one-character strings
constexpr size_t kLargestGrowth = 2048;  // bytes: growth doubles up to this step
constexpr size_t kUnit = sizeof(char16_t);

// Bytes for n characters; a count no block can hold is out of memory.
size_t bytesFor(size_t n)
{
    // Dividing the limit avoids the wrap of n * kUnit: a huge count would otherwise ask for a
    // small block, and the copy after it would run past the end.
    if (n > SIZE_MAX / kUnit)
        raiseOutOfMemory(__FILE__, __LINE__);
    return n * kUnit;
}

size_t narrowLength(const char* pText)
{
    return pText == nullptr ? 0 : std::strlen(pText);
}

template <class Text>
size_t checkedCount(const Text* pText, size_t n)
{
    // Runs inside the constructors' initializer lists, so a null text with a count raises before a
    // block is made. Null with a count of 0 passes as the empty text.
    if (pText == nullptr && n > 0)
        raiseIllegalAccess(__FILE__, __LINE__);
    return n;
}

char16_t widened(char c)
{
    // The step through signed char gives the same result on platforms where plain char is
    // unsigned.
    return static_cast<char16_t>(static_cast<signed char>(c));
}

// The value for exact searches and hashing: never negative, so 0xFFE4 counts as 65508.
int32_t unitValue(char16_t c)
{
    return c;
}

int32_t upperValue(char16_t c)
{
    return qel_strings::upperUnit(c);
}

// Only these four characters count as blank for trim; a no-break space stays.
bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

}  // namespace

QEL_WString::QEL_WString() : mMemory(QEL_CopyOnWriteMemory::forEmpty(kSmallCapacity)), mLength(0) {}

QEL_WString::QEL_WString(char c) : mMemory(kSmallCapacity), mLength(1)
{
    writableChars()[0] = widened(c);
}

QEL_WString::QEL_WString(char16_t c) : mMemory(kSmallCapacity), mLength(1)
{
    writableChars()[0] = c;
}

QEL_WString::QEL_WString(char c, size_t count) : QEL_WString(widened(c), count) {}

// The block fits the characters exactly, with no room for a terminator: 5 characters take 10
// bytes, and the first data() has to ask for 12.
QEL_WString::QEL_WString(char16_t c, size_t count) : mMemory(bytesFor(count)), mLength(count)
{
    std::fill_n(writableChars(), count, c);
}

QEL_WString::QEL_WString(const QEL_CString& narrow) : mMemory(bytesFor(narrow.length())), mLength(0)
{
    assignNarrow(narrow.view().data(), narrow.length());
}

// The length stays 0 until assignNarrow has filled the block. A null text gives an empty string.
QEL_WString::QEL_WString(const char* pText) : mMemory(bytesFor(narrowLength(pText))), mLength(0)
{
    assignNarrow(pText, narrowLength(pText));
}

QEL_WString::QEL_WString(const char* pText, size_t n) : mMemory(bytesFor(checkedCount(pText, n))), mLength(0)
{
    assignNarrow(pText, n);
}

QEL_WString::QEL_WString(const char16_t* pText) : mMemory(bytesFor(textLength(pText))), mLength(0)
{
    // The block was sized from textLength just before, so its capacity gives the length back
    // without a second scan. This relies on a new block reporting exactly the bytes asked for.
    mLength = capacity() / kUnit;
    copyText(writableChars(), pText, mLength);
}

QEL_WString::QEL_WString(const char16_t* pText, size_t n) : mMemory(bytesFor(checkedCount(pText, n))), mLength(n)
{
    copyText(writableChars(), pText, n);
}

QEL_WString::QEL_WString(size_t count) : mMemory(QEL_CopyOnWriteMemory::forEmpty(bytesFor(count))), mLength(0) {}

// Overwrites from the first character without checking room: the caller must hold the block alone,
// with space for n characters.
void QEL_WString::assignNarrow(const char* pText, size_t n)
{
    char16_t* p = writableChars();
    for (size_t i = 0; i < n; ++i)
        p[i] = widened(pText[i]);
    mLength = n;
}

// Null and empty text both give length 0. Existing capacity is kept when it is larger than the new
// text needs.
QEL_WString& QEL_WString::operator=(const char16_t* pText)
{
    const size_t n = textLength(pText);
    if (n == 0) {
        // Nothing to write: the block stays as it is (an empty one is never copied).
        mLength = 0;
        return *this;
    }
    // The text may be a part of this very string. The extra share keeps the old block alive and
    // unchanged while the string moves to another one, so the copy below still reads the original
    // characters.
    const qel_strings::SourceShare keep(ownsChars(pText) ? mMemory.get() : nullptr);
    mMemory.ensureCapacity(std::max(capacity(), bytesFor(n)));
    copyText(writableChars(), pText, n);
    mLength = n;
    return *this;
}

// Const for the caller, yet it may replace the block, so pointers taken earlier from chars() must
// not be used after it.
const char16_t* QEL_WString::data() const
{
    // A terminator written while the block had one owner still stands behind
    // this text: a shared block serves as it is, copied by nobody.
    if (QEL_CopyOnWriteMemory::isTerminatedAt(mMemory.get(), mLength * kUnit, kUnit))
        return chars();
    // One character more than the length, since a full block has no room for the terminator. This
    // also leaves the string as sole owner, which the write below needs.
    mMemory.ensureCapacity(std::max(capacity(), bytesFor(mLength + 1)));
    reinterpret_cast<char16_t*>(mMemory.get())[mLength] = u'\0';
    QEL_CopyOnWriteMemory::markTerminated(mMemory.get(), mLength * kUnit, kUnit);
    return chars();
}

// An index equal to the length is allowed and reaches the terminator, which is why data() runs
// first. getWritable() must follow it, because data() may leave the block shared.
char16_t& QEL_WString::operator[](size_t index)
{
    if (index > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    data();
    // The caller may write anywhere, the terminator included.
    return reinterpret_cast<char16_t*>(mMemory.getWritable())[index];
}

char16_t QEL_WString::operator[](size_t index) const
{
    if (index > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    // The zero behind the text is made up here, so reading it neither writes to the block nor
    // copies it.
    return index == mLength ? u'\0' : chars()[index];
}

// The two length tests come first, so pOther may be null when otherLength is 0. Ignoring case, "a"
// against "C" gives 65 - 67 = -2, so callers should test the sign and not expect -1 or 1. If the
// common part is equal, the shorter text stands first.
int32_t QEL_WString::compareChars(const char16_t* pOther, size_t otherLength, int caseCompare) const
{
    if (mLength == 0)
        return otherLength > 0 ? -1 : 0;
    if (otherLength == 0)
        return 1;
    const size_t common = std::min(mLength, otherLength);
    for (size_t i = 0; i < common; ++i) {
        const char16_t a = chars()[i];
        const char16_t b = pOther[i];
        if (caseCompare == QEL_CString::exact) {
            if (a != b)
                return a < b ? -1 : 1;
        } else if (upperValue(a) != upperValue(b)) {
            return upperValue(a) - upperValue(b);
        }
    }
    return mLength < otherLength ? -1 : (mLength > otherLength ? 1 : 0);
}

bool QEL_WString::equals(const QEL_WString& other) const noexcept
{
    if (mLength != other.mLength) {
        return false;
    }
    const char16_t* const pChars = chars();
    const char16_t* const pOther = other.chars();
    // A look-up often compares a key with the table's own copy of it, which
    // shares its block.
    if (mLength == 0 || pChars == pOther) {
        return true;
    }
    // The keys of every session search and file map are paths of one length
    // that share long beginnings and differ near their ends (a file's number
    // before its extension): the end first tells most of them apart without
    // a read of the rest.
    constexpr size_t kEnd = 8;
    // For 20 characters head is 12: the last 8 are compared first, then the first 12. Up to 8
    // characters head is 0 and one comparison covers all. memcmp serves for equality only; its
    // byte order need not be the order of the characters.
    const size_t head = mLength > kEnd ? mLength - kEnd : 0;
    return std::memcmp(pChars + head, pOther + head, (mLength - head) * kUnit) == 0 &&
           (head == 0 || std::memcmp(pChars, pOther, head * kUnit) == 0);
}

int32_t QEL_WString::compareTo(const QEL_WString& other, int caseCompare) const
{
    return compareChars(other.chars(), other.mLength, caseCompare);
}

int32_t QEL_WString::compareTo(const char16_t* pText, int caseCompare) const
{
    return compareChars(pText, textLength(pText), caseCompare);
}

// The characters go in without case folding, so the hash agrees with equals and not with a
// comparison that ignores case.
uint32_t QEL_WString::hash() const noexcept
{
    return qel_strings::elfHash(chars(), mLength, unitValue);
}

// Afterwards the string holds its block alone, with room for n more characters; the length is left
// to the caller. A full 40-byte block that needs one more character grows by max(2, 40) to 80
// bytes, while one of 4096 bytes grows by 2048 to 6144. The step is at least the added bytes, so
// one growth is enough.
void QEL_WString::growFor(size_t n)
{
    const size_t own = capacity();
    if (n > SIZE_MAX / kUnit - mLength)
        raiseOutOfMemory(__FILE__, __LINE__);
    const size_t needed = bytesFor(mLength + n);
    if (own < needed) {
        const size_t step = std::max(bytesFor(n), std::min(own, kLargestGrowth));
        if (step > SIZE_MAX - own)
            raiseOutOfMemory(__FILE__, __LINE__);
        mMemory.ensureCapacity(own + step);
    } else {
        // There is room, but the block may be shared, and writing behind the text would then touch
        // a block others hold.
        mMemory.getWritable();
    }
}

bool QEL_WString::ownsChars(const char16_t* p) const noexcept
{
    const char* pByte = reinterpret_cast<const char*>(p);
    // std::less orders unrelated pointers reliably, which the plain < operator does not promise.
    const std::less<const char*> before;
    return p != nullptr && !before(pByte, mMemory.get()) && before(pByte, mMemory.get() + capacity());
}

// The length counts as passed in, so zero characters are copied too and a string can be appended
// to itself. No terminator is written; the next data() sees to it.
void QEL_WString::appendChars(const char16_t* pChars, size_t n)
{
    if (n == 0)
        return;
    const qel_strings::SourceShare keep(ownsChars(pChars) ? mMemory.get() : nullptr);
    growFor(n);
    copyText(writableChars() + mLength, pChars, n);
    mLength += n;
}

QEL_WString& QEL_WString::append(const QEL_WString& other)
{
    // Reads the other's characters as they are: appending never un-shares it.
    appendChars(other.chars(), other.mLength);
    return *this;
}

QEL_WString& QEL_WString::append(const char16_t* pText)
{
    appendChars(pText, textLength(pText));
    return *this;
}

QEL_WString& QEL_WString::append(const char16_t* pText, size_t n)
{
    if (checkedCount(pText, n) == 0)
        return *this;
    // Sized from the length rather than from the capacity.
    if (n > SIZE_MAX / kUnit / 2 - mLength)
        raiseOutOfMemory(__FILE__, __LINE__);
    // With length 10 and n 3 this asks for 10 + max(3, 10) = 20 characters, or 40 bytes. The spare
    // part stops growing at 1024 characters.
    const size_t wanted = bytesFor(mLength + std::max(n, std::min(mLength, kLargestGrowth / kUnit)));
    const qel_strings::SourceShare keep(ownsChars(pText) ? mMemory.get() : nullptr);
    mMemory.ensureCapacity(std::max(capacity(), wanted));
    copyText(writableChars() + mLength, pText, n);
    mLength += n;
    return *this;
}

// c is a copy of the argument, so it stays valid when the block is replaced, even if it came from
// this string.
QEL_WString& QEL_WString::append(char16_t c)
{
    appendChars(&c, 1);
    return *this;
}

// The sum is complete before it is assigned, so a string can be prepended to itself.
QEL_WString& QEL_WString::prepend(const QEL_WString& other)
{
    *this = other + *this;
    return *this;
}

QEL_WString& QEL_WString::prepend(const char16_t* pText)
{
    *this = pText + *this;
    return *this;
}

// The caller has checked that position is not beyond the length.
void QEL_WString::insertChars(size_t position, const char16_t* pChars, size_t n)
{
    if (n == 0)
        return;
    const qel_strings::SourceShare keep(ownsChars(pChars) ? mMemory.get() : nullptr);
    growFor(n);
    char16_t* p = writableChars();
    // The tail must move before the new text is written, or it would be overwritten. Inserting 2
    // characters at 1 into "abcd" moves "bcd" from index 1 to 3; the ranges overlap, hence
    // memmove.
    std::memmove(p + position + n, p + position, (mLength - position) * kUnit);
    copyText(p + position, pChars, n);
    mLength += n;
}

QEL_WString& QEL_WString::insert(size_t position, const QEL_WString& other)
{
    if (position > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    if (position == 0)
        return prepend(other);
    if (position == mLength)
        return append(other);
    insertChars(position, other.chars(), other.mLength);
    return *this;
}

QEL_WString& QEL_WString::insert(size_t position, const char16_t* pText)
{
    if (position > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    if (position == 0)
        return prepend(pText);
    if (position == mLength)
        return append(pText);
    insertChars(position, pText, textLength(pText));
    return *this;
}

QEL_WString QEL_WString::subString(size_t start, size_t count) const
{
    if (count == 0 && start <= mLength)
        return QEL_WString();
    // Written as a subtraction because start + count could wrap for a huge count.
    if (start > mLength || count > mLength - start)
        raiseIllegalAccess(__FILE__, __LINE__);
    return QEL_WString(chars() + start, count);
}

QEL_WString QEL_WString::subString(size_t start) const
{
    if (start > mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    return subString(start, mLength - start);
}

// A count reaching past the end removes the whole rest, and then position must lie inside the
// string. Otherwise the tail closes the gap: remove(1, 2) on "abcdef" moves "def" to index 1 and
// gives "adef".
QEL_WString& QEL_WString::remove(size_t position, size_t count)
{
    if (position > mLength || count > mLength - position)
        return remove(position);
    char16_t* p = reinterpret_cast<char16_t*>(mMemory.getWritable());
    std::memmove(p + position, p + position + count, (mLength - position - count) * kUnit);
    mLength -= count;
    return *this;
}

// Normally only the length changes and the block is not written. For a shared text of 100
// characters cut at 10, 40 < 100 holds, so a block of 2 * 10 + 40 = 60 bytes is asked for, ample
// for the 10 kept.
QEL_WString& QEL_WString::remove(size_t position)
{
    if (position >= mLength)
        raiseIllegalAccess(__FILE__, __LINE__);
    const size_t oldLength = mLength;
    // A short rest of a long shared text should not pin the long block.
    if (2 * position + 20 < oldLength && QEL_CopyOnWriteMemory::shareCount(mMemory.get()) > 0)
        mMemory.ensureCapacity(2 * position + kSmallCapacity);
    mLength = position;
    return *this;
}

QEL_WString QEL_WString::strip(int stripType, char16_t c) const
{
    size_t begin = 0;
    size_t end = 0;
    // When stripRange returns false, the result is a copy of this string on the same block.
    if (!qel_strings::stripRange(
            chars(), mLength, stripType, [c](char16_t u) { return u == c; }, begin, end))
        return *this;
    return begin == end ? QEL_WString() : subString(begin, end - begin);
}

QEL_WString QEL_WString::trim(int stripType) const
{
    size_t begin = 0;
    size_t end = 0;
    if (!qel_strings::stripRange(chars(), mLength, stripType, isBlank, begin, end))
        return *this;
    return begin == end ? QEL_WString() : subString(begin, end - begin);
}

// A start equal to the length still goes to the search. The same value function serves text and
// pattern, so both are folded alike when case is ignored.
int32_t QEL_WString::indexChars(const char16_t* pPattern, size_t patternLength, size_t start, int caseCompare) const
{
    if (start > mLength)
        return -1;
    if (caseCompare == QEL_CString::exact)
        return qel_strings::rollingIndex(chars(), mLength, pPattern, patternLength, start, unitValue);
    return qel_strings::rollingIndex(chars(), mLength, pPattern, patternLength, start, upperValue);
}

int32_t QEL_WString::index(const char16_t* pPattern, size_t start, int caseCompare) const
{
    return indexChars(pPattern, textLength(pPattern), start, caseCompare);
}

// Passing the pattern through data() ends it at its first zero character, unlike append, which
// uses the stored length.
int32_t QEL_WString::index(const QEL_WString& pattern, size_t start, int caseCompare) const
{
    return index(pattern.data(), start, caseCompare);
}

bool QEL_WString::contains(const char16_t* pPattern, int caseCompare) const
{
    return index(pPattern, 0, caseCompare) != -1;
}

bool QEL_WString::contains(const QEL_WString& pattern, int caseCompare) const
{
    return index(pattern, 0, caseCompare) != -1;
}

int32_t QEL_WString::indexOf(char16_t c) const noexcept
{
    for (size_t i = 0; i < mLength; ++i)
        if (chars()[i] == c)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t QEL_WString::lastIndexOf(char16_t c) const noexcept
{
    // i stays one above the tested index, since an unsigned counter could not drop below 0 to end
    // the loop.
    for (size_t i = mLength; i > 0; --i)
        if (chars()[i - 1] == c)
            return static_cast<int32_t>(i - 1);
    return -1;
}

QEL_WString QEL_WString::replaceFirst(const QEL_WString& from, const QEL_WString& to) const
{
    return qel_strings::replaceFirstMatch(*this, from, textLength(from.data()), to);
}

// The pattern counts up to its first zero character, while the replacement is handed over as a
// whole string.
QEL_WString QEL_WString::replaceAll(const QEL_WString& from, const QEL_WString& to) const
{
    return qel_strings::replaceAllMatches(*this, from, textLength(from.data()), to);
}

QEL_WString& QEL_WString::toUpper()
{
    // data() may leave the block shared (its terminator already stands), so
    // the block is made private before it is written.
    data();
    qel_strings::mapUnitsToZero(privateChars(), mLength, qel_strings::upperUnit);
    return *this;
}

QEL_WString& QEL_WString::toLower()
{
    // data() may replace the block, so privateChars() has to be called after it.
    data();
    qel_strings::mapUnitsToZero(privateChars(), mLength, qel_strings::lowerUnit);
    return *this;
}

QEL_CString QEL_WString::toAscii() const
{
    // Narrowed a chunk at a time: every log line passes here, and a byte at
    // a time cost a growth check per character.
    QEL_CString result(mLength + 1);
    const char16_t* pChars = chars();
    char chunk[256];
    for (size_t done = 0; done < mLength;) {
        // 600 characters go over in chunks of 256, 256 and 88. Characters above 0xFF lose their
        // high byte: 0x0141 becomes 0x41.
        const size_t n = std::min(sizeof chunk, mLength - done);
        for (size_t i = 0; i < n; ++i)
            chunk[i] = static_cast<char>(pChars[done + i] & 0xFF);
        result.append(chunk, n);
        done += n;
    }
    return result;
}

// Adds to the present text without clearing it first; growFor's doubling keeps the single appends
// from reallocating each time.
void QEL_WString::readAll(std::istream& in)
{
    qel_strings::readBytes(in, false, [this](char c) { append(widened(c)); });
}

void QEL_WString::readLine(std::istream& in)
{
    qel_strings::readBytes(in, true, [this](char c) { append(widened(c)); });
}

size_t QEL_WString::textLength(const char16_t* pText) noexcept
{
    size_t n = 0;
    if (pText != nullptr)
        while (pText[n] != u'\0')
            ++n;
    return n;
}

// Does not stop at a zero character, so both texts must have n readable characters.
int QEL_WString::compareText(const char16_t* pA, const char16_t* pB, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
        if (pA[i] != pB[i])
            return pA[i] < pB[i] ? -1 : 1;
    return 0;
}

void QEL_WString::copyText(char16_t* pTarget, const char16_t* pSource, size_t n) noexcept
{
    // memmove must not get a null pointer even for 0 bytes, and callers may pass null with an
    // empty text.
    if (n > 0)
        std::memmove(pTarget, pSource, n * kUnit);
}

bool operator==(const QEL_WString& a, const QEL_WString& b)
{
    return a.equals(b);
}
// b ends at its first zero character, so a string with a zero inside never equals it.
bool operator==(const QEL_WString& a, const char16_t* b)
{
    return a.compareTo(b) == 0;
}
std::strong_ordering operator<=>(const QEL_WString& a, const QEL_WString& b)
{
    return a.compareTo(b) <=> 0;
}
std::strong_ordering operator<=>(const QEL_WString& a, const char16_t* b)
{
    return a.compareTo(b) <=> 0;
}

// The copy shares a's block until append gives it one of its own; a stays unchanged.
QEL_WString operator+(const QEL_WString& a, const QEL_WString& b)
{
    QEL_WString result(a);
    result.append(b);
    return result;
}

QEL_WString operator+(const char16_t* a, const QEL_WString& b)
{
    QEL_WString result(a);
    result.append(b);
    return result;
}

QEL_WString operator+(const QEL_WString& a, const char16_t* b)
{
    QEL_WString result(a);
    result.append(b);
    return result;
}

QEL_WString operator+(const QEL_WString& a, int64_t number)
{
    // The longest value, -9223372036854775808, takes 20 characters and a terminator, so 24 bytes
    // suffice.
    char text[24];
    std::snprintf(text, sizeof text, "%" PRId64, number);
    return a + QEL_WString(text);
}
