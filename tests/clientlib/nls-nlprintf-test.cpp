// The printf engine: the home platform's conversions and argument kinds in
// narrow and wide formats, and what it refuses to do with a format.
#include "clientlib/nls/nlprintf.h"

#include <gtest/gtest.h>

#include <string>

#include "clientlib/nls/nlfile.h"
#include "ut-testsupport.h"

namespace
{
TEST(PrintfTest, ConversionsReadTheHomePlatformsKinds)
{
    clientlibtest::CtypeLocale locale("C.UTF-8");
    struct Case
    {
        std::string got;
        const char* expected;
    };
    int32_t negative = -7;
    const Case cases[] = {
        {nlFormat("%d|%5d|%-5d|%05d", 42, 42, 42, 42), "42|   42|42   |00042"},
        {nlFormat("%ld %lu %lx", negative, 4000000000u, 0xABCDu), "-7 4000000000 abcd"},
        {nlFormat("%lld %I64d %I64u", 1LL << 40, -(1LL << 33), 1ULL << 63),
         "1099511627776 -8589934592 9223372036854775808"},
        {nlFormat("%zu %I32d", static_cast<size_t>(12), 5), "12 5"},
        {nlFormat("%s|%.3s|%6s|%-6s|", "abcdef", "abcdef", "ab", "ab"), "abcdef|abc|    ab|ab    |"},
        {nlFormat("%ls and %S", u"wide", u"\u00E9t\u00E9"), "wide and \xC3\xA9t\xC3\xA9"},
        {nlFormat("%c%lc%C", 'a', u'\u00FC', u'b'), "a\xC3\xBC" "b"},
        {nlFormat("%*d|%-*d|%.*s", 4, 1, 4, 2, 2, "xyz"), "   1|2   |xy"},
        {nlFormat("%5.2f %e %g", 3.14159, 1500.0, 0.5), " 3.14 1.500000e+03 0.5"},
        {nlFormat("100%% %q"), "100% %q"},
        {nlFormat("%s", static_cast<const char*>(nullptr)), "(null)"},
        {nlFormat("trailing %"), "trailing %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.got);
}

TEST(PrintfTest, CountConversionWritesNothing)
{
    int count = 99;
    EXPECT_EQ("ab|5", nlFormat("ab%n|%d", &count, 5));
    EXPECT_EQ(99, count);
}

TEST(PrintfTest, WideFormatsTakeWideTextsUnlessMarkedNarrow)
{
    EXPECT_EQ(u"wide narrow 7 x", nlFormatW(u"%s %hs %d %hc", u"wide", "narrow", 7, 'x'));
    EXPECT_EQ(u"|  ab|", nlFormatW(u"|%4s|", u"ab"));
    char16_t buffer[6];
    EXPECT_EQ(5, nlSwprintf(buffer, 6, u"%s", u"abcdefgh"));
    EXPECT_EQ(std::u16string(u"abcde"), buffer);
}

TEST(PrintfTest, BufferedFormattingIsCutToTheBuffer)
{
    char buffer[8];
    EXPECT_EQ(7, nlSprintf(buffer, sizeof buffer, "%s", "0123456789"));
    EXPECT_STREQ("0123456", buffer);
    EXPECT_EQ(0u, nlFormatToBuffer(buffer, 0, "%s", "x"));
    EXPECT_EQ(-1, nlFprintf(nullptr, "x"));
}

TEST(PrintfTest, WideFormatMarksTheChosenConversionsNarrow)
{
    struct Case
    {
        uint32_t mask;
        const char16_t* format;
        const char16_t* expected;
    };
    const Case cases[] = {
        {0x1, u"%s and %s", u"%hs and %s"},
        {0x2, u"%s and %s", u"%s and %hs"},
        {0x6, u"%% %-10s %c", u"%% %-10hs %hc"},  // "%%" counts as the first conversion
        {0x1, u"%d %s", u"%d %s"},               // only c and s conversions are marked
        {0x0, u"%s", u"%s"},
    };
    for (const Case& c : cases)
    {
        char16_t* pFormat = nlWideFormat(c.mask, c.format);
        ASSERT_NE(nullptr, pFormat);
        EXPECT_EQ(std::u16string(c.expected), std::u16string(pFormat));
        std::free(pFormat);
    }
    std::u16string many;
    for (int i = 0; i < 25; ++i)
        many += u"%s";
    char16_t* pFormat = nlWideFormat(0xFFFFFFFFu, many.c_str());
    std::u16string marked(pFormat);
    std::free(pFormat);
    EXPECT_EQ(many.size() + 20, marked.size());  // at most 20 conversions are marked
}
}  // namespace
