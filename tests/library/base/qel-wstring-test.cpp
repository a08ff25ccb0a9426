/*
 * Exercises QEL_WString, a string of 16-bit characters whose copies share one block until a write.
 * The tests pin contents together with block capacities, sharing and the number of bytes compared,
 * so a change of the growth or copy rules fails here even if the text stays right. Most groups are
 * tables run through parameterised tests, with charsOf and make converting to and from
 * std::u16string. A global test environment opens the message catalogue before the tests, and
 * ScopedCType changes the process locale for a limited scope.
 */
#include "library/base/qel-wstring.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/string-order-test-support.h"
#include "library/base/qel-illegalaccessexception.h"
#include "tests/library/base/memcmp-counter-test-support.h"

namespace {

// Errors carry catalogue messages, so the catalogue is opened first, as every
// program does.
class OpenCatalogue : public ::testing::Environment {
public:
    // googletest calls this before the first test runs. It also owns the registered environment
    // and deletes it, so nothing here may do so.
    void SetUp() override { cattest::openCatalogue(); }
};
::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new OpenCatalogue);

// Reads through the const index operator and length() instead of data(). data() may write a
// terminator and enlarge the block, which would spoil the capacity checks that follow a call of
// this helper.
std::u16string charsOf(const QEL_WString& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.length(); ++i)
        out.push_back(s[i]);
    return out;
}

QEL_WString make(const std::u16string& text)
{
    // Passing the size keeps zero characters inside the text; the constructor without a count
    // would end at the first one.
    return QEL_WString(text.data(), text.size());
}

// Switches the C runtime's character classes for one test; the wide case
// operations go through them.
class ScopedCType {
public:
    // A null name only asks for the current locale. The returned text may be overwritten by the
    // next setlocale call, so it is copied into mOld before the switch.
    explicit ScopedCType(const char* pName)
    {
        const char* pOld = std::setlocale(LC_CTYPE, nullptr);
        mOld = pOld == nullptr ? "C" : pOld;
        // setlocale returns null for a locale the system does not have and then leaves the current
        // one in place.
        mActive = std::setlocale(LC_CTYPE, pName) != nullptr;
    }
    // The locale belongs to the whole process, so it must be put back or later tests would run
    // under the changed one.
    ~ScopedCType() { std::setlocale(LC_CTYPE, mOld.c_str()); }
    // False if the requested locale is not installed; callers must then skip their checks, because
    // the previous locale is still in force.
    bool active() const { return mActive; }

private:
    std::string mOld;
    bool mActive = false;
};

struct ConstructionCase {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. The string is built
    // inside the test, not while the table is set up.
    QEL_WString (*build)();
    std::u16string chars;
    size_t capacity;  // bytes
};

void PrintTo(const ConstructionCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class WStringConstruction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(WStringConstruction, HoldsTheCharactersWithTheirCapacity)
{
    const QEL_WString s = GetParam().build();
    EXPECT_EQ(charsOf(s), GetParam().chars);
    // Valid because charsOf left the block alone. Calling data() first could turn a capacity of 6
    // into 8.
    EXPECT_EQ(s.capacity(), GetParam().capacity);
}

// Default and single-character strings start with 40 bytes. Texts and repeated characters get
// exactly two bytes for each character and no room for a terminator, so "abc" takes 6; a null text
// takes 0. Narrow bytes are widened with their sign, so 0xe4 becomes 0xffe4. A size_t argument
// reserves room and adds no characters: 5 gives 10 bytes and length 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WStringConstruction,
    ::testing::Values(
        ConstructionCase{"Default", [] { return QEL_WString(); }, u"", 40},
        ConstructionCase{"Byte", [] { return QEL_WString('x'); }, u"x", 40},
        ConstructionCase{"HighByteSignExtends", [] { return QEL_WString('\xe4'); }, u"\xffe4", 40},
        ConstructionCase{"Character", [] { return QEL_WString(u'\x3b1'); }, u"\x3b1", 40},
        ConstructionCase{"RepeatedByte", [] { return QEL_WString('\xe4', 3); }, u"\xffe4\xffe4\xffe4", 6},
        ConstructionCase{"RepeatedCharacter", [] { return QEL_WString(u'q', 2); }, u"qq", 4},
        ConstructionCase{"NarrowString", [] { return QEL_WString(QEL_CString("a\xe4")); }, u"a\xffe4", 4},
        ConstructionCase{"NarrowWithZero", [] { return QEL_WString(QEL_CString("a\0b", 3)); },
                         std::u16string(u"a\0b", 3), 6},
        ConstructionCase{"NarrowText", [] { return QEL_WString("abc"); }, u"abc", 6},
        ConstructionCase{"NarrowBytes", [] { return QEL_WString("ab\0c", 4); }, std::u16string(u"ab\0c", 4), 8},
        ConstructionCase{"NullNarrowText", [] { return QEL_WString(static_cast<const char*>(nullptr)); }, u"", 0},
        ConstructionCase{"WideText", [] { return QEL_WString(u"abc"); }, u"abc", 6},
        ConstructionCase{"WideCharacters", [] { return QEL_WString(u"ab\0c", 4); }, std::u16string(u"ab\0c", 4), 8},
        ConstructionCase{"NullWideText", [] { return QEL_WString(static_cast<const char16_t*>(nullptr)); }, u"", 0},
        ConstructionCase{"Count", [] { return QEL_WString(size_t{5}); }, u"", 10},
        ConstructionCase{"AssignedText",
                         [] {
                             QEL_WString s(u"abcdef");
                             // Assigning a shorter text keeps the existing block: six characters
                             // took 12 bytes, and the capacity stays 12 although "xy" needs 4.
                             s = u"xy";
                             return s;
                         },
                         u"xy", 12}),
    [](const ::testing::TestParamInfo<ConstructionCase>& info) { return std::string(info.param.name); });

