// Text wrappers: copies, comparisons, searches, tokens and case across the
// two widths in a UTF-8 locale; number, byte-order and file helpers.
#include "clientlib/nls/nlstring.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clientlib/nls/nlbyteorder.h"
#include "clientlib/nls/nlchar.h"
#include "clientlib/nls/nlfile.h"
#include "clientlib/nls/nlmbconv.h"
#include "clientlib/nls/nlnumber.h"
#include "ut-testsupport.h"

namespace {
// Checks the text, number, byte-order and file helpers against exact results, with weight on null,
// empty, malformed and overlong input, where they differ from the C library. The text tests share
// this fixture, which holds a UTF-8 locale for the length of a test and skips the test if the
// locale is not there, because character boundaries, case and width conversion depend on it. The
// number, byte-order and file tests need no locale and stand alone. Many checks work on the buffer
// left by the line before them, so their order counts.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no check fails merely for want
        // of the locale.
        if (!locale.ok())
            GTEST_SKIP() << "no UTF-8 locale";
    }
    clientlibtest::CtypeLocale locale{"C.UTF-8"};
};

// The literal is split because a hexadecimal escape takes in all hex digits that follow: "\xA4b"
// would be one oversized escape. Offsets used below: a at 0, ä at 1, b at 3, ö at 4, terminator at
// 6.
const char kUmlauts[] =
    "a\xC3\xA4"
    "b\xC3\xB6";  // "aäbö", 6 bytes

TEST_F(TextTest, SearchesNeverMatchBytesInsideACharacter)
{
    EXPECT_EQ(nullptr, nlStrchr("caf\xC3\xA9", 0xA9));     // a trail byte of "é"
    EXPECT_NE(nullptr, std::strchr("caf\xC3\xA9", 0xA9));  // where a byte search finds it
    const char* text = kUmlauts;
    EXPECT_EQ(text + 3, nlStrchr(text, 'b'));
    // Searching for 0 finds the terminator, as strchr does.
    EXPECT_EQ(text + 6, nlStrchr(text, 0));
    EXPECT_EQ(text + 3, nlStrrchr(text, 'b'));
    EXPECT_EQ(text + 1, nlStrpbrk(text, "\xC3\xA4x"));
    EXPECT_EQ(3u, nlStrcspn(text, "b"));
    EXPECT_EQ(1u, nlStrspn(text, "a"));
    // An empty set matches no character and a null text has no length, so both give 0.
    EXPECT_EQ(0u, nlStrspn(text, ""));
    EXPECT_EQ(0u, nlStrcspn(nullptr, "a"));
    int32_t rc = -1;
    // The lead byte at the end has no trail byte. Although 'b' stands at the start, the text as a
    // whole cannot be converted, so the result is null and the code tells this apart from a plain
    // miss.
    EXPECT_EQ(nullptr, nlStrrchrRc("bad\xC3", 'b', &rc));
    EXPECT_EQ(NL_RC_NOT_CONVERTIBLE, rc);
    EXPECT_EQ(text + 3, nlStrstr(text, "b\xC3\xB6"));
    // Unlike strstr, which returns the text itself for an empty search text, this finds nothing.
    EXPECT_EQ(nullptr, nlStrstr(text, ""));
    EXPECT_EQ(nullptr, nlStrstr(nullptr, "a"));
    EXPECT_EQ(text + 1, nlStristr(text,
                                  "\xC3\x84"
                                  "B"));  // "ÄB"
    EXPECT_EQ(text + 3, nlStrichr(text, 'B'));
}

TEST_F(TextTest, WideSearches)
{
    // Offsets are units here: a 0, b 1, ä 2, b 3, a 4 and the terminator at 5.
    const char16_t* text = u"ab\u00E4ba";
    EXPECT_EQ(text + 1, nlWcschr(text, u'b'));
    EXPECT_EQ(text + 3, nlWcsrchr(text, u'b'));
    EXPECT_EQ(text + 5, nlWcschr(text, 0));
    EXPECT_EQ(text + 2, nlWcspbrk(text, u"\u00E4x"));
    EXPECT_EQ(nullptr, nlWcspbrk(text, u""));
    EXPECT_EQ(text + 2, nlWcsstr(text, u"\u00E4b"));
    EXPECT_EQ(nullptr, nlWcsstr(text, u"ax"));
    EXPECT_EQ(text + 2, nlWcsistr(text, u"\u00C4B"));
    EXPECT_EQ(2u, nlWcsspn(text, u"ab"));
    EXPECT_EQ(2u, nlWcscspn(text, u"\u00E4"));
}

