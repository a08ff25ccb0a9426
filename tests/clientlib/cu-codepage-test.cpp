// Code-page tables and conversions: every single-byte page both ways, the
// bytes each page leaves unmapped, UTF-8 through the conversion of texts,
// the in-place repository conversion and EBCDIC.
#include "clientlib/cu/nlcodepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clientlib/ut/trtestflags.h"
#include "ut-testsupport.h"

namespace {
// The code point is 32 bits wide and signed so that -1 cannot collide with a real char16_t value.
struct ByteCase {
    int32_t codePage;
    uint8_t byte;
    int32_t codePoint;  // -1: unmapped
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ByteCase. The cast prints the byte as a number; a bare uint8_t would come out as a character.
void PrintTo(const ByteCase& c, std::ostream* os)
{
    *os << "byte " << static_cast<int>(c.byte) << " of code page " << c.codePage;
}

class SingleByteTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(SingleByteTest, ByteMapsToItsCharacterAndBack)
{
    const ByteCase& c = GetParam();
    char16_t wide[2] = {0, 0};
    // Starts at a value no case expects, so the check for 0 below proves that the count is written
    // on failure too.
    size_t converted = 99;
    int32_t rc = nlSingleByteToWide(c.codePage, &c.byte, 1, wide, &converted);
    // An unmapped byte has no character to convert back, so these cases end after the forward
    // direction.
    if (c.codePoint < 0) {
        EXPECT_EQ(-2, rc);
        EXPECT_EQ(0u, converted);
        return;
    }
    ASSERT_EQ(0, rc);
    EXPECT_EQ(1u, converted);
    EXPECT_EQ(static_cast<char16_t>(c.codePoint), wide[0]);
    // The filler makes the check of back[1] meaningful: a zero there can only be a terminator the
    // conversion wrote. The output therefore needs one byte more than the text.
    uint8_t back[2] = {0xAA, 0xAA};
    ASSERT_EQ(0, nlWideToSingleByte(c.codePage, wide, 1, back, &converted));
    EXPECT_EQ(c.byte, back[0]);
    EXPECT_EQ(0, back[1]);
}

// Neighbouring pages differ on the same byte: 0xE6 is U+03BC in page 437 but U+00B5 in page 850,
// so a mixed-up table fails here.
INSTANTIATE_TEST_SUITE_P(
    Tables, SingleByteTest,
    ::testing::Values(ByteCase{367, 'A', 'A'}, ByteCase{367, 0x7E, 0x7E}, ByteCase{367, 0x1F, -1},
                      ByteCase{367, 0x7F, -1}, ByteCase{367, 0xC4, -1}, ByteCase{437, 0x80, 0x00C7},
                      ByteCase{437, 0xE6, 0x03BC}, ByteCase{437, 0xE1, 0x00DF}, ByteCase{437, 0xB3, 0x2502},
                      ByteCase{437, 0xFF, 0x00A0}, ByteCase{437, 0x0A, -1}, ByteCase{819, 0xE9, 0x00E9},
                      ByteCase{819, 0xA0, 0x00A0}, ByteCase{819, 0x85, -1}, ByteCase{819, 0x9F, -1},
                      ByteCase{850, 0x9B, 0x00F8}, ByteCase{850, 0xD5, 0x0131}, ByteCase{850, 0xE6, 0x00B5},
                      ByteCase{850, 0xF0, 0x00AD}, ByteCase{850, 0x00, -1}));

TEST(CodePageTest, UnknownCodePageIsRefusedBothWays)
{
    uint8_t byte = 'a';
    char16_t wide[2];
    size_t converted;
    // An unknown page gives -1, distinct from the -2 for a character or byte that a known page
    // does not map.
    EXPECT_EQ(-1, nlSingleByteToWide(1252, &byte, 1, wide, &converted));
    EXPECT_EQ(-1, nlWideToSingleByte(1252, u"a", 1, &byte, &converted));
    EXPECT_EQ(nullptr, nlCodePageTable(1252));
}

TEST(CodePageTest, ConversionStopsAtTheFirstCharacterThePageCannotHold)
{
    uint8_t out[8];
    size_t converted = 0;
    // U+00B5 (micro sign) has no place in page 437, which holds U+03BC.
    EXPECT_EQ(-2, nlWideToSingleByte(437, u"ab\u00B5c", 4, out, &converted));
    // The count is also the index of the offending character: "a" and "b" are converted, U+00B5
    // sits at index 2. The output is terminated there even though the call fails.
    EXPECT_EQ(2u, converted);
    EXPECT_STREQ("ab", reinterpret_cast<char*>(out));
    EXPECT_EQ(-2, nlWideToSingleByte(819, u"x\u0100", 2, out, &converted));
    EXPECT_EQ(1u, converted);
}

// The expected text is compared only when rc is 0; failing cases leave it empty.
struct TextCase {
    int32_t from;
    int32_t to;
    std::string text;
    int32_t rc;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    // Byte by byte: the texts are of other code pages than the terminal's.
    for (const unsigned char ch : c.text) {
        // Hex mode sticks to the stream, so std::dec has to follow each escaped byte, or the page
        // numbers at the end would print in hex.
        if (ch >= 0x20 && ch < 0x7F) {
            *os << ch;
        } else {
            *os << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
        }
    }
    *os << " from code page " << c.from << " to " << c.to;
}

class ConvertTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConvertTextTest, ConvertsThroughWideText)
{
    const TextCase& c = GetParam();
    char out[64];
    // With no zero byte in the buffer beforehand, the comparison below depends on the conversion
    // writing its own terminator.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(c.rc, nlConvertText(c.from, c.to, c.text.c_str(), out, sizeof out));
    if (c.rc == 0) {
        EXPECT_EQ(c.expected, out);
    }
}

// 65001 is UTF-8. Both bad input and a character the target page lacks give -1 here, not the -2 of
// the single-byte functions.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertTextTest,
    ::testing::Values(TextCase{65001, 850, "\xC3\xA9t\xC3\xA9", 0, "\x82t\x82"},
                      TextCase{850, 65001, "\x82t\x82", 0, "\xC3\xA9t\xC3\xA9"},
                      TextCase{65001, 437, "\xCE\xBC", 0, "\xE6"}, TextCase{819, 65001, "\xFC", 0, "\xC3\xBC"},
                      TextCase{65001, 367, "\xC3\xBC", -1, ""},
                      // Invalid UTF-8: a lone continuation byte, an overlong
                      // form, a cut sequence and an encoded surrogate.
                      TextCase{65001, 819, "a\x80", -1, ""}, TextCase{65001, 819, "\xC0\xAF", -1, ""},
                      TextCase{65001, 819, "\xE2\x82", -1, ""}, TextCase{65001, 850, "\xED\xA0\x80", -1, ""},
                      TextCase{65001, 65001, "same", 0, "same"},
                      TextCase{65001, 65001, "\xF0\x9F\x98\x80", 0, "\xF0\x9F\x98\x80"}));

