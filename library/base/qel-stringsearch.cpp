/*
 * Cuts a wildcard pattern into segments with the tokenizer, gives each a shift table, and looks
 * for them one after another from a position that moves forward through the text. match makes the
 * early decisions and leaves the counting to HorspoolSearch.
 */
#include "library/base/qel-stringsearch.h"

#include "library/base/qel-stringtokenizer.h"
#include "library/thread/qel-defaulttrace.h"

// The piece must not be empty. For "ab?cd", n is 5 and the last "?" is at 2, so b is 3: the
// default shift is 2 and 'c' gets 1.
QEL_StringSearch::QEL_PatternSegment::QEL_PatternSegment(const QEL_CString& piece) : mPattern(piece)
{
    const int64_t n = static_cast<int64_t>(piece.length());
    int64_t b = 0;
    int32_t lastAny = piece.lastIndexOf(ANY_CHARACTER);
    if (lastAny >= 0) {
        b = lastAny + 1;
        if (b == n) {
            // A "?" at the very end would make the default shift 0 and stall the search; stepping
            // b back gives 1.
            b = n - 1;
        }
    }
    for (uint32_t& entry : mShift) {
        entry = static_cast<uint32_t>(n - b);
    }
    // Runs upwards so that the last occurrence of a byte wins. The final byte is left out, as its
    // own distance would be 0.
    for (int64_t i = b; i <= n - 2; ++i) {
        mShift[static_cast<unsigned char>(piece[static_cast<size_t>(i)])] = static_cast<uint32_t>(n - 1 - i);
    }
}

QEL_StringSearch::QEL_StringSearch(const QEL_CString& pattern) : mTotalLength(0), mSegmentCount(0), mPrepared(0)
{
    if (!pattern.isEmpty()) {
        setupSearchPatternList(pattern);
    }
}

QEL_StringSearch::~QEL_StringSearch() = default;

void QEL_StringSearch::setupSearchPatternList(const QEL_CString& pattern)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_StringSearch::setupSearchPatternList(" << pattern << ")");
    mPrepared = 1;
    mTotalLength = 0;
    mSegmentCount = 0;
    mSegments.clear();
    const char separator[2] = {SEGMENT_SEPARATOR, '\0'};
    QEL_StringTokenizer tokenizer(pattern);
    // Empty tokens are skipped, so "a**b" gives the segments "a" and "b", and an empty piece can
    // mean just the end of the pattern.
    for (;;) {
        QEL_CString piece = tokenizer.nextToken(separator, false);
        if (piece.isEmpty()) {
            break;
        }
        QEL_TRACE(DRAVIK_MIN, "Segment: " << piece);
        mTotalLength += static_cast<int32_t>(piece.length());
        mSegments.push_back(std::make_unique<QEL_PatternSegment>(piece));
        ++mSegmentCount;
    }
}

int32_t QEL_StringSearch::match(const QEL_CString& text, const int32_t& mode)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_StringSearch::match(" << text << ", " << mode << ")");
    if (mPrepared == 0) {
        return 0;
    }
    if (text.length() < static_cast<size_t>(mTotalLength)) {
        return 0;
    }
    if (mSegmentCount == 0) {
        return 1;
    }
    int32_t count = 0;
    HorspoolSearch(text, count, mode);
    QEL_TRACE(DRAVIK_MIN, "numPattern = " << count);
    return count;
}

void QEL_StringSearch::HorspoolSearch(const QEL_CString& text, int32_t& count, const int32_t& mode)
{
    if (mSegments.empty() || text.length() < static_cast<size_t>(mTotalLength)) {
        return;
    }
    const uint32_t textLength = static_cast<uint32_t>(text.length());
    const uint32_t lastStart = textLength - static_cast<uint32_t>(mTotalLength);
    uint32_t pos = 0;
    int32_t matched = 0;
    do {
        for (const std::unique_ptr<QEL_PatternSegment>& segment : mSegments) {
            mCurrentPattern = segment->getPattern();
            // Read through a const view: the writable operator[] would copy.
            const QEL_CString& pattern = mCurrentPattern;
            const uint32_t m = static_cast<uint32_t>(pattern.length());
            // Cannot wrap below zero: m is at most mTotalLength, which the check at the top holds
            // to the text length.
            const uint32_t limit = textLength - m;
            const bool hasAny = pattern.indexOf(ANY_CHARACTER) >= 0;
            bool found = false;
            while (pos <= limit) {
                uint32_t j = m;
                while (j > 0) {
                    char p = pattern[j - 1];
                    if (p != ANY_CHARACTER && p != text[pos + j - 1]) {
                        break;
                    }
                    --j;
                }
                if (j == 0) {
                    found = true;
                    break;
                }
                pos += segment->shift(static_cast<unsigned char>(text[pos + m - 1]));
            }
            if (!found) {
                // pos is now past limit, and so past lastStart: this is the last round, and
                // matched stays below mSegmentCount.
                continue;
            }
            ++matched;
            if (hasAny && mSegmentCount > 1) {
                pos += m;
            } else {
                // With one segment this lets matches overlap: "aa" in "aaa" shifts by 1 and counts
                // 2.
                pos += segment->shift(static_cast<unsigned char>(text[pos + m - 1]));
            }
        }
        if (matched == mSegmentCount) {
            ++count;
            if (mode == 1) {
                return;
            }
            matched = 0;
        }
    } while (pos <= lastStart);
}