TEST_F(TextTest, InvalidSourceBecomesTheStartOfTheConversionErrorText)
{
    char16_t out[NL_MBCONV_CHARS + 1];
    // An invalid source is replaced by an error text cut to the source's length in bytes: ten
    // bytes leave "Conversion", and forty are enough for all 34 characters. A destination sized
    // for the source therefore holds the error text too.
    std::string ten = std::string("\xFF") + "123456789";
    nlWcscpyA(out, ten.c_str());
    EXPECT_EQ(std::u16string(u"Conversion"), out);
    std::string forty = "\xFF" + std::string(39, 'x');
    nlWcscpyA(out, forty.c_str());
    EXPECT_EQ(std::u16string(u"Conversion error - invalid source!"), out);
    // A valid source is cut as well, at NL_MBCONV_CHARS, which with the terminator exactly fills
    // the array.
    std::string longText(NL_MBCONV_CHARS + 50, 'y');
    nlWcscpyA(out, longText.c_str());
    EXPECT_EQ(NL_MBCONV_CHARS, nlWcslen(out));
    nlWcscpyA(out, kUmlauts);
    EXPECT_EQ(std::u16string(u"a\u00E4b\u00F6"), out);
}

TEST_F(TextTest, CopiesAcrossWidths)
{
    char narrow[32];
    EXPECT_EQ(narrow, nlStrcpyW(narrow, u"a\u00E4"));
    EXPECT_STREQ("a\xC3\xA4", narrow);
    std::memset(narrow, 'x', sizeof narrow);
    // Three characters need six bytes. Two of them take four, and the fifth byte becomes zero
    // padding rather than the first half of the third. The fill with 'x' beforehand makes the
    // padding visible.
    nlStrncpyW(narrow, u"\u00E4\u00E4\u00E4", 5);  // never half a character
    EXPECT_EQ(std::string("\xC3\xA4\xC3\xA4\0", 5), std::string(narrow, 5));
    char16_t wide[8];
    for (char16_t& c : wide)
        c = u'x';
    // Like strncpy, the copy fills up to the count with zeros; the unit after it must keep its
    // 'x'.
    nlWcsncpyA(wide, "ab", 4);
    EXPECT_EQ(std::u16string(u"ab\0\0", 4), std::u16string(wide, 4));
    EXPECT_EQ(u'x', wide[4]);
    char padded[6] = "zzzzz";
    nlStrncpy(padded, "ab", 4);
    EXPECT_EQ(std::string("ab\0\0z", 5), std::string(padded, 5));
    char overlap[16] = "abcdef";
    // Source and destination overlap, which is undefined for strcpy but must work here: the copy
    // may not read letters it has already overwritten.
    nlStrcpy(overlap + 2, overlap);
    EXPECT_STREQ("ababcdef", overlap);
    EXPECT_EQ(nullptr, nlStrcpy(nullptr, "x"));
    char joined[32] = "x";
    nlStrcatW(joined, u"\u00F6");
    EXPECT_STREQ("x\xC3\xB6", joined);
    char16_t wideJoined[16] = u"w";
    nlWcscatA(wideJoined, "\xC3\xB6!");
    EXPECT_EQ(std::u16string(u"w\u00F6!"), wideJoined);
    nlWcsncatA(wideJoined, "abc", 1);
    EXPECT_EQ(std::u16string(u"w\u00F6!a"), wideJoined);
}

