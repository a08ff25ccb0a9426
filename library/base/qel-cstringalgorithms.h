#ifndef KORVANE_LIBRARY_BASE_QEL_CSTRINGALGORITHMS_H
#define KORVANE_LIBRARY_BASE_QEL_CSTRINGALGORITHMS_H

// Algorithms that the narrow and the wide string share, over their units.
// Internal to the string classes.

#include <cstddef>
#include <cstdint>
#include <istream>

#include "library/base/qel-copyonwritememory.h"

namespace qel_strings {

// One extra share of a string's block while the string changes using bytes
// of that same block: the source outlives the change, and the change writes
// into a fresh block. Holds nothing for a null block.
class SourceShare {
public:
    explicit SourceShare(char* pData) noexcept : mpData(pData)
    {
        if (mpData != nullptr)
            QEL_CopyOnWriteMemory::share(mpData);
    }
    ~SourceShare() { QEL_CopyOnWriteMemory::release(mpData); }
    SourceShare(const SourceShare&) = delete;
    SourceShare& operator=(const SourceShare&) = delete;

private:
    char* mpData;
};

// One unit's step of the ELF (PJW) hash, for a caller that hashes text it
// does not build.
inline uint32_t elfHashStep(uint32_t h, uint32_t unitValue)
{
    h = (h << 4) + unitValue;
    const uint32_t high = h & 0xF0000000u;
    if (high != 0) {
        h ^= high >> 24;
        h &= ~high;
    }
    return h;
}

// ELF (PJW) hash; Value gives each unit's value (signed bytes, unsigned
// 16-bit characters).
template <class Unit, class Value>
uint32_t elfHash(const Unit* pUnits, size_t n, Value value)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) {
        h = elfHashStep(h, static_cast<uint32_t>(value(pUnits[i])));
    }
    return h;
}

// The kept range [begin, end) of strip/trim; false when the type strips
// nothing. An empty kept range means the empty string.
template <class Unit, class IsStripped>
bool stripRange(const Unit* pUnits, size_t n, int stripType, IsStripped isStripped, size_t& begin, size_t& end)
{
    const bool fromStart = stripType == 1 || stripType == 4;  // leading, both
    const bool fromEnd = stripType == 2 || stripType == 4;    // trailing, both
    begin = 0;
    end = n;
    if (!fromStart && !fromEnd)
        return false;
    if (fromStart)
        while (begin < end && isStripped(pUnits[begin]))
            ++begin;
    if (fromEnd)
        while (end > begin && isStripped(pUnits[end - 1]))
            --end;
    return true;
}

// First position at or after start where the pattern matches; -1 for none.
// Fold maps a unit to the value compared (identity, or a case fold). A
// running sum of folded values filters the windows, so the exact comparison
// runs only where the sums agree; it never rejects a real match.
template <class Unit, class Fold>
int32_t rollingIndex(const Unit* pText, size_t n, const Unit* pPattern, size_t p, size_t start, Fold fold)
{
    if (p == 0)
        return static_cast<int32_t>(start);
    if (start > n || p > n - start)
        return -1;
    const auto matchesAt = [&](size_t at) {
        for (size_t i = 0; i < p; ++i)
            if (fold(pText[at + i]) != fold(pPattern[i]))
                return false;
        return true;
    };
    int64_t patternSum = 0;
    int64_t windowSum = 0;
    for (size_t i = 0; i < p; ++i) {
        patternSum += fold(pPattern[i]);
        windowSum += fold(pText[start + i]);
    }
    if (windowSum == patternSum && matchesAt(start))
        return static_cast<int32_t>(start);
    for (size_t k = 0; k < n - p - start; ++k) {
        windowSum += fold(pText[start + k + p]) - fold(pText[start + k]);
        if (windowSum == patternSum && matchesAt(start + k + 1))
            return static_cast<int32_t>(start + k + 1);
    }
    return -1;
}

// Replaces the first match of from; fromLength is the length index()
// matches (the pattern's terminated text).
template <class String>
String replaceFirstMatch(const String& self, const String& from, size_t fromLength, const String& to)
{
    const int32_t at = self.index(from, 0);
    if (at == -1)
        return self;
    const size_t position = static_cast<size_t>(at);
    return self.subString(0, position) + to + self.subString(position + fromLength);
}

// Replaces every match of from, searching on after each inserted to, so that
// inserted text is never searched again. An empty pattern replaces once, at
// the start.
template <class String>
String replaceAllMatches(const String& self, const String& from, size_t fromLength, const String& to)
{
    if (fromLength == 0)
        return replaceFirstMatch(self, from, fromLength, to);
    String result(self);
    int32_t at = result.index(from, 0);
    while (at != -1) {
        const size_t position = static_cast<size_t>(at);
        result = result.subString(0, position) + to + result.subString(position + fromLength);
        at = result.index(from, position + to.length());
    }
    return result;
}

// Maps the first n units in place through map, stopping at an embedded zero
// unit: the case changes treat the string as the text its data() shows.
template <class Unit, class Map>
void mapUnitsToZero(Unit* pUnits, size_t n, Map map)
{
    for (size_t i = 0; i < n && pUnits[i] != Unit(0); ++i)
        pUnits[i] = map(pUnits[i]);
}

// Reads bytes from the stream to its end, or with oneLine through the next
// line feed, which is consumed and not kept; carriage returns are dropped
// from a line. append takes each kept byte.
template <class Append>
void readBytes(std::istream& in, bool oneLine, Append append)
{
    for (int c = in.get(); c != std::istream::traits_type::eof(); c = in.get()) {
        if (oneLine && c == '\n')
            break;
        if (!oneLine || c != '\r')
            append(static_cast<char>(c));
    }
}

}  // namespace qel_strings

#endif
