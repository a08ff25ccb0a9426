// Token readers, configuration lines, yes/no words and list compaction.
#include "clientlib/ut/utparse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ut-testsupport.h"

namespace {
// Each case drives one cursor through its text: the listed tokens must come out in order, and the
// read after them must give the stated return code. An empty token list means the very first read
// fails.
struct QuotedCase {
    const char* text;
    std::vector<std::string> tokens;  // read in order
    // 0 means that no further read is made, so these cases say nothing about the end of the text.
    int32_t lastRc;                   // of the read after the last token
};

void PrintTo(const QuotedCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.text);
}

class QuotedTokenTest : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedTokenTest, ReadsTokensWithTheirQuotes)
{
    const QuotedCase& c = GetParam();
    // The reader moves this pointer itself, so each call continues where the last one stopped.
    const char* cursor = c.text;
    char out[UT_TOKEN_MAX + 1];
    for (const std::string& expected : c.tokens) {
        ASSERT_EQ(0, utNextQuotedToken(&cursor, out, sizeof out)) << c.text;
        EXPECT_EQ(expected, out);
    }
    if (c.lastRc != 0) {
        EXPECT_EQ(c.lastRc, utNextQuotedToken(&cursor, out, sizeof out)) << c.text;
    }
}

// Quotes around a whole token are removed, but doubled quotes inside stay doubled, and quotes that
// begin within a token stay part of it, as in key="a value". A closing quote must be followed by a
// blank or the end, which is why 'closed'then is refused.
INSTANTIATE_TEST_SUITE_P(Tokens, QuotedTokenTest,
                         ::testing::Values(QuotedCase{"one two", {"one", "two"}, 0},
                                           QuotedCase{"  \"a b\" c", {"a b", "c"}, 0},
                                           QuotedCase{"'single quoted' x", {"single quoted", "x"}, 0},
                                           QuotedCase{"\"say \"\"hi\"\" now\" end", {"say \"\"hi\"\" now", "end"}, 0},
                                           QuotedCase{"key=\"a value\" next", {"key=\"a value\"", "next"}, 0},
                                           QuotedCase{"\"never closed", {}, UT_RC_BAD_QUOTES},
                                           QuotedCase{"'closed'then", {}, UT_RC_BAD_QUOTES},
                                           QuotedCase{"key=\"open", {}, UT_RC_BAD_QUOTES},
                                           QuotedCase{"last=\"", {}, UT_RC_BAD_QUOTES}));

TEST(ParseTest, LongTokensAreRefused)
{
    // Tests both sides of the limit: one character too many is refused, exactly UT_TOKEN_MAX fits,
    // with the buffer's extra place for the terminating null.
    std::string text(UT_TOKEN_MAX + 1, 't');
    const char* cursor = text.c_str();
    char out[UT_TOKEN_MAX + 1];
    EXPECT_EQ(UT_RC_TOKEN_TOO_LONG, utNextQuotedToken(&cursor, out, sizeof out));
    text.resize(UT_TOKEN_MAX);
    // The cursor is set again because it belongs to the earlier read and the string has been
    // changed since.
    cursor = text.c_str();
    EXPECT_EQ(0, utNextQuotedToken(&cursor, out, sizeof out));
    EXPECT_EQ(UT_TOKEN_MAX, std::strlen(out));
    std::u16string wide(UT_TOKEN_MAX_WIDE + 1, u'w');
    const char16_t* wideCursor = wide.c_str();
    std::vector<char16_t> wideOut(UT_TOKEN_MAX_WIDE + 1);
    // The size of the wide buffer is given in characters, not in bytes.
    EXPECT_EQ(UT_RC_TOKEN_TOO_LONG, utNextQuotedTokenW(&wideCursor, wideOut.data(), wideOut.size()));
}