TEST(WString, NullTextsWithACountAreRefused)
{
    EXPECT_THROW(QEL_WString(static_cast<const char*>(nullptr), 1), QEL_IllegalAccessException);
    EXPECT_THROW(QEL_WString(static_cast<const char16_t*>(nullptr), 1), QEL_IllegalAccessException);
    QEL_WString s(u"ab");
    EXPECT_THROW(s.append(nullptr, 2), QEL_IllegalAccessException);
    // A null text with count 0 is accepted and adds nothing. The check after it also proves that
    // the refused append left the string unchanged.
    s.append(nullptr, 0);
    EXPECT_EQ(charsOf(s), u"ab");
}

TEST(WString, EveryByteRoundTripsThroughTheWideForm)
{
    std::string bytes;
    // Starts at 1 because a zero byte would end the text passed as c_str(). Byte b therefore
    // stands at index b - 1.
    for (int b = 1; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    const QEL_WString wide(bytes.c_str());
    ASSERT_EQ(wide.length(), 255u);
    EXPECT_EQ(wide[0x41 - 1], u'A');
    EXPECT_EQ(wide[0x7f - 1], u'\x7f');
    // The sign bit decides: 0x7f stays 0x007f, while 0x80 is the first byte widened to 0xff80.
    EXPECT_EQ(wide[0x80 - 1], u'\xff80');
    EXPECT_EQ(wide[0xe4 - 1], u'\xffe4');
    const QEL_CString narrow = wide.toAscii();
    EXPECT_EQ(narrow.capacity(), 256u);
    EXPECT_EQ(std::string(narrow.data(), narrow.length()), bytes);
    // Narrowing drops the high byte without an error, so 0x1e4 becomes 0xe4 and 0x3b1 becomes
    // 0xb1. Only characters that came from bytes are sure to survive the round trip.
    EXPECT_EQ(QEL_WString(u"\x1e4\x3b1").toAscii(), QEL_CString("\xe4\xb1"));
}

// Narrowing keeps the low byte of every character, zero characters
// included, at any length; the capacity is the length plus the terminator.
class WStringNarrowing : public ::testing::TestWithParam<size_t> {};

TEST_P(WStringNarrowing, KeepsEveryLowByteAtAnyLength)
{
    const size_t length = GetParam();
    QEL_WString wide;
    std::string expected;
    for (size_t i = 0; i < length; ++i) {
        // 131 is odd and 0x3000 is a multiple of 256, so the low bytes run through all 256 values
        // before they repeat. Index 0 gives a real zero character; index 256 gives 0x2300, which
        // is not zero but has a zero low byte.
        const char16_t c = static_cast<char16_t>((i * 131) % 0x3000);
        // The counted constructor is needed here: a zero character would otherwise make an empty
        // string and the length would fall behind.
        wide += QEL_WString(&c, 1);
        expected.push_back(static_cast<char>(c & 0xFF));
    }
    ASSERT_EQ(wide.length(), length);
    const QEL_CString narrow = wide.toAscii();
    EXPECT_EQ(narrow.capacity(), length + 1);
    EXPECT_EQ(std::string(narrow.data(), narrow.length()), expected);
}

// The lengths lie around 256 and at its double, where a conversion working in blocks would have
// its edges, with 0 for the empty string.
INSTANTIATE_TEST_SUITE_P(Lengths, WStringNarrowing, ::testing::Values(0, 1, 255, 256, 257, 512, 1000),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Length" + std::to_string(info.param);
                         });

TEST(WString, CopySharesUntilTheFirstWrite)
{
    QEL_WString original(u"abcd");
    const char16_t* pOwn = original.data();
    QEL_WString copy(original);
    // The non-const index operator gives write access, so the copy must first move to a block of
    // its own. The original keeps both its text and its address.
    copy[0] = u'Z';
    EXPECT_EQ(charsOf(original), u"abcd");
    EXPECT_EQ(charsOf(copy), u"Zbcd");
    EXPECT_EQ(original.data(), pOwn);
}

TEST(WString, ReadingASharedTextNeverCopiesIt)
{
    QEL_WString whole(u"message text");
    whole.data();  // terminated while it has one owner
    // Taken from a second call, because the first may have moved the text to a larger block to fit
    // the terminator.
    const char16_t* pBlock = whole.data();
    QEL_WString part(whole);
    // The const reference selects the reading index operator. Indexing part directly would pick
    // the writing one and end the sharing.
    const QEL_WString& constPart = part;
    EXPECT_EQ(constPart[3], u's');
    EXPECT_EQ(part.data(), pBlock);
    QEL_WString target(u"x");
    target.append(part);
    target.append(QEL_WString(u"abc"));  // no room behind it, and still not copied
    EXPECT_EQ(charsOf(target), u"xmessage textabc");
    // The expected count is 1 while whole and part both hold the block, so it counts the owners
    // beyond the first. A target still holding the block would raise it, and a part that had moved
    // away would lower it.
    EXPECT_EQ(QEL_CopyOnWriteMemory::shareCount(reinterpret_cast<const char*>(pBlock)), 1);
    EXPECT_EQ(part.data(), pBlock);
}

