/*
 * Checks how a text is cut into tokens, including empty tokens, delimiters longer than one
 * character and calls made after the end. One parameterised test feeds each table row to a fresh
 * tokenizer and compares the answers of successive calls, so a row describes a whole run and not a
 * single call. A separate test checks that the tokenizer does not depend on the text it was built
 * from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/base/qel-stringtokenizer.h"

namespace {

struct TokenCase {
    const char* name;
    const char* text;
    const char* delimiter;
    bool returnEmpty;
    // The tokens of successive calls; the last one is what the call after the
    // end gives (the default "END").
    std::vector<std::string> tokens;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TokenCase; without it a failing case would be shown as raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class StringTokenizerTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(StringTokenizerTest, TokensInOrder)
{
    const TokenCase& c = GetParam();
    QEL_StringTokenizer tokenizer{QEL_CString(c.text)};
    for (size_t i = 0; i < c.tokens.size(); ++i) {
        // Delimiter and flag are passed again on every call. For "a;;b" with the flag false the
        // three calls give "a", "b" and "END".
        QEL_CString token = tokenizer.nextToken(c.delimiter, c.returnEmpty, QEL_CString("END"));
        EXPECT_EQ(c.tokens[i], std::string(token.data(), token.length())) << "call " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, StringTokenizerTest,
                         ::testing::Values(TokenCase{"EmptyKept", "a;;b", ";", true, {"a", "", "b", "END"}},
                                           TokenCase{"EmptySkipped", "a;;b", ";", false, {"a", "b", "END"}},
                                           // A skipped empty token at the very end answers the empty text, not
                                           // the caller's default.
                                           TokenCase{
                                               "TrailingEmptyGivesEmptyText", "a;;", ";", false, {"a", "", "END"}},
                                           TokenCase{"LeadingDelimiterKept", ";a", ";", true, {"", "a", "END"}},
                                           TokenCase{"NoDelimiter", "abc", ";", false, {"abc", "END"}},
                                           TokenCase{"EmptyText", "", ";", false, {"END"}},
                                           TokenCase{"LongDelimiter", "a<>b<>c", "<>", false, {"a", "b", "c", "END"}},
                                           TokenCase{"EmptyDelimiterGivesRest", "a b", "", false, {"a b", "END"}},
                                           TokenCase{"RunsOfBlanksSkipped", "  x   y ", " ", false, {"x", "y", "END"}},
                                           TokenCase{"TrailingRunSkipped", "x  ", " ", false, {"x", "", "END"}}),
                         [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST(StringTokenizer, WorksOnItsOwnCopy)
{
    QEL_CString text("a,b");
    QEL_StringTokenizer tokenizer(text);
    // The source changes after construction but before the first token, so a tokenizer that only
    // referred to it would answer "x" and "y".
    text = "x,y";
    EXPECT_TRUE(tokenizer.nextToken(",") == "a");
    EXPECT_TRUE(tokenizer.nextToken(QEL_CString(",")) == "b");
}

}  // namespace