TEST_F(TextTest, DuplicatesAndAppends)
{
    EXPECT_EQ(nullptr, nlStrdup(nullptr));
    char* pCopy = nlStrdupW(u"\u00E4");
    EXPECT_STREQ("\xC3\xA4", pCopy);
    std::free(pCopy);
    char16_t* pWide = nlWcsdupA("\xC3\xA4z");
    EXPECT_EQ(std::u16string(u"\u00E4z"), pWide);
    std::free(pWide);
    char* pFirst = nlStrdup("one");
    // The append function takes over its first operand and returns a new text, so pFirst must not
    // be used or freed after this call.
    char* pBoth = nlStrAppendNew(pFirst, "two");
    EXPECT_STREQ("onetwo", pBoth);
    // With a null second operand the result is null but the first stays valid, which is why pBoth
    // can be passed on in the next call.
    EXPECT_EQ(nullptr, nlStrAppendNew(pBoth, nullptr));  // frees nothing
    char* pMixed = nlStrAppendNewW(pBoth, u"\u00F6");
    EXPECT_STREQ("onetwo\xC3\xB6", pMixed);
    std::free(pMixed);
    char16_t* pWideFirst = nlWcsdup(u"x");
    // Here the failure lies in converting the second operand, and the first is gone all the same.
    // A caller must not free it after a null result of this kind.
    EXPECT_EQ(nullptr, nlWcsAppendNewA(pWideFirst, "\xFF"));  // first operand freed
}

TEST_F(TextTest, ComparisonsAndCase)
{
    // Signed bytes would make 0xC3 negative and put "ä" before "a". The result is reduced to -1, 0
    // or 1 instead of the byte difference.
    EXPECT_EQ(-1, nlStrcmp("a", "\xC3\xA4"));  // bytes compared unsigned
    EXPECT_EQ(1, nlStrcmp("b", "a"));
    EXPECT_EQ(0, nlStrcmpW("\xC3\xA4", u"\u00E4"));
    EXPECT_EQ(0, nlWcscmpA(u"\u00E4", "\xC3\xA4"));
    // A null text sorts before an empty one, and two null texts are equal.
    EXPECT_EQ(-1, nlStricmp(nullptr, ""));
    EXPECT_EQ(0, nlStricmp(nullptr, nullptr));
    EXPECT_EQ(1, nlStricmp("", nullptr));
    EXPECT_EQ(0, nlStricmp("\xC3\xA4"
                           "Bc",
                           "\xC3\x84"
                           "bC"));
    EXPECT_EQ(-1, nlStricmp("ab", "abc"));
    // Different letters give the difference of their upper-case forms, while a text that ends
    // early gives -1 as in the line before.
    EXPECT_EQ('A' - 'B', nlStricmp("a", "b"));
    EXPECT_EQ(0, nlStrnicmp("abX", "ABy", 2));
    EXPECT_EQ(0, nlWcsicmpA(u"\u00C4", "\xC3\xA4"));
    EXPECT_EQ(-1, nlStrcoll(nullptr, "a"));
    EXPECT_EQ(0, nlWcscoll(nullptr, nullptr));
    // The third argument is the least number of characters the abbreviation must have: "DEL" has
    // three, "DE" is too short. An empty text is refused even with a minimum of 0.
    EXPECT_EQ(1, nlIsPrefix("DEL", "DELETE", 3));
    EXPECT_EQ(0, nlIsPrefix("DE", "DELETE", 3));  // shorter than the count
    EXPECT_EQ(1, nlIsPrefix("DELETE", "DELETE", 3));
    EXPECT_EQ(0, nlIsPrefix("", "DELETE", 0));
    // The empty string ends the table; the search has no count to go by.
    const char* const table[] = {"alpha", "beta", ""};
    EXPECT_EQ(1, nlFindName("beta", table));
    EXPECT_EQ(-1, nlFindName("gamma", table));
    EXPECT_EQ(-1, nlFindName("alpha", nullptr));
    char text[] = "a\xC3\xA4Z";
    EXPECT_STREQ("A\xC3\x84Z", nlStrupr(text));
    EXPECT_STREQ("a\xC3\xA4z", nlStrlwr(text));
    // The count is in characters: 2 covers "a" and "ä", three bytes, and leaves the z. Each call
    // changes the array in place and works on the result of the one before.
    EXPECT_STREQ("A\xC3\x84z", nlStrnupr(text, 2));
    char ascii[] = "\xC3\xA4xY";
    // Only ASCII letters change, so "ä" keeps its bytes although the locale knows its capital.
    EXPECT_STREQ("\xC3\xA4XY", nlAsciiUpper(ascii));
    EXPECT_EQ(1, nlIsAllUpper("AB\xC3\x84"));
    EXPECT_EQ(0, nlIsAllLower("aB"));
    EXPECT_EQ(1, nlIsAllLower(nullptr));
}

