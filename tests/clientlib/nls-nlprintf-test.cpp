// The printf engine: the home platform's conversions and argument kinds in
// narrow and wide formats, and what it refuses to do with a format.
#include "clientlib/nls/nlprintf.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "clientlib/cu/nlcodepage.h"
#include "clientlib/nls/nlfile.h"
#include "ut-testsupport.h"

namespace {
// Compares what the formatting functions return or write with exact expected texts, mostly through
// tables whose results are computed when the table is built and checked in a loop afterwards.
// Unbounded formatting returns a string, while the bounded functions also report a length, which
// is checked along with the cut text. Conversions between narrow and wide texts go through the
// process locale, so the tests that mix the widths set a UTF-8 locale first. The last test covers
// a helper that rewrites a format instead of printing with one.
TEST(PrintfTest, ConversionsReadTheHomePlatformsKinds)
{
    clientlibtest::CtypeLocale locale("C.UTF-8");
    struct Case {
        std::string got;
        std::string expected;
    };
    // Passed to %ld below, which must read 32 bits even where the compiler's own long has 64.
    int32_t negative = -7;
    // Texts without a terminating zero, on the heap so that a read past
    // their end is caught.
    const std::vector<char> unterminated{'a', 'b', 'c'};
    const std::vector<char16_t> unterminatedWide{u'x', u'y', u'z'};
    // The h sizes keep the low bits: 70000 - 65536 = 4464 and 300 - 256 = 44. "aa" and the euro
    // sign take 5 bytes, so a precision of 4 drops the sign whole. A negative star width means
    // left alignment, and huge widths stop at 100000 columns; INT_MIN is the hard case because its
    // negation does not fit an int. The unknown %q and a lone % at the end are copied as they are.
    const Case cases[] = {
        {nlFormat("%d|%5d|%-5d|%05d", 42, 42, 42, 42), "42|   42|42   |00042"},
        {nlFormat("%ld %lu %lx", negative, 4000000000u, 0xABCDu), "-7 4000000000 abcd"},
        {nlFormat("%lld %I64d %I64u", 1LL << 40, -(1LL << 33), 1ULL << 63),
         "1099511627776 -8589934592 9223372036854775808"},
        {nlFormat("%zu %I32d", static_cast<size_t>(12), 5), "12 5"},
        {nlFormat("%s|%.3s|%6s|%-6s|", "abcdef", "abcdef", "ab", "ab"), "abcdef|abc|    ab|ab    |"},
        {nlFormat("%ls and %S", u"wide", u"\u00E9t\u00E9"), "wide and \xC3\xA9t\xC3\xA9"},
        {nlFormat("%c%lc%C", 'a', u'\u00FC', u'b'),
         "a\xC3\xBC"
         "b"},
        {nlFormat("%*d|%-*d|%.*s", 4, 1, 4, 2, 2, "xyz"), "   1|2   |xy"},
        {nlFormat("%5.2f %e %g", 3.14159, 1500.0, 0.5), " 3.14 1.500000e+03 0.5"},
        {nlFormat("100%% %q"), "100% %q"},
        {nlFormat("%s", static_cast<const char*>(nullptr)), "(null)"},
        {nlFormat("trailing %"), "trailing %"},
        {nlFormat("%.3s|%.2s", unterminated.data(), unterminated.data()), "abc|ab"},
        {nlFormat("%.3ls|%.1ls", unterminatedWide.data(), unterminatedWide.data()), "xyz|x"},
        {nlFormat("%.4s|", "aa\u20AC"), "aa|"},  // a precision does not split a character
        {nlFormat("%hd %hu %hhd %hhu %hx %hhX", 70000, 70000, 300, 300, 0x12345, 0x1FF), "4464 4464 44 44 2345 FF"},
        {nlFormat("%*d|", INT_MIN, 5), "5" + std::string(99999, ' ') + "|"},
        {nlFormat("%*d|", INT_MAX, 5), std::string(99999, ' ') + "5|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.got);
}

// Every bounded copy ends on a character boundary: a cut never leaves the
// first bytes of a multi-byte character or half a surrogate pair.
TEST(PrintfTest, CutsFallOnCharacterBoundaries)
{
    clientlibtest::CtypeLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.ok());
    struct Case {
        const char* name;
        std::string got;
        std::string expected;
    };
    // Returns "length:text", so one comparison covers both. The size includes the terminator: size
    // 4 leaves 3 bytes, and after "aa" the three-byte euro sign no longer fits, giving "2:aa".
    auto narrow = [](size_t size, const char* text) {
        std::vector<char> buffer(size, '#');
        int32_t length = nlSprintf(buffer.data(), size, "%s", text);
        return std::to_string(length) + ":" + buffer.data();
    };
    auto wide = [](size_t size, const char16_t* text) {
        std::vector<char16_t> buffer(size, u'#');
        int32_t length = nlSwprintf(buffer.data(), size, u"%s", text);
        std::string shown = std::to_string(length) + ":";
        for (const char16_t* p = buffer.data(); *p != 0; ++p) {
            // Units from 0x80 up are shown as decimal numbers, so half a surrogate pair would be
            // visible; the whole emoji appears as <55357><56832>, that is D83D DE00.
            if (*p < 0x80)
                shown += static_cast<char>(*p);
            else
                shown += '<' + std::to_string(*p) + '>';
        }
        return shown;
    };
    // 2,046 characters and an emoji (a surrogate pair) are 2,048 wide units,
    // one more than the UTF-8 conversions carry.
    const std::string longAnsi = std::string(2046, 'a') + "\xF0\x9F\x98\x80";
    // Takes the conversion as a function pointer so that both directions share the check. It
    // returns result code, byte length and the last two bytes. The limit is 2047 units, so a cut
    // at the limit would keep half the pair; dropping the pair whole leaves 2046 letters ending in
    // "aa". The result must have at least two bytes for the substr.
    auto utf8 = [](int32_t (*convert)(const char*, char*, size_t), const std::string& text) {
        std::vector<char> out(8192, '#');
        int32_t rc = convert(text.c_str(), out.data(), out.size());
        std::string result = out.data();
        return std::to_string(rc) + ":" + std::to_string(result.size()) + ":" + result.substr(result.size() - 2);
    };
    const Case cases[] = {
        {"NarrowFits", narrow(6, "aa\u20AC"), "5:aa\u20AC"},
        {"NarrowCutBeforeThreeByteCharacter", narrow(4, "aa\u20AC"), "2:aa"},
        {"NarrowCutAfterTwoByteCharacter", narrow(4, "\u00E9\u00E9"), "2:\u00E9"},
        {"WideCutBeforeSurrogatePair", wide(3, u"ab\U0001F600"), "2:ab"},
        {"WideKeepsWholePair", wide(5, u"ab\U0001F600"), "4:ab<55357><56832>"},
        {"AnsiToUtf8CapKeepsPairsWhole", utf8(nlAnsiToUtf8, longAnsi), "0:2046:aa"},
        {"Utf8ToAnsiCapKeepsPairsWhole", utf8(nlUtf8ToAnsi, longAnsi), "0:2046:aa"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.got) << c.name;
}

TEST(PrintfTest, CountConversionWritesNothing)
{
    int count = 99;
    // The pointer is still taken from the argument list, otherwise %d would print part of it
    // instead of 5; the number it points at stays 99.
    EXPECT_EQ("ab|5", nlFormat("ab%n|%d", &count, 5));
    EXPECT_EQ(99, count);
}

TEST(PrintfTest, WideFormatsTakeWideTextsUnlessMarkedNarrow)
{
    // In a wide format a plain %s reads char16_t text; the h prefix is what makes it read char.
    EXPECT_EQ(u"wide narrow 7 x", nlFormatW(u"%s %hs %d %hc", u"wide", "narrow", 7, 'x'));
    EXPECT_EQ(u"|  ab|", nlFormatW(u"|%4s|", u"ab"));
    char16_t buffer[6];
    // The size counts units including the terminator, so 6 leaves five characters, and the result
    // is the length written, not the length wanted.
    EXPECT_EQ(5, nlSwprintf(buffer, 6, u"%s", u"abcdefgh"));
    EXPECT_EQ(std::u16string(u"abcde"), buffer);
}

TEST(PrintfTest, BufferedFormattingIsCutToTheBuffer)
{
    char buffer[8];
    EXPECT_EQ(7, nlSprintf(buffer, sizeof buffer, "%s", "0123456789"));
    EXPECT_STREQ("0123456", buffer);
    // A size of 0 leaves no room even for a terminator; the result is 0.
    EXPECT_EQ(0u, nlFormatToBuffer(buffer, 0, "%s", "x"));
    EXPECT_EQ(-1, nlFprintf(nullptr, "x"));
}

TEST(PrintfTest, WideFormatMarksTheChosenConversionsNarrow)
{
    struct Case {
        uint32_t mask;
        const char16_t* format;
        const char16_t* expected;
    };
    // Bit n of the mask stands for conversion n, counted from 0. Mask 0x6 picks conversions 1 and
    // 2; as "%%" is number 0, those are %-10s and %c. The h goes directly before the conversion
    // letter, behind flags and width.
    const Case cases[] = {
        {0x1, u"%s and %s", u"%hs and %s"},
        {0x2, u"%s and %s", u"%s and %hs"},
        {0x6, u"%% %-10s %c", u"%% %-10hs %hc"},  // "%%" counts as the first conversion
        {0x1, u"%d %s", u"%d %s"},                // only c and s conversions are marked
        {0x0, u"%s", u"%s"},
    };
    for (const Case& c : cases) {
        char16_t* pFormat = nlWideFormat(c.mask, c.format);
        ASSERT_NE(nullptr, pFormat);
        EXPECT_EQ(std::u16string(c.expected), std::u16string(pFormat));
        // The rewritten format is a heap copy owned by the caller.
        std::free(pFormat);
    }
    std::u16string many;
    for (int i = 0; i < 25; ++i)
        many += u"%s";
    // All 32 mask bits are set and the format has 25 conversions, yet 20 letters are added: 50
    // units become 70.
    char16_t* pFormat = nlWideFormat(0xFFFFFFFFu, many.c_str());
    std::u16string marked(pFormat);
    std::free(pFormat);
    EXPECT_EQ(many.size() + 20, marked.size());  // at most 20 conversions are marked
}
}  // namespace