TEST(ParseTest, PlainTokensAreCutToTheBuffer)
{
    const char* cursor = "  alpha\tbeta ";
    // Room for three characters and the null: "alpha" becomes "alp". The cut rest is skipped, so
    // the next read yields "bet" and not "ha". With only a blank left, the third read gives -1.
    char out[4];
    ASSERT_EQ(0, utNextToken(&cursor, out, sizeof out));
    EXPECT_STREQ("alp", out);
    ASSERT_EQ(0, utNextToken(&cursor, out, sizeof out));
    EXPECT_STREQ("bet", out);
    EXPECT_EQ(-1, utNextToken(&cursor, out, sizeof out));
    const char16_t* wideCursor = u"x y";
    char16_t wideOut[4];
    // The second read overwrites the first, so only "y" is left to compare.
    ASSERT_EQ(0, utNextTokenW(&wideCursor, wideOut, 4));
    ASSERT_EQ(0, utNextTokenW(&wideCursor, wideOut, 4));
    EXPECT_EQ(std::u16string(u"y"), wideOut);
}

TEST(ParseTest, ConfigurationLinesSkipCommentsAndEmptyLines)
{
    clientlibtest::ScratchDir dir;
    // Six lines: a comment, an empty one, a blank one, a value ending in CR LF, an indented
    // comment and a last line without a newline.
    clientlibtest::writeAll(dir.file("opt"), "* comment\n\n   \n  value one\r\n   * indented comment\nlast");
    std::FILE* pFile = std::fopen(dir.file("opt").c_str(), "r");
    ASSERT_NE(nullptr, pFile);
    char line[64];
    int32_t counter = 0;
    ASSERT_NE(nullptr, utReadConfigLine(line, sizeof line, pFile, &counter));
    EXPECT_STREQ("  value one", line);
    EXPECT_EQ(4, counter);
    ASSERT_NE(nullptr, utReadConfigLine(line, sizeof line, pFile, &counter));
    EXPECT_STREQ("last", line);
    EXPECT_EQ(nullptr, utReadConfigLine(line, sizeof line, pFile, &counter));
    EXPECT_EQ(6, counter);
    std::fclose(pFile);
}

struct YesNoCase {
    const char* word;
    int32_t result;
};

void PrintTo(const YesNoCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.word);
}

class YesNoTest : public ::testing::TestWithParam<YesNoCase> {};

TEST_P(YesNoTest, WordsMapToTheGivenValues)
{
    // The 1 and 0 passed in are the values to return for yes and no, so the expected results are
    // these two or UT_NOT_YES_NO.
    EXPECT_EQ(GetParam().result, utParseYesNo(GetParam().word, 1, 0));
}

// Case does not matter and the shortened "ye" is accepted, but a word must match from its start,
// so "e" is refused, as are two words at once, the empty word and an overlong one.
INSTANTIATE_TEST_SUITE_P(Words, YesNoTest,
                         ::testing::Values(YesNoCase{"yup", 1}, YesNoCase{"Yes", 1}, YesNoCase{"10-4", 1},
                                           YesNoCase{"ja", 1}, YesNoCase{"nein", 0}, YesNoCase{"OFF", 0},
                                           YesNoCase{"0", 0}, YesNoCase{"maybe", UT_NOT_YES_NO},
                                           YesNoCase{"YES NO", UT_NOT_YES_NO}, YesNoCase{"", UT_NOT_YES_NO},
                                           YesNoCase{"ye", 1}, YesNoCase{"e", UT_NOT_YES_NO},
                                           YesNoCase{"yessssssssssssssssssssssssssss", UT_NOT_YES_NO}));

TEST(ParseTest, CompactingDropsEmptyLeadingEntries)
{
    char list[4][UT_LIST_ENTRY] = {};
    std::strcpy(list[2], "third");
    // This text sits behind the null that ends "third". Finding it again at the same place shows
    // that whole entries are moved, not just their strings.
    std::strcpy(list[2] + 50, "x");
    std::strcpy(list[3], "fourth");
    int32_t count = 4;
    // The count is read and written: 4 goes in and 2 comes out, as two empty entries are dropped
    // from the front. The result 5 equals the length of "third".
    EXPECT_EQ(5, utCompactList(list, &count));
    EXPECT_EQ(2, count);
    EXPECT_STREQ("third", list[0]);
    EXPECT_STREQ("x", list[0] + 50);
    EXPECT_STREQ("fourth", list[1]);
    // With nothing but empty entries, both the result and the count become 0.
    char none[2][UT_LIST_ENTRY] = {};
    int32_t noneCount = 2;
    EXPECT_EQ(0, utCompactList(none, &noneCount));
    EXPECT_EQ(0, noneCount);
}
}  // namespace