TEST_F(TextTest, TokensAndReplacing)
{
    // Runs of delimiters count as one, so the double comma yields no empty token, and neither do
    // the trailing blanks. Calls with null continue the text given first.
    char text[] = "one, two,,\xC3\xA4  ";
    EXPECT_STREQ("one", nlStrtok(text, ", "));
    EXPECT_STREQ("two", nlStrtok(nullptr, ", "));
    EXPECT_STREQ("\xC3\xA4", nlStrtok(nullptr, ", "));
    EXPECT_EQ(nullptr, nlStrtok(nullptr, ", "));
    char empty[] = "";
    EXPECT_EQ(nullptr, nlStrtok(empty, ","));
    char16_t wide[] = u"a;b";
    // The wide tokenizer keeps its position in this variable of the caller, so the same one has to
    // be passed to each call for the text.
    char16_t* pSaved = nullptr;
    EXPECT_EQ(std::u16string(u"a"), nlWcstok(wide, u";", &pSaved));
    EXPECT_EQ(std::u16string(u"b"), nlWcstok(nullptr, u";", &pSaved));
    EXPECT_EQ(nullptr, nlWcstok(nullptr, u";", &pSaved));
    char path[] = "a\\b\\c";
    EXPECT_STREQ("a/b/c", nlReplaceChar(path, '\\', '/'));
    std::string longText(NL_REPLACE_LIMIT + 10, 'q');
    // A text over the limit is shortened in place and its characters are left alone. The
    // terminator then lies inside the std::string, so the length is measured with strlen and not
    // with size.
    nlReplaceChar(&longText[0], 'q', 'r');
    EXPECT_EQ(NL_REPLACE_LIMIT, std::strlen(longText.c_str()));
    EXPECT_EQ('q', longText[0]);  // cut, not replaced
}

TEST_F(TextTest, SingleCharacters)
{
    EXPECT_EQ(1, nlIsSingleByte("abc"));
    EXPECT_EQ(0, nlIsSingleByte(kUmlauts));
    EXPECT_EQ(0, nlIsSingleByte(nullptr));
    EXPECT_EQ(0, nlIsSingleByteW(u"abc"));
    EXPECT_EQ(4, nlCountChars(kUmlauts));
    // The invalid byte is stepped over as one character, so the count goes on with the b behind
    // it.
    EXPECT_EQ(3, nlCountChars("a\xFF"
                              "b"));  // an invalid byte counts as one
    EXPECT_EQ(kUmlauts + 3, nlNextChar(kUmlauts + 1));
    EXPECT_EQ(nullptr, nlNextChar(""));
    EXPECT_EQ(2, nlCharLen(kUmlauts + 1));
    char16_t c = 1;
    EXPECT_EQ(2, nlMbtowcStr(&c, kUmlauts + 1));
    EXPECT_EQ(u'\u00E4', c);
    // A lead byte alone is no character: the result is 0 and the output, still "ä" from the call
    // above, is set to 0.
    EXPECT_EQ(0, nlMbtowc(&c, '\xC3'));
    EXPECT_EQ(0, c);
    char bytes[8];
    EXPECT_EQ(2, nlWctomb(bytes, u'\u00E4'));
    EXPECT_STREQ("\xC3\xA4", bytes);
    // Half a surrogate pair has no UTF-8 form; the buffer is emptied, so the bytes of the previous
    // conversion do not remain.
    EXPECT_EQ(-1, nlWctomb(bytes, 0xD800));
    EXPECT_STREQ("", bytes);
    EXPECT_EQ(u'\u00C4', nlTowupper(u'\u00E4'));
    EXPECT_EQ('a', nlTolower('A'));
    EXPECT_EQ(1, nlIswalpha(u'\u00E4'));
    EXPECT_EQ(0, nlIsalpha(0xC3));
}