TEST(WString, DataWritesASixteenBitTerminator)
{
    QEL_WString s(u"abc");
    ASSERT_EQ(s.capacity(), 6u);
    // The implicit conversion to a pointer ends the text like data() does. Three characters fill
    // the 6 bytes, so the block grows to 8 to take the terminator.
    const char16_t* p = s;
    EXPECT_EQ(p[3], u'\0');
    EXPECT_EQ(s.capacity(), 8u);
    const QEL_WString& constS = s;
    // The index equal to the length reads the terminator; one further is refused for reading and
    // for writing alike.
    EXPECT_EQ(constS[3], u'\0');
    EXPECT_THROW(constS[4], QEL_IllegalAccessException);
    EXPECT_THROW(s[4], QEL_IllegalAccessException);
}

TEST(WString, GrowthDoublesFromZeroUpTo2048ByteSteps)
{
    // The braces and the size_t type select the constructor that reserves room, here none, so the
    // first append has to allocate.
    QEL_WString s(size_t{0});
    std::vector<size_t> capacities;
    for (int i = 0; i < 2500; ++i) {
        s.append(u'w');
        // Records a capacity only when it changes, which leaves the sequence of block sizes.
        if (capacities.empty() || capacities.back() != s.capacity())
            capacities.push_back(s.capacity());
    }
    // Each full block doubles up to 2048 bytes, and from there 2048 bytes are added at a time.
    // Character 1025 needs 2050 bytes and gets 4096; character 2049 needs 4098 and gets 6144, not
    // 8192. That holds the 5000 bytes of 2500 characters.
    const std::vector<size_t> expected{2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 6144};
    EXPECT_EQ(capacities, expected);
}

TEST(WString, CountedAppendIsSizedFromTheLength)
{
    // Length 2 in a block of 16 bytes: the two rules differ.
    QEL_WString counted(u"abcdefgh");
    // Cuts the text to two characters but keeps the 16-byte block, so the length and the capacity
    // lead to different new sizes.
    counted.remove(2);
    QEL_WString plain(counted);
    plain.data();  // private, so both start from a block of their own
    counted.data();
    counted.append(u"12345678", 8);
    plain.append(u"12345678");
    EXPECT_EQ(charsOf(counted), u"ab12345678");
    EXPECT_EQ(charsOf(plain), u"ab12345678");
    // Two and eight characters need 20 bytes, and the append with a count allocates just that. The
    // append without a count doubles the old 16 bytes to 32.
    EXPECT_EQ(counted.capacity(), 20u);
    EXPECT_EQ(plain.capacity(), 32u);
}

TEST(WString, AppendInsertAndConcatenate)
{
    QEL_WString s(u"bc");
    // prepend and append return the string itself, so the calls can be chained.
    s.prepend(u"a").append(QEL_WString(u"d")).append(u'e');
    s += u"f";
    s += QEL_WString(u"g");
    EXPECT_EQ(charsOf(s), u"abcdefg");
    s.insert(3, u"-");
    s.insert(0, QEL_WString(u"<"));
    // Inserting at the length is allowed and appends; one position further throws.
    s.insert(s.length(), u">");
    EXPECT_EQ(charsOf(s), u"<abc-defg>");
    EXPECT_THROW(s.insert(s.length() + 1, u"x"), QEL_IllegalAccessException);
    // Source and target are the same object, so the append must still read the old characters
    // while the block grows. The doubled text also shows that the refused insert changed nothing.
    s.append(s);
    EXPECT_EQ(charsOf(s), u"<abc-defg><abc-defg>");
    // A number is appended as decimal text with its sign. The next line needs the operator that
    // takes a plain text on its left side.
    EXPECT_EQ(charsOf(QEL_WString(u"n=") + int64_t{-7}), u"n=-7");
    EXPECT_EQ(charsOf(u"[" + QEL_WString(u"x") + u"]"), u"[x]");
}

// Shared by the tests for subString and remove, which treat a range past the end differently.
// Where throws is set, expected is not read.
struct RangeCase {
    std::u16string text;
    size_t start;
    size_t count;  // SIZE_MAX: the one-argument form
    std::u16string expected;
    bool throws;
};

void PrintTo(const RangeCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.text) << " " << c.start << "," << c.count;
}

class WStringSubString : public ::testing::TestWithParam<RangeCase> {};

// The start may equal the length and then gives an empty string, but a start beyond it is refused
// even with count 0. A count reaching past the end is refused, not shortened: start 1 and count 5
// on "abcd" throws.
TEST_P(WStringSubString, RefusesARangePastTheEnd)
{
    const RangeCase& c = GetParam();
    const QEL_WString s = make(c.text);
    if (c.throws) {
        if (c.count == SIZE_MAX)
            EXPECT_THROW(s.subString(c.start), QEL_IllegalAccessException);
        else
            EXPECT_THROW(s.subString(c.start, c.count), QEL_IllegalAccessException);
        return;
    }
    const QEL_WString part = c.count == SIZE_MAX ? s.subString(c.start) : s.subString(c.start, c.count);
    EXPECT_EQ(charsOf(part), c.expected);
}

