/*
 * Checks how the tokenizer splits UTF-16 text at a delimiter. Each table row runs through both
 * overloads of nextToken, one taking a raw character pointer and one a QEL_WString, and both must
 * give the same tokens. A separate test changes the source string after construction.
 */
#include "library/base/qel-wstringtokenizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct TokenCase {
    const char* name;
    std::u16string text;
    std::u16string delimiter;
    std::vector<std::u16string> tokens;  // then the empty string, twice
};

void PrintTo(const TokenCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class WStringTokenizer : public ::testing::TestWithParam<TokenCase> {};

std::u16string charsOf(const QEL_WString& s)
{
    return std::u16string(s.data(), s.length());
}

TEST_P(WStringTokenizer, GivesTheTokensThenEmptyStrings)
{
    const TokenCase& c = GetParam();
    // One tokenizer for each overload: a call moves the tokenizer on, so a shared one would hand
    // each overload only every other token.
    QEL_WStringTokenizer byText(QEL_WString(c.text.data(), c.text.size()));
    QEL_WStringTokenizer byString(QEL_WString(c.text.data(), c.text.size()));
    const QEL_WString delimiter(c.delimiter.c_str());
    for (const std::u16string& token : c.tokens) {
        EXPECT_EQ(charsOf(byText.nextToken(c.delimiter.c_str())), token);
        EXPECT_EQ(charsOf(byString.nextToken(delimiter)), token);
    }
    // Asked twice, because a used-up tokenizer has to stay used up and not start over at the
    // second call.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(byText.nextToken(c.delimiter.c_str()).isEmpty());
        EXPECT_TRUE(byString.nextToken(delimiter).isEmpty());
    }
}

// In LongerDelimiter the comma ends "a" and is stepped over, so the next token starts at the
// blank: " b". An empty delimiter gives no token at all, not the whole text.
INSTANTIATE_TEST_SUITE_P(
    Cases, WStringTokenizer,
    ::testing::Values(TokenCase{"RepeatedDelimiters", u"a\\b\\\\c", u"\\", {u"a", u"b", u"c"}},
                      TokenCase{"EmptyText", u"", u"\\", {}}, TokenCase{"OnlyDelimiters", u"\\\\\\", u"\\", {}},
                      TokenCase{"LeadingAndTrailing", u"\\ab\\", u"\\", {u"ab"}},
                      TokenCase{"NoDelimiter", u"abc", u",", {u"abc"}}, TokenCase{"EmptyDelimiter", u"abc", u"", {}},
                      TokenCase{"WideCharacters", u"\x3b1 \xffe4 z", u" ", {u"\x3b1", u"\xffe4", u"z"}},
                      // Only the first character of a longer delimiter is stepped over.
                      TokenCase{"LongerDelimiter", u"a, b, c", u", ", {u"a", u" b", u" c"}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST(WStringTokenizerCopy, KeepsItsOwnCopyOfTheText)
{
    QEL_WString text(u"a;b");
    QEL_WStringTokenizer tokenizer(text);
    // If the tokenizer shared the caller's characters, the first token would now be "z".
    text[0] = u'z';
    EXPECT_EQ(charsOf(tokenizer.nextToken(u";")), u"a");
    EXPECT_EQ(charsOf(tokenizer.nextToken(u";")), u"b");
}

}  // namespace