// Each 0x82 becomes two bytes, six in all. Four bytes leave room for three plus the terminator, so
// the second character does not fit and only one is kept. Cutting still returns 0.
TEST(CodePageTest, ConvertedTextIsCutToTheBuffer)
{
    char out[4];
    ASSERT_EQ(0, nlConvertText(850, 65001, "\x82\x82\x82", out, sizeof out));
    EXPECT_EQ(std::string("\xC3\xA9"), std::string(out));  // never half a character
}

class RepositoryConversionTest : public ::testing::Test {
protected:
    // Flags set by one test would otherwise carry over and change the pages later tests convert
    // with. TearDown also runs when an ASSERT ends the test body early.
    void TearDown() override { trClearTestFlags(); }
};

// No flag is set, so this relies on UTF-8 being the default ANSI page.
TEST_F(RepositoryConversionTest, TextsInTheAnsiPageStayAsTheyAre)
{
    char text[] = "caf\xC3\xA9";
    EXPECT_EQ(0, nlConvertCodePage(text, NL_CONVERT_FROM_UTF8));
    EXPECT_STREQ("caf\xC3\xA9", text);
}

TEST_F(RepositoryConversionTest, SourcePageFromTheTestFlagIsConvertedInPlace)
{
    // The flag replaces the OEM page, so the result does not depend on the machine's own setting.
    ASSERT_EQ(0, trSetTestFlags("OEMNLSREPOS:850"));
    char text[16] = "\x82t\x82";
    // Converting grows the text; it never passes the storage it had.
    EXPECT_EQ(0, nlConvertCodePage(text, NL_CONVERT_FROM_OEM));
    // The full result would take five bytes, but the text had three, so the last character is
    // dropped. The limit is the length of the text, not the 16 bytes of the array, which the
    // function cannot see.
    EXPECT_STREQ("\xC3\xA9t", text);
}

TEST_F(RepositoryConversionTest, TargetPageFromTheTestFlag)
{
    ASSERT_EQ(0, trSetTestFlags("ANSINLSREPOS:819"));
    char text[] = "\xC3\xBC!";
    EXPECT_EQ(0, nlConvertCodePage(text, NL_CONVERT_FROM_UTF8));
    // Here the text shrinks from three bytes to two, so the terminator has to move forward as
    // well.
    EXPECT_STREQ("\xFC!", text);
}

TEST(CodePageTest, UtfEightAndAnsiMeetWhereTheAnsiPageIsUtfEight)
{
    char out[32];
    EXPECT_EQ(0, nlAnsiToUtf8("\xC3\xA4x", out, sizeof out));
    EXPECT_STREQ("\xC3\xA4x", out);
    // 0xFF never occurs in valid UTF-8, so the input is refused even though both pages are the
    // same.
    EXPECT_EQ(-1, nlUtf8ToAnsi("\xFF", out, sizeof out));
}

TEST(CodePageTest, EbcdicRoundTripLeavesBytes24And25Alone)
{
    // 24 and 25 are decimal values. 0xE9 lies outside ASCII and checks that the round trip also
    // restores high bytes.
    uint8_t data[] = {'H', 'i', ' ', '1', 24, 25, 0xE9};
    uint8_t original[sizeof data];
    std::memcpy(original, data, sizeof data);
    nlToEbcdic(NL_EBCDIC_TYPE, data, sizeof data);
    EXPECT_EQ(0xC8, data[0]);  // "H"
    EXPECT_EQ(0x89, data[1]);  // "i"
    EXPECT_EQ(0x40, data[2]);  // blank
    EXPECT_EQ(0xF1, data[3]);  // "1"
    EXPECT_EQ(24, data[4]);
    EXPECT_EQ(25, data[5]);
    nlFromEbcdic(NL_EBCDIC_TYPE, data, sizeof data);
    EXPECT_EQ(0, std::memcmp(original, data, sizeof data));
    // Any type other than NL_EBCDIC_TYPE, here 21, must leave the data alone. The data equals the
    // original again at this point, so the same comparison serves.
    nlToEbcdic(21, data, sizeof data);
    EXPECT_EQ(0, std::memcmp(original, data, sizeof data));
}
}  // namespace