// The last row guards against overflow: 2 + (SIZE_MAX - 1) wraps round to 0, so a plain test of
// start plus count against the length would let it through.
INSTANTIATE_TEST_SUITE_P(Cases, WStringSubString,
                         ::testing::Values(RangeCase{u"abcd", 1, 5, u"", true}, RangeCase{u"abcd", 1, 3, u"bcd", false},
                                           RangeCase{u"abcd", 4, 0, u"", false}, RangeCase{u"abcd", 5, 0, u"", true},
                                           RangeCase{u"abcd", 5, SIZE_MAX, u"", true},
                                           RangeCase{u"abcd", 4, SIZE_MAX, u"", false},
                                           RangeCase{u"abcd", 2, SIZE_MAX, u"cd", false},
                                           RangeCase{u"abcd", 2, SIZE_MAX - 1, u"", true}));

class WStringRemove : public ::testing::TestWithParam<RangeCase> {};

// Unlike subString, remove shortens a count that is too long: start 1 and count 10 on "abcd"
// leaves "a". A start equal to the length is refused unless the count is 0, so the one-argument
// form throws on an empty string.
TEST_P(WStringRemove, RemovesInsideTheString)
{
    const RangeCase& c = GetParam();
    QEL_WString s = make(c.text);
    // Shares the block of s, so the final check shows whether the removal wrote into text that
    // another string still uses.
    const QEL_WString other(s);
    if (c.throws) {
        if (c.count == SIZE_MAX)
            EXPECT_THROW(s.remove(c.start), QEL_IllegalAccessException);
        else
            EXPECT_THROW(s.remove(c.start, c.count), QEL_IllegalAccessException);
        // A refused removal must leave the string as it was.
        EXPECT_EQ(charsOf(s), c.text);
        return;
    }
    if (c.count == SIZE_MAX)
        s.remove(c.start);
    else
        s.remove(c.start, c.count);
    EXPECT_EQ(charsOf(s), c.expected);
    EXPECT_EQ(charsOf(other), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WStringRemove,
    ::testing::Values(RangeCase{u"abcd", 4, SIZE_MAX, u"", true}, RangeCase{u"abcd", 3, SIZE_MAX, u"abc", false},
                      RangeCase{u"abcd", 0, SIZE_MAX, u"", false}, RangeCase{u"", 0, SIZE_MAX, u"", true},
                      RangeCase{u"abcd", 1, 2, u"ad", false}, RangeCase{u"abcd", 1, 10, u"a", false},
                      RangeCase{u"abcd", 4, 0, u"abcd", false}, RangeCase{u"abcd", 4, 1, u"", true}));

// A shared block cannot be cut in place, so the shortened copy moves. It gets 60 bytes, more than
// the 20 its ten characters take but well under the 200 of the original.
TEST(WString, CuttingASharedLongStringMovesItToASmallBlock)
{
    const std::u16string text(100, u'k');
    QEL_WString original = make(text);
    QEL_WString copy(original);
    copy.remove(10);
    EXPECT_EQ(copy.capacity(), 60u);
    EXPECT_EQ(charsOf(copy), std::u16string(10, u'k'));
    EXPECT_EQ(charsOf(original), text);
}

TEST(WString, StripAndTrim)
{
    // A stripped character of 0 stands for trim, which removes white space. Type 3 leaves the text
    // unchanged. The wide space 0x3000 is not trimmed, and its literal is split because a
    // hexadecimal escape would otherwise take in the following "a".
    const std::vector<std::tuple<std::u16string, int, char16_t, std::u16string>> cases{
        {u"xx", QEL_CString::trailing, u'x', u""},
        {u"axx", QEL_CString::trailing, u'x', u"a"},
        {u"xxa", QEL_CString::leading, u'x', u"a"},
        {u"xax", QEL_CString::both, u'x', u"a"},
        {u"xax", 3, u'x', u"xax"},
        {u"\xffe4\x61\xffe4", QEL_CString::both, u'\xffe4', u"a"},
        {u" \t\r\n", QEL_CString::both, 0, u""},
        {u" a b\n", QEL_CString::both, 0, u"a b"},
        {u" a b\n", QEL_CString::leading, 0, u"a b\n"},
        {u" a b\n", QEL_CString::trailing, 0, u" a b"},
        {u"\x3000"
         u"a",
         QEL_CString::both, 0,
         u"\x3000"
         u"a"},
        // A zero character inside the string is kept like any other.
        {std::u16string(u" \0 ", 3), QEL_CString::both, 0, std::u16string(u"\0", 1)},
        {std::u16string(u"x\0x", 3), QEL_CString::both, u'x', std::u16string(u"\0", 1)},
    };
    for (const auto& [text, type, stripped, expected] : cases) {
        const QEL_WString s = make(text);
        // The table must therefore not use 0 to mean stripping zero characters; such a row would
        // silently test trim.
        const QEL_WString result = stripped == 0 ? s.trim(type) : s.strip(type, stripped);
        EXPECT_EQ(charsOf(result), expected) << "type " << type;
    }
}

struct CompareCase {
    std::u16string a;
    std::u16string b;
    int caseCompare;
    int32_t expected;  // exact results are -1, 0 or 1; case-blind ones a difference
};

void PrintTo(const CompareCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b) << " case " << c.caseCompare;
}

class WStringCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(WStringCompare, ComparesCharactersAsUnsignedValues)
{
    const CompareCase& c = GetParam();
    const QEL_WString a = make(c.a);
    const QEL_WString b = make(c.b);
    EXPECT_EQ(a.compareTo(b, c.caseCompare), c.expected);
    EXPECT_EQ(a.compareTo(c.b.c_str(), c.caseCompare), c.expected);
    // Reversal and the operators are checked for exact comparison alone, since the operators take
    // no mode and count case. Each pair is tried as two strings and with a plain text on either
    // side.
    if (c.caseCompare == QEL_CString::exact) {
        EXPECT_EQ(b.compareTo(a), -c.expected);
        EXPECT_EQ(a == b, c.expected == 0);
        EXPECT_EQ(a != b, c.expected != 0);
        EXPECT_EQ(a < b, c.expected < 0);
        EXPECT_EQ(a > b, c.expected > 0);
        EXPECT_EQ(a == c.b.c_str(), c.expected == 0);
        EXPECT_EQ(c.a.c_str() == b, c.expected == 0);
        EXPECT_EQ(c.a.c_str() != b, c.expected != 0);
        EXPECT_EQ(a < c.b.c_str(), c.expected < 0);
        EXPECT_EQ(c.a.c_str() < b, c.expected < 0);
        EXPECT_EQ(a > c.b.c_str(), c.expected > 0);
        EXPECT_EQ(c.a.c_str() > b, c.expected > 0);
    }
}

// Unsigned comparison puts 0xffe4 after "a". The case-blind difference for "abc" and "ABE" is -2,
// from c to e. In the Greek row both forms of small sigma must match the capital one; comparing
// lower-case forms would fail there, because the final sigma 0x3c2 stays as it is while 0x3a3
// becomes 0x3c3.
INSTANTIATE_TEST_SUITE_P(Cases, WStringCompare,
                         ::testing::Values(CompareCase{u"abc", u"abc", QEL_CString::exact, 0},
                                           CompareCase{u"abc", u"abz", QEL_CString::exact, -1},
                                           CompareCase{u"\xffe4", u"a", QEL_CString::exact, 1},
                                           CompareCase{u"abc", u"abcd", QEL_CString::exact, -1},
                                           CompareCase{u"", u"a", QEL_CString::exact, -1},
                                           CompareCase{u"a", u"", QEL_CString::exact, 1},
                                           CompareCase{u"", u"", QEL_CString::ignoreCase, 0},
                                           CompareCase{u"abc", u"ABC", QEL_CString::ignoreCase, 0},
                                           CompareCase{u"abc", u"ABE", QEL_CString::ignoreCase, -2},
                                           CompareCase{u"abcd", u"ABC", QEL_CString::ignoreCase, 1},
                                           // Beyond ASCII, under whatever locale the test runs in.
                                           CompareCase{u"\xe9t\xe9", u"\xc9T\xc9", QEL_CString::ignoreCase, 0},
                                           CompareCase{u"\xff", u"\x178", QEL_CString::ignoreCase, 0},
                                           CompareCase{u"\x3c3\x3c2", u"\x3a3\x3a3", QEL_CString::ignoreCase, 0},
                                           CompareCase{u"\x436", u"\x416", QEL_CString::ignoreCase, 0},
                                           CompareCase{u"\xe9", u"\xc9", QEL_CString::exact, 1}));

struct EqualsCase {
    const char* name;
    std::u16string a;
    std::u16string b;
    bool shared;  // b is a copy of a, sharing its block
    bool equal;
    int64_t bytes;  // given to memcmp by one comparison
};

