#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "library/base/qel-cstring.h"

// Counts the occurrences of a wildcard pattern in a text. "*" cuts the pattern
// into segments that must occur in order, with any run of characters between
// them; "?" inside a segment matches any one character. The pattern is not
// anchored at either end of the text. Each segment is searched with the
// Boyer-Moore-Horspool method on a shift table of its own, built once when the
// pattern is set up, so searching allocates nothing but the working copy of
// the current segment's text.
//
// Threading: one object is used by one thread at a time.
class QEL_StringSearch {
public:
    static constexpr char SEGMENT_SEPARATOR = '*';
    static constexpr char ANY_CHARACTER = '?';

    // One piece of the pattern between two "*".
    class QEL_PatternSegment {
    public:
        explicit QEL_PatternSegment(const QEL_CString& piece);
        // The Horspool shift for a text byte. No shift jumps past the last "?"
        // of the segment.
        uint32_t shift(unsigned char byte) const { return mShift[byte]; }
        const QEL_CString& getPattern() const { return mPattern; }

    private:
        uint32_t mShift[256];
        QEL_CString mPattern;
    };

    // Sets the pattern up unless it is empty (an empty pattern matches nothing).
    explicit QEL_StringSearch(const QEL_CString& pattern = QEL_CString());
    virtual ~QEL_StringSearch();
    QEL_StringSearch(const QEL_StringSearch&) = delete;
    QEL_StringSearch& operator=(const QEL_StringSearch&) = delete;

    // Replaces the segments with those of a new pattern.
    void setupSearchPatternList(const QEL_CString& pattern);

    // Number of matches in the text: mode 1 stops at the first one (0 or 1),
    // any other mode counts them all (single-segment matches may overlap).
    // 0 without a pattern and for a text shorter than the segments together;
    // 1 for a pattern made only of "*".
    int32_t match(const QEL_CString& text, const int32_t& mode);

    // The search itself; adds the matches to count.
    void HorspoolSearch(const QEL_CString& text, int32_t& count, const int32_t& mode);

private:
    int32_t mTotalLength;
    int32_t mSegmentCount;
    std::vector<std::unique_ptr<QEL_PatternSegment>> mSegments;  // owned, pattern order
    QEL_CString mCurrentPattern;
    int32_t mPrepared;
};