TEST(NumberTest, ConversionsHoldThirtyTwoBitLongs)
{
    char* pEnd = nullptr;
    // A successful conversion leaves errno as it was, so it is cleared before a call whose error
    // is checked.
    errno = 0;
    // 3000000000 fits a 64-bit long, so passing the call straight on would return it unchanged
    // where long is that wide. The result has to stop at the 32-bit maximum and report ERANGE.
    EXPECT_EQ(INT32_MAX, nlStrtol("3000000000", &pEnd, 10));
    EXPECT_EQ(ERANGE, errno);
    EXPECT_EQ(-12, nlStrtol("-12x", &pEnd, 10));
    EXPECT_EQ('x', *pEnd);
    // A minus sign is accepted and the value wraps in 32 bits, giving FFFFFFFF and not a 64-bit
    // pattern.
    EXPECT_EQ(0xFFFFFFFFu, nlStrtoul("-1", &pEnd, 10));
    errno = 0;
    EXPECT_EQ(UINT32_MAX, nlStrtoul("4294967296", &pEnd, 10));
    EXPECT_EQ(ERANGE, errno);
    const char* noNumber = "abc";
    EXPECT_EQ(0u, nlStrtoul(noNumber, &pEnd, 10));
    // Without digits the end pointer is the start of the text, which tells "no number" from a real
    // 0.
    EXPECT_EQ(noNumber, pEnd);
    char16_t* pWideEnd = nullptr;
    const char16_t* wide = u"  42\u00E4";
    EXPECT_EQ(42, nlWcstol(wide, &pWideEnd, 10));
    // Two blanks and two digits are consumed; the letter after them stops the conversion.
    EXPECT_EQ(wide + 4, pWideEnd);
    EXPECT_EQ(1ull << 40, nlWcstoui64(u"1099511627776", nullptr, 10));
    EXPECT_DOUBLE_EQ(2.5, nlWcstod(u"2.5", nullptr));
    EXPECT_EQ(255u, nlParseUnsigned("ff", 16));
    // The whole text must be a number in the given base: 9 is no octal digit, and the blank in the
    // next case is not accepted either. Both give 0.
    EXPECT_EQ(0u, nlParseUnsigned("19", 8));
    EXPECT_EQ(0u, nlParseUnsigned("1 ", 10));
    char out[32];
    EXPECT_STREQ("0xff", nlUnsignedToText(255, out, sizeof out, 16));
    EXPECT_STREQ("255", nlUnsignedToText(255, out, sizeof out, 10));
    // The text form knows bases 10 and 16, the latter with "0x" in front; base 8 is answered with
    // null.
    EXPECT_EQ(nullptr, nlUnsignedToText(255, out, sizeof out, 8));
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_STREQ("00AB7F", nlHexBytes(bytes, 3, out, sizeof out));
    // Six bytes leave five characters beside the terminator. Two bytes take four of them, and the
    // third is left out rather than shown by one digit.
    EXPECT_STREQ("00AB", nlHexBytes(bytes, 3, out, 6));  // whole bytes only
}