void PrintTo(const EqualsCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class WStringEquals : public ::testing::TestWithParam<EqualsCase> {};

// Equality compared both texts whole from their first character, even a text
// with its own shared block: the daemon's tables are keyed by paths of one
// length that share long beginnings, and those comparisons were a large part
// of a restore's look-ups. (Before: 36 bytes for each row of these paths.)
TEST_P(WStringEquals, ComparesTheEndFirstAndASharedBlockNotAtAll)
{
    const EqualsCase& c = GetParam();
    const QEL_WString a = make(c.a);
    // When shared is set, the b of the row is ignored and the copy takes over the block of a.
    const QEL_WString b = c.shared ? a : make(c.b);
    // Created after both strings, directly before the comparisons it is to measure.
    basetest::MemcmpCounter reads;
    EXPECT_EQ(a.equals(b), c.equal);
    EXPECT_EQ(b.equals(a), c.equal);
    EXPECT_EQ(a == b, c.equal);
    // Two calls of equals and one of the operator make three comparisons, each expected to cost
    // the same in either direction.
    EXPECT_EQ(reads.bytes(), 3 * c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WStringEquals,
    ::testing::Values(EqualsCase{"SharedBlock", u"/d/src/f000123.dat", u"", true, true, 0},
                      EqualsCase{"NumberDiffers", u"/d/src/f000123.dat", u"/d/src/f000124.dat", false, false, 16},
                      EqualsCase{"SameTextTwoBlocks", u"/d/src/f000123.dat", u"/d/src/f000123.dat", false, true, 36},
                      EqualsCase{"BeginningDiffers", u"/d/src/f000123.dat", u"/e/src/f000123.dat", false, false, 36},
                      EqualsCase{"DifferentLengths", u"/d/src/f1.dat", u"/d/src/f12.dat", false, false, 0},
                      EqualsCase{"ShortTexts", u"abc", u"abc", false, true, 6},
                      EqualsCase{"ShortTextsDiffer", u"abc", u"abd", false, false, 6},
                      EqualsCase{"BothEmpty", u"", u"", false, true, 0},
                      // Characters compare as whole 16-bit units.
                      EqualsCase{"HighByteDiffers", u"\u0162ghijklmn", u"\u0262ghijklmn", false, false, 18}),
    [](const ::testing::TestParamInfo<EqualsCase>& info) { return std::string(info.param.name); });

// Each step shifts the hash left by four bits and adds the character: "abc" goes 0x61, 0x672,
// 0x6783. In the ten-letter text the seventh step gives 0x6789abc7; its top four bits are folded
// into the low byte and cleared, leaving 0x0789aba7. Adding 0xffff as a signed value would give a
// different result for the single character.
TEST(WString, HashIsTheElfHashOverUnsignedCharacters)
{
    EXPECT_EQ(QEL_WString().hash(), 0u);
    EXPECT_EQ(QEL_WString(u"abc").hash(), 0x6783u);
    EXPECT_EQ(QEL_WString(u"abcdefghij").hash(), 0xabaa66au);
    EXPECT_EQ(QEL_WString(u'\xffff').hash(), 0xffffu);
    EXPECT_EQ(QEL_WString("\xe4\xf6\xfc\xe4\xf6\xfc\xe4\xf6\xfc").hash(), 0x0c36573cu);
}

struct SearchCase {
    std::u16string text;
    std::u16string pattern;
    size_t start;
    int caseCompare;
    // Index of the match counted from the start of the text, not from start, or -1 if there is
    // none.
    int32_t expected;
};

void PrintTo(const SearchCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.pattern) << " in " << ::testing::PrintToString(c.text) << " from " << c.start;
}

class WStringIndex : public ::testing::TestWithParam<SearchCase> {};

TEST_P(WStringIndex, FindsTheFirstMatchAtOrAfterStart)
{
    const SearchCase& c = GetParam();
    const QEL_WString s = make(c.text);
    EXPECT_EQ(s.index(c.pattern.c_str(), c.start, c.caseCompare), c.expected);
    EXPECT_EQ(s.index(QEL_WString(c.pattern.c_str()), c.start, c.caseCompare), c.expected);
    // contains takes no start position, so it can be compared with index only for searches from
    // the beginning.
    if (c.start == 0) {
        EXPECT_EQ(s.contains(c.pattern.c_str(), c.caseCompare), c.expected != -1);
    }
}

// An empty pattern matches at the start position as long as that lies within the text or at its
// end: 3 in "abc" gives 3, but 7 gives -1. A start past the end is no error, unlike in subString.
INSTANTIATE_TEST_SUITE_P(Cases, WStringIndex,
                         ::testing::Values(SearchCase{u"abc", u"", 3, QEL_CString::exact, 3},
                                           SearchCase{u"abc", u"", 7, QEL_CString::exact, -1},
                                           SearchCase{u"abc", u"c", 5, QEL_CString::exact, -1},
                                           SearchCase{u"abc", u"B", 0, QEL_CString::ignoreCase, 1},
                                           SearchCase{u"abc", u"B", 0, QEL_CString::exact, -1},
                                           SearchCase{u"bcad", u"ad", 0, QEL_CString::exact, 2},
                                           SearchCase{u"a\xffe4z", u"\xffe4", 0, QEL_CString::exact, 1},
                                           SearchCase{u"abcabc", u"bc", 2, QEL_CString::exact, 4},
                                           SearchCase{u"caf\xe9", u"\xc9", 0, QEL_CString::ignoreCase, 3},
                                           SearchCase{u"\x43f\x440\x438", u"\x420\x418", 0, QEL_CString::ignoreCase, 1},
                                           SearchCase{u"x\x17e", u"\x17d", 0, QEL_CString::ignoreCase, 1}));

struct CaseChangeCase {
    const char* name;
    std::u16string text;
    std::u16string upper;
    std::u16string lower;
};

void PrintTo(const CaseChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class WStringCaseChange : public ::testing::TestWithParam<CaseChangeCase> {};

// The same answers under the C locale, which knows no letters beyond ASCII,
// and under a UTF-8 one.
TEST_P(WStringCaseChange, IsTheSameUnderEveryLocale)
{
    const CaseChangeCase& c = GetParam();
    for (const char* pLocale : {"C", "C.UTF-8"}) {
        // Declared inside the loop, so the old locale returns before the next one is tried.
        ScopedCType locale(pLocale);
        if (!locale.active())
            continue;
        QEL_WString upper = make(c.text);
        upper.toUpper();
        EXPECT_EQ(charsOf(upper), c.upper) << pLocale;
        QEL_WString lower = make(c.text);
        lower.toLower();
        EXPECT_EQ(charsOf(lower), c.lower) << pLocale;
        // The upper-case form must equal the source when case is ignored, which ties the case
        // change to the comparison.
        EXPECT_EQ(make(c.upper).compareTo(make(c.text), QEL_CString::ignoreCase), 0) << pLocale;
    }
}

// Some letters do not return to where they began: the micro sign 0xb5 becomes 0x39c, and the final
// sigma 0x3c2 becomes 0x3a3. The upper form of 0xff is 0x178, outside the Latin-1 range. The signs
// 0xd7 and 0xf7 lie among the letters but have no case, and widened bytes such as 0xffe4 are left
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, WStringCaseChange,
    ::testing::Values(CaseChangeCase{"Ascii", u"aZ1", u"AZ1", u"az1"},
                      CaseChangeCase{"Latin1", u"\xe9\xc0\xfe\xde", u"\xc9\xc0\xde\xde", u"\xe9\xe0\xfe\xfe"},
                      CaseChangeCase{"Latin1SignsStay", u"\xd7\xf7\xdf", u"\xd7\xf7\xdf", u"\xd7\xf7\xdf"},
                      CaseChangeCase{"YWithDiaeresis", u"\xff", u"\x178", u"\xff"},
                      CaseChangeCase{"MicroSign", u"\xb5", u"\x39c", u"\xb5"},
                      CaseChangeCase{"LatinExtendedA", u"\x101\x13a\x17e", u"\x100\x139\x17d", u"\x101\x13a\x17e"},
                      CaseChangeCase{"Greek", u"\x3b1\x3ac\x3c2\x3a9", u"\x391\x386\x3a3\x3a9",
                                     u"\x3b1\x3ac\x3c2\x3c9"},
                      CaseChangeCase{"Cyrillic", u"\x451\x416\x436", u"\x401\x416\x416", u"\x451\x436\x436"},
                      CaseChangeCase{"SignExtendedBytesStay", u"\xffe4", u"\xffe4", u"\xffe4"}),
    [](const ::testing::TestParamInfo<CaseChangeCase>& info) { return std::string(info.param.name); });

TEST(WString, CaseBlindSearchAndCaseChangeFollowTheRuntimeBeyondAscii)
{
    ScopedCType utf8("C.UTF-8");
    if (!utf8.active())
        GTEST_SKIP() << "no C.UTF-8 character classes here";
    const QEL_WString text(u"x\x3b1\x3b2\xe4y");
    // The match begins at the third character: 0x3b2 and 0xe4 are the small forms of 0x392 and
    // 0xc4.
    EXPECT_EQ(text.index(u"\x392\xc4", 0, QEL_CString::ignoreCase), 2);
    EXPECT_EQ(text.index(u"\x392\xc4", 0, QEL_CString::exact), -1);
    EXPECT_EQ(text.compareTo(u"X\x391\x392\xc4Y", QEL_CString::ignoreCase), 0);
    QEL_WString upper(text);
    upper.toUpper();
    EXPECT_EQ(charsOf(upper), u"X\x391\x392\xc4Y");
    // Going back to lower case restores the text because each letter here has a single partner.
    // That would not work for a final sigma.
    upper.toLower();
    EXPECT_EQ(charsOf(upper), charsOf(text));
}

// The case change treats a zero character as the end although the length counts five, so "cd"
// stays small. The original shares the block until toUpper writes, and must keep its letters.
TEST(WString, CaseChangeStopsAtTheFirstZeroAndLeavesSharersAlone)
{
    const QEL_WString original(u"ab\0cd", 5);
    QEL_WString s(original);
    s.toUpper();
    EXPECT_EQ(charsOf(s), std::u16string(u"AB\0cd", 5));
    EXPECT_EQ(charsOf(original), std::u16string(u"ab\0cd", 5));
}

TEST(WString, SearchHelpersAndReplacement)
{
    const QEL_WString s(u"a\\b\\c");
    EXPECT_EQ(s.indexOf(u'\\'), 1);
    EXPECT_EQ(s.lastIndexOf(u'\\'), 3);
    EXPECT_EQ(s.indexOf(u'x'), -1);
    EXPECT_EQ(charsOf(s.replaceFirst(u"\\", u"/")), u"a/b\\c");
    // The replacement contains the pattern itself. Each backslash is still doubled only once, so
    // the search has to go on behind the inserted text and not within it.
    EXPECT_EQ(charsOf(s.replaceAll(u"\\", u"\\\\")), u"a\\\\b\\\\c");
    // An empty pattern is replaced once, in front of the text, and not between the characters.
    EXPECT_EQ(charsOf(s.replaceAll(u"", u">")), u">a\\b\\c");
    EXPECT_EQ(charsOf(s.replaceAll(u"q", u">")), u"a\\b\\c");
}

TEST(WString, StreamReadersWidenEachByte)
{
    std::istringstream in("\xe4x\r\nrest\n");
    QEL_WString line;
    // The line ends at the newline, and neither that nor the carriage return before it becomes
    // part of the text.
    line.readLine(in);
    EXPECT_EQ(charsOf(line), u"\xffe4x");
    QEL_WString rest(u"+");
    // readAll appends to what the string already holds and keeps the newline, hence the leading
    // plus sign.
    rest.readAll(in);
    EXPECT_EQ(charsOf(rest), u"+rest\n");
}

TEST(WString, TextHelpers)
{
    EXPECT_EQ(QEL_WString::textLength(nullptr), 0u);
    EXPECT_EQ(QEL_WString::textLength(u"abc"), 3u);
    // The results are -1, 0 or 1 and not differences. The characters count as unsigned, or 0xffff
    // would come before 1.
    EXPECT_EQ(QEL_WString::compareText(u"ab\xffff", u"ab\x0001", 3), 1);
    EXPECT_EQ(QEL_WString::compareText(u"ab\x0001", u"ab\xffff", 3), -1);
    EXPECT_EQ(QEL_WString::compareText(u"abX", u"abY", 2), 0);
    char16_t target[4] = {u'-', u'-', u'-', u'-'};
    // Copies exactly two characters and writes no terminator, so the last two places of the target
    // keep their dashes.
    QEL_WString::copyText(target, u"xyz", 2);
    EXPECT_EQ(std::u16string(target, 4), u"xy--");
}

}  // namespace

