/*
 * Checks a search in which * separates segments that must follow one another and ? stands for one
 * character, with the pattern free to match anywhere in the text. match returns a number of
 * matches, and mode 1 stops at the first. The skip distances of a single segment are also tested
 * directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/base/qel-stringsearch.h"

namespace {

struct SearchCase {
    const char* name;
    std::string pattern;
    std::string text;
    int32_t mode;
    int32_t expected;
};

void PrintTo(const SearchCase& c, std::ostream* os)
{
    *os << c.name;
}

class StringSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(StringSearchTest, CountsMatches)
{
    const SearchCase& c = GetParam();
    QEL_StringSearch search{QEL_CString(c.pattern.data(), c.pattern.size())};
    EXPECT_EQ(c.expected, search.match(QEL_CString(c.text.data(), c.text.size()), c.mode));
}

// Matches may overlap: "xx" is found at 0, 1 and 2 of "xxxx", giving 3. Stars alone match once
// even in an empty text, while an empty pattern matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Patterns, StringSearchTest,
    ::testing::Values(
        SearchCase{"SegmentsInOrder", "a*c", "abc", 0, 1}, SearchCase{"SegmentsOutOfOrder", "a*c", "cba", 0, 0},
        SearchCase{"AnyCharacter", "a?c", "abc", 0, 1}, SearchCase{"AnyCharacterOther", "a?c", "axc", 0, 1},
        SearchCase{"AnyCharacterNoMatch", "a?c", "abd", 0, 0}, SearchCase{"OverlappingCounted", "xx", "xxxx", 0, 3},
        SearchCase{"FirstOnly", "xx", "xxxx", 1, 1}, SearchCase{"OnlyStars", "**", "anything", 0, 1},
        SearchCase{"OnlyStarsEmptyText", "*", "", 0, 1}, SearchCase{"NeverSetUp", "", "abc", 0, 0},
        SearchCase{"TextShorterThanSegments", "abc*def", "abcde", 0, 0},
        SearchCase{"NotAnchored", "lo", "hello world", 0, 1}, SearchCase{"RepeatedPairs", "a*b", "a b a b", 0, 2},
        SearchCase{"HighBytes", "\xe4\xf6", "x\xe4\xf6y\xe4\xf6", 0, 2},
        SearchCase{"HighBytesWithAny", "\xe4?\xfc", "\xe4\x80\xfc", 0, 1},
        SearchCase{"FileNamePattern", "*.dbf", "/oracle/data/sys01.dbf", 0, 1},
        SearchCase{"FileNamePatternMiss", "*.dbf", "/oracle/data/sys01.log", 0, 0}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(StringSearchSegment, ShiftTableStopsAtTheLastAnyCharacter)
{
    QEL_StringSearch::QEL_PatternSegment anyInMiddle{QEL_CString("a?c")};
    // The ? at position 1 of three could be any byte, so no skip may exceed 2 - 1 = 1, not even
    // for a, which stands two places from the end.
    EXPECT_EQ(1u, anyInMiddle.shift('a'));
    EXPECT_EQ(1u, anyInMiddle.shift('z'));

    QEL_StringSearch::QEL_PatternSegment plain{QEL_CString("abcd")};
    // A byte not in the segment skips its full length of 4, others their distance from the end: 3
    // for a, 1 for c. The last place does not count, so d also gives 4.
    EXPECT_EQ(4u, plain.shift('z'));
    EXPECT_EQ(3u, plain.shift('a'));
    EXPECT_EQ(1u, plain.shift('c'));
    EXPECT_EQ(4u, plain.shift('d'));

    QEL_StringSearch::QEL_PatternSegment high{QEL_CString("\xff\x80x")};
    // Bytes above 0x7f have to be looked up as unsigned values: 0xff stands two places from the
    // end and 0x80 one.
    EXPECT_EQ(2u, high.shift(0xff));
    EXPECT_EQ(1u, high.shift(0x80));
}

TEST(StringSearch, NewPatternReplacesTheOld)
{
    QEL_StringSearch search{QEL_CString("abc")};
    search.setupSearchPatternList(QEL_CString("x*y"));
    EXPECT_EQ(0, search.match(QEL_CString("abc"), 0));
    EXPECT_EQ(1, search.match(QEL_CString("x--y"), 0));
}

}  // namespace