TEST(NumberTest, ArithmeticHelpers)
{
    EXPECT_EQ(50u, nlPercent(1, 2));
    // A zero base gives 100 for a non-zero part and 0 for nothing of nothing, without dividing.
    EXPECT_EQ(100u, nlPercent(5, 0));
    EXPECT_EQ(0u, nlPercent(0, 0));
    // Multiplying the part by 100 first would exceed 64 bits here, so the percentage has to be
    // reached another way.
    EXPECT_EQ(100u, nlPercent(UINT64_MAX / 2, UINT64_MAX / 2));  // no overflow
    uint64_t remainder = 9;
    EXPECT_EQ(3u, nlDivide(10, 3, &remainder));
    EXPECT_EQ(1u, remainder);
    // Division by zero returns 0 and also resets the remainder, which held 1 from the call before.
    EXPECT_EQ(0u, nlDivide(10, 0, &remainder));
    EXPECT_EQ(0u, remainder);
    EXPECT_DOUBLE_EQ(0.0, nlRatio(0, 4));
    EXPECT_EQ(0x0000000100000002ull, nlMake64(1, 2));
    EXPECT_EQ(1u, nlHigh32(nlMake64(1, 2)));
    EXPECT_EQ(3u, nlCeilToUnsigned(2.1));
    // The value is 2^63 + 2048, beyond a signed 64-bit integer, so a conversion by way of one
    // would be wrong. Negative values give 0.
    EXPECT_EQ((1ull << 63) + 2048, nlCeilToUnsigned(9223372036854777856.0));
    EXPECT_EQ(0u, nlCeilToUnsigned(-5.0));
    EXPECT_EQ(1, nlIsNonEmpty("x"));
    EXPECT_EQ(0, nlIsNonEmpty(""));
}

TEST(ByteOrderTest, BigEndianNumbersAndSwappedWideTexts)
{
    uint8_t bytes[8];
    nlPutU64BE(bytes, 0x0102030405060708ull);
    EXPECT_EQ(0x01, bytes[0]);
    EXPECT_EQ(0x08, bytes[7]);
    EXPECT_EQ(0x0102030405060708ull, nlGetU64BE(bytes));
    EXPECT_EQ(0x01020304u, nlGetU32BE(bytes));
    EXPECT_EQ(0x0102u, nlGetU16BE(bytes));
    char16_t text[] = u"\u0102\u0304";
    nlSwapWide(text);
    EXPECT_EQ(0x0201, text[0]);
    // Swapping again restores the original units, so the text is back to 0102 0304 for the next
    // function.
    nlSwapWideCopy(text);
    EXPECT_EQ(0x0102, text[0]);
    // Room for both units and the terminator. The swapped result is still expected in text, not in
    // this work area.
    char16_t work[3];
    nlSwapWideBuf(text, work);
    EXPECT_EQ(0x0403, text[1]);
    // The call ends the process by an assertion; gtest runs it in a child process and compares
    // what that prints with the pattern.
    EXPECT_DEATH(nlSwapWideLimited(nullptr), "buf != NULL");
}

TEST(FileCopyTest, BinaryCopyResultCodes)
{
    clientlibtest::ScratchDir dir;
    EXPECT_EQ(NL_RC_CANNOT_OPEN, nlCopyFileBinary(dir.file("missing").c_str(), dir.file("to").c_str(), 512));
    // The sizes cover an empty file, exactly one block of 512, and two blocks with a rest of 476.
    for (size_t size : {0u, 512u, 1500u}) {
        std::string content(size, 'b');
        clientlibtest::writeAll(dir.file("from"), content);
        EXPECT_EQ(0, nlCopyFileBinary(dir.file("from").c_str(), dir.file("to").c_str(), 512)) << size;
        EXPECT_EQ(content, clientlibtest::readAll(dir.file("to")));
    }
    // A target that cannot be created gives the same code as a missing source, so the code alone
    // does not tell which file failed.
    EXPECT_EQ(NL_RC_CANNOT_OPEN, nlCopyFileBinary(dir.file("from").c_str(), dir.file("no/dir/to").c_str(), 0));
    clientlibtest::writeAll(dir.file("lines"), "one\ntwo\n");
    // The text copy reports success as 1 and failure as 0, the reverse of the binary copy, where 0
    // is success.
    EXPECT_EQ(1, nlCopyFileText(dir.file("lines").c_str(), dir.file("copy").c_str()));
    EXPECT_EQ("one\ntwo\n", clientlibtest::readAll(dir.file("copy")));
    EXPECT_EQ(0, nlCopyFileText(dir.file("missing").c_str(), dir.file("copy").c_str()));
}
}  // namespace