// A text terminated while it had one owner serves data() without un-sharing,
// so every in-place change of a copy must still leave the original alone.
struct WideSharedWriteCase {
    const char* name;
    // Changes the string it is given in place; the test hands it the copy, never the original.
    std::function<void(QEL_WString&)> change;
    std::u16string changed;
};

void PrintTo(const WideSharedWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

// Declared outside the unnamed namespace, so this class and its case struct are visible to the
// linker: another source file of the same program must not define different types with these
// names.
class WStringWriteToTerminatedShare : public ::testing::TestWithParam<WideSharedWriteCase> {};

TEST_P(WStringWriteToTerminatedShare, LeavesTheOriginalAlone)
{
    QEL_WString original(u"/x/y");
    // Writes the terminator while the string is the only owner. The later data() call on the copy
    // then finds it in place and has no reason to leave the shared block.
    original.data();
    QEL_WString copy(original);
    copy.data();  // still shared: the terminator stands
    GetParam().change(copy);
    EXPECT_EQ(charsOf(copy), GetParam().changed);
    EXPECT_EQ(charsOf(original), u"/x/y");
    // Reads up to the terminator, which a length-based check would miss. An append written into
    // the shared block would put its "z" at index 4, just where the original ends.
    EXPECT_EQ(std::u16string(original.data()), u"/x/y");
}

// ToLower raises the text first because it is already in small letters and lowering it alone might
// write nothing. After remove(2) the copy needs a terminator at index 2, where the original still
// has its second slash, so data() must then move the copy to its own block.
INSTANTIATE_TEST_SUITE_P(
    EveryChange, WStringWriteToTerminatedShare,
    ::testing::Values(WideSharedWriteCase{"ToUpper", [](QEL_WString& s) { s.toUpper(); }, u"/X/Y"},
                      WideSharedWriteCase{"ToLower", [](QEL_WString& s) { s.toUpper().toLower(); }, u"/x/y"},
                      WideSharedWriteCase{"Index", [](QEL_WString& s) { s[1] = u'z'; }, u"/z/y"},
                      WideSharedWriteCase{"Append", [](QEL_WString& s) { s.append(u'z'); }, u"/x/yz"},
                      WideSharedWriteCase{"Insert", [](QEL_WString& s) { s.insert(1, u"z"); }, u"/zx/y"},
                      WideSharedWriteCase{"RemoveRange", [](QEL_WString& s) { s.remove(0, 1); }, u"x/y"},
                      WideSharedWriteCase{"RemoveTailThenData",
                                          [](QEL_WString& s) {
                                              s.remove(2);
                                              s.data();
                                          },
                                          u"/x"}),
    [](const ::testing::TestParamInfo<WideSharedWriteCase>& info) { return std::string(info.param.name); });

namespace {

// The order of wide strings, pinned for every comparison operator and for
// both string-with-text forms: 16-bit code units compared as numbers (so a
// surrogate pair stands before a high unit of the basic plane), case counts,
// a prefix stands before the longer text.
using WideOrderCase = strordertest::OrderCase<char16_t>;

class WStringOrder : public ::testing::TestWithParam<WideOrderCase> {};

TEST_P(WStringOrder, EveryOperatorAgrees)
{
    strordertest::expectEveryOperatorAgrees<QEL_WString>(GetParam());
}

// The emoji is stored as the pair 0xD83D 0xDE00, and 0xD83D is less than 0xFFFD. By code point the
// order would be the reverse, since 0x1F600 is the larger number.
INSTANTIATE_TEST_SUITE_P(
    Pairs, WStringOrder,
    ::testing::Values(WideOrderCase{"Equal", u"abc", u"abc", 0}, WideOrderCase{"BothEmpty", u"", u"", 0},
                      WideOrderCase{"EmptyFirst", u"", u"a", -1}, WideOrderCase{"PrefixFirst", u"ab", u"abc", -1},
                      WideOrderCase{"LaterUnitDecides", u"abd", u"abc", 1}, WideOrderCase{"CaseCounts", u"a", u"A", 1},
                      WideOrderCase{"AccentedCaseCounts", u"\u00C9", u"\u00E9", -1},
                      WideOrderCase{"LatinAfterAscii", u"\u00E9", u"z", 1},
                      WideOrderCase{"ExtendedAfterLatin1", u"\u0100", u"\u00FF", 1},
                      WideOrderCase{"SurrogatesBeforeHighUnits", u"\U0001F600", u"\uFFFD", -1}),
    [](const ::testing::TestParamInfo<WideOrderCase>& info) { return std::string(info.param.name); });

// The operators accept a null pointer on either side and treat it as a text of length zero, so it
// equals the empty string and comes before "a".
TEST(WStringOrder, NullTextCountsAsEmpty)
{
    const char16_t* const none = nullptr;
    EXPECT_TRUE(QEL_WString(u"") == none);
    EXPECT_TRUE(none == QEL_WString(u""));
    EXPECT_TRUE(QEL_WString(u"a") > none);
    EXPECT_TRUE(none < QEL_WString(u"a"));
}

}  // namespace
