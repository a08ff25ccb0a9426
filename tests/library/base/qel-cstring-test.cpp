/*
 * Checks the byte string QEL_CString: building, copy-on-write sharing, growth, editing, comparing,
 * searching, replacing and stream reading. Much of it is table driven: a row struct holds input
 * and expected result, a PrintTo names the row in failure output, and a TEST_P body runs the row.
 * Strings go in through make, which passes the byte count, and come out through bytesOf, which
 * reads without un-sharing, so zero bytes survive both ways. Sharing tests keep a second string on
 * the same block and look at it again after the change. A global environment opens the message
 * catalogue before the first test.
 */
#include "library/base/qel-cstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/string-order-test-support.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-outofmemoryexception.h"

namespace {

// Errors carry catalogue messages, so the catalogue is opened first, as every
// program does.
class OpenCatalogue : public ::testing::Environment {
public:
    // GoogleTest calls this once, before the first test runs. The object is registered during
    // static initialisation and is owned by GoogleTest afterwards, so nobody here deletes it.
    void SetUp() override { cattest::openCatalogue(); }
};
::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new OpenCatalogue);

std::string bytesOf(const QEL_CString& s)
{
    // Through the read-only operator[] so that the probe never changes sharing.
    std::string out;
    // Bounded by length() and not by a zero byte, so embedded zeros show up in the comparison.
    for (size_t i = 0; i < s.length(); ++i)
        out.push_back(s[i]);
    return out;
}

QEL_CString make(const std::string& text)
{
    // The count is passed along because the text-only constructor would stop at the first zero
    // byte.
    return QEL_CString(text.data(), text.size());
}

struct ConstructionCase {
    const char* name;
    // A function and not a finished string, so that each string is built inside the running test,
    // after the catalogue is open, and not while the table is set up.
    QEL_CString (*build)();
    std::string bytes;
    size_t capacity;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the row, so it must stay
// in the same namespace as the struct.
void PrintTo(const ConstructionCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class CStringConstruction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(CStringConstruction, HoldsTheBytesWithTheirCapacity)
{
    const QEL_CString s = GetParam().build();
    EXPECT_EQ(bytesOf(s), GetParam().bytes);
    EXPECT_EQ(s.length(), GetParam().bytes.size());
    EXPECT_EQ(s.isEmpty(), GetParam().bytes.empty());
    EXPECT_EQ(s.capacity(), GetParam().capacity);
}

// Text and counted bytes get exactly their length as capacity, 3 for "abc", with no room for a
// terminator. The default and one-byte forms start at 20, and null text gives an empty string of
// capacity 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CStringConstruction,
    ::testing::Values(
        ConstructionCase{"Default", [] { return QEL_CString(); }, "", 20},
        ConstructionCase{"OneByte", [] { return QEL_CString('x'); }, "x", 20},
        ConstructionCase{"Text", [] { return QEL_CString("abc"); }, "abc", 3},
        ConstructionCase{"NullText", [] { return QEL_CString(static_cast<const char*>(nullptr)); }, "", 0},
        ConstructionCase{"BytesWithZero", [] { return QEL_CString("ab\0c", 4); }, std::string("ab\0c", 4), 4},
        ConstructionCase{"NullWithoutBytes", [] { return QEL_CString(nullptr, 0); }, "", 0},
        ConstructionCase{"Capacity", [] { return QEL_CString(size_t{50}); }, "", 50},
        ConstructionCase{"AssignedText",
                         [] {
                             QEL_CString s("abcdef");
                             // A shorter text reuses the block, so the capacity stays at 6
                             // although only two bytes are held.
                             s = "xy";
                             return s;
                         },
                         "xy", 6},
        ConstructionCase{"AssignedLongerText",
                         [] {
                             QEL_CString s("ab");
                             // Four bytes do not fit into a capacity of 2, so the block grows to
                             // 4, again without room for a terminator.
                             s = "wxyz";
                             return s;
                         },
                         "wxyz", 4},
        ConstructionCase{"AssignedNull",
                         [] {
                             QEL_CString s("ab");
                             // The cast picks the text overload. Null empties the string but keeps
                             // its capacity of 2.
                             s = static_cast<const char*>(nullptr);
                             return s;
                         },
                         "", 2},
        ConstructionCase{"AssignedOwnTail",
                         [] {
                             QEL_CString s("abcdef");
                             // The source lies inside the string's own block, so the assignment
                             // must not destroy it before it is copied. data() runs first and adds
                             // one byte for the terminator, which is why the expected capacity is
                             // 7 and not 6.
                             s = s.data() + 2;
                             return s;
                         },
                         "cdef", 7}),
    [](const ::testing::TestParamInfo<ConstructionCase>& info) { return std::string(info.param.name); });

TEST(CString, NullTextWithACountIsRefused)
{
    // Null is refused only together with a count above zero. With a count of 0, or as plain text,
    // it stands for no bytes, as the two appends at the end of this test show.
    EXPECT_THROW(QEL_CString(nullptr, 3), QEL_IllegalAccessException);
    QEL_CString s("ab");
    EXPECT_THROW(s.append(nullptr, 1), QEL_IllegalAccessException);
    // The refused append must leave the string as it was.
    EXPECT_EQ(bytesOf(s), "ab");
    s.append(nullptr, 0);
    s.append(static_cast<const char*>(nullptr));
    EXPECT_EQ(bytesOf(s), "ab");
}

TEST(CString, ErrorsCarryTheirMessageNumbers)
{
    try {
        // Start 3 lies one past the end of a two-byte string. Start 2 would still be allowed and
        // give an empty part.
        QEL_CString("ab").subString(3);
        // Reached only when nothing was thrown. Without it a missing exception would let the test
        // pass.
        ADD_FAILURE() << "no exception";
    } catch (const QEL_IllegalAccessException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9201);
    }
    try {
        QEL_CString tooLarge(SIZE_MAX);
        ADD_FAILURE() << "no exception";
    } catch (const QEL_OutOfMemoryException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9213);
    }
}

TEST(CString, CopySharesUntilTheFirstWrite)
{
    QEL_CString original("abcd");
    // This first call may move the text, since "abcd" fills its block and the terminator needs a
    // fifth byte. The address is therefore stable only from here on.
    const char* pOwn = original.data();
    EXPECT_EQ(original.data(), pOwn);  // a private block stays put

    QEL_CString copy(original);
    // The writable index operator gives the copy its own block before handing out the byte, so the
    // write cannot reach the original.
    copy[1] = 'X';
    EXPECT_EQ(bytesOf(original), "abcd");
    EXPECT_EQ(bytesOf(copy), "aXcd");
    EXPECT_EQ(original.data(), pOwn);  // the original kept its block alone
}

TEST(CString, DataOfASharedTerminatedBlockLeavesItShared)
{
    QEL_CString first("abcd");
    // Called while there is one owner, so the terminator is written before the block is shared.
    // The later data() calls then have nothing left to write and can return the shared address.
    const char* pBlock = first.data();
    QEL_CString second;
    second = first;

    const char* pSecond = second.data();
    EXPECT_EQ(pSecond, pBlock);
    EXPECT_STREQ(pSecond, "abcd");
    // The share count leaves out the first holder: two strings on one block give 1, and a private
    // block gives 0.
    EXPECT_EQ(QEL_CopyOnWriteMemory::shareCount(pBlock), 1);
    EXPECT_EQ(first.data(), pBlock);
}

TEST(CString, DataOfASharedBlockWithoutTerminatorMakesTheCallerPrivate)
{
    // No room behind the text, so no terminator was ever written.
    QEL_CString first("abcd");
    // The test depends on this premise: with a spare byte a terminator could already stand behind
    // the text, and the case below would not arise.
    ASSERT_EQ(first.capacity(), 4u);
    QEL_CString second(first);

    // The terminator needs a fifth byte that the shared block lacks, so second moves to a block of
    // its own. first keeps its old block, still with capacity 4.
    const char* pSecond = second.data();
    EXPECT_STREQ(pSecond, "abcd");
    EXPECT_EQ(first.capacity(), 4u);
    EXPECT_EQ(QEL_CopyOnWriteMemory::shareCount(pSecond), 0);
    EXPECT_EQ(bytesOf(first), "abcd");
}

TEST(CString, ATerminatorCoveredByALaterWriteIsWrittenAgain)
{
    QEL_CString text("abcd");
    text.data();
    text.remove(2);
    text[2] = 'Z';  // the writable index operator may write where the terminator stood
    // The copy now shares a block whose byte after the text is 'Z'. data() may not rely on the
    // earlier terminator and has to write one again, or "abZ" would be returned.
    QEL_CString copy(text);
    EXPECT_STREQ(copy.data(), "ab");
    EXPECT_EQ(bytesOf(text), "ab");
    text.append('c');
    EXPECT_STREQ(text.data(), "abc");
    EXPECT_STREQ(copy.data(), "ab");
}

TEST(CString, DataTerminatesAndMakesRoomForTheTerminator)
{
    QEL_CString s("abc");
    ASSERT_EQ(s.capacity(), 3u);
    EXPECT_STREQ(s.data(), "abc");
    // Room is made for just the one missing byte, 3 to 4, and not by the doubling that append
    // uses.
    EXPECT_EQ(s.capacity(), 4u);
    const char* p = s;
    EXPECT_STREQ(p, "abc");
}

TEST(CString, IndexBoundsOfBothAccessors)
{
    QEL_CString s("abc");
    // The const reference selects the read-only operator; s itself selects the writable one.
    const QEL_CString& constS = s;
    EXPECT_EQ(constS[2], 'c');
    // The index equal to the length is allowed and reads as a zero byte in both accessors. One
    // further, index 4 here, is refused.
    EXPECT_EQ(constS[3], '\0');
    EXPECT_THROW(constS[4], QEL_IllegalAccessException);
    EXPECT_EQ(s[3], '\0');
    EXPECT_THROW(s[4], QEL_IllegalAccessException);
    EXPECT_EQ(bytesOf(s), "abc");
}

struct GrowthCase {
    const char* name;
    std::string initial;
    size_t initialCapacity;
    std::string appended;
    // Chooses the overload: one append per byte, or a single append of the whole run. The two can
    // grow differently for the same bytes.
    bool byteByByte;
    size_t capacity;
};

void PrintTo(const GrowthCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class CStringGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(CStringGrowth, AppendGrowsByTheRule)
{
    const GrowthCase& c = GetParam();
    QEL_CString s(c.initialCapacity);
    s.append(c.initial.data(), c.initial.size());
    // The initial text must fit without growing, otherwise the final capacity would measure two
    // growths and not the one under test.
    ASSERT_EQ(s.capacity(), c.initialCapacity);
    if (c.byteByByte)
        for (char b : c.appended)
            s.append(b);
    else
        s.append(c.appended.data(), c.appended.size());
    EXPECT_EQ(bytesOf(s), c.initial + c.appended);
    EXPECT_EQ(s.capacity(), c.capacity);
}

// The rows agree with growing by the larger of the run length and the old capacity, the latter
// capped at 1024. Capacity 3 plus one or two bytes gives 3 + 3 = 6, plus ten bytes gives 3 + 10 =
// 13, and 2000 plus one byte gives 2000 + 1024 = 3024. From 0, five single bytes pass through 1, 2
// and 4 to 8.
INSTANTIATE_TEST_SUITE_P(Cases, CStringGrowth,
                         ::testing::Values(GrowthCase{"OneByteDoubles", "abc", 3, "d", true, 6},
                                           GrowthCase{"RunLongerThanCapacity", "abc", 3, "0123456789", false, 13},
                                           GrowthCase{"RunShorterThanCapacity", "abc", 3, "de", false, 6},
                                           GrowthCase{"FitsWithoutGrowth", "ab", 10, "cdefgh", false, 10},
                                           GrowthCase{"FromZeroCapacity", "", 0, "abcde", true, 8},
                                           GrowthCase{"StepsOf1024", std::string(2000, 'x'), 2000, "y", true, 3024}),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

TEST(CString, OneByteGrowthDoublesUpTo1024ThenStepsBy1024)
{
    // The explicit size_t selects the capacity constructor; a bare 0 could also be read as a null
    // pointer or a character.
    QEL_CString s(size_t{0});
    std::vector<size_t> capacities;
    for (int i = 0; i < 3000; ++i) {
        s.append('z');
        // Notes a capacity only when it differs from the last one, so the list holds the growth
        // steps and not 3000 entries.
        if (capacities.empty() || capacities.back() != s.capacity())
            capacities.push_back(s.capacity());
    }
    // The last entry tells the two rules apart: doubling 2048 would give 4096, while a step of
    // 1024 gives 3072, enough for all 3000 bytes.
    const std::vector<size_t> expected{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072};
    EXPECT_EQ(capacities, expected);
}

TEST(CString, AppendingAStringToItselfOrAPieceOfItself)
{
    QEL_CString s("abc");
    // Six bytes do not fit into a capacity of 3, so the block is replaced while it is also the
    // source. The old bytes must stay readable until they are copied.
    s.append(s);
    EXPECT_EQ(bytesOf(s), "abcabc");
    // Offset 4 of "abcabc" is "bc", a pointer into the very string that is growing.
    s += s.data() + 4;
    EXPECT_EQ(bytesOf(s), "abcabcbc");
    // Offset 6 of "abcabcbc" is "bc" again. Inserting at 1 shifts the tail that holds the source,
    // so the bytes must be read as they were before the shift: "a" + "bc" + "bcabcbc".
    s.insert(1, s.data() + 6);
    EXPECT_EQ(bytesOf(s), "abcbcabcbc");
}

TEST(CString, AppendingToASharedStringLeavesTheOtherAlone)
{
    QEL_CString first("abc");
    first.data();  // room to spare, so the append would fit in place
    QEL_CString second(first);
    // The shared block has capacity 4 and would hold the fourth byte, so checking for room is not
    // enough. second has to leave the block before it writes.
    second.append('d');
    EXPECT_EQ(bytesOf(first), "abc");
    EXPECT_EQ(bytesOf(second), "abcd");
}

TEST(CString, ConcatenationForms)
{
    const QEL_CString ab("ab");
    EXPECT_EQ(bytesOf(ab + QEL_CString("cd")), "abcd");
    EXPECT_EQ(bytesOf("x" + ab), "xab");
    EXPECT_EQ(bytesOf(ab + "y"), "aby");
    EXPECT_EQ(bytesOf(ab + int64_t{-42}), "ab-42");
    // The smallest value has no positive counterpart in int64_t, so a conversion that simply
    // negates the number would overflow here.
    EXPECT_EQ(bytesOf(ab + INT64_MIN), "ab-9223372036854775808");
    EXPECT_EQ(bytesOf(ab + 7), "ab7");
    QEL_CString s("m");
    // prepend returns the string itself, so the calls chain and the later one ends up in front:
    // "m", then "<<m", then "[<<m".
    s.prepend("<<").prepend(QEL_CString("["));
    s += ">";
    s += QEL_CString("]");
    EXPECT_EQ(bytesOf(s), "[<<m>]");
    EXPECT_EQ(bytesOf(ab), "ab");
}

struct InsertCase {
    std::string text;
    size_t position;
    std::string inserted;
    std::string expected;  // empty with throws
    bool throws;
};

void PrintTo(const InsertCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.text) << " at " << c.position;
}

class CStringInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(CStringInsert, InsertsAtThePositionOrRefuses)
{
    const InsertCase& c = GetParam();
    QEL_CString s = make(c.text);
    // A second, equal string takes the same insert through the QEL_CString overload, so both
    // overloads are held to one expected result.
    QEL_CString viaString = make(c.text);
    if (c.throws) {
        EXPECT_THROW(s.insert(c.position, c.inserted.c_str()), QEL_IllegalAccessException);
        EXPECT_THROW(viaString.insert(c.position, QEL_CString(c.inserted.c_str())), QEL_IllegalAccessException);
        // A refused insert must not have moved or added any bytes.
        EXPECT_EQ(bytesOf(s), c.text);
        return;
    }
    s.insert(c.position, c.inserted.c_str());
    viaString.insert(c.position, QEL_CString(c.inserted.c_str()));
    EXPECT_EQ(bytesOf(s), c.expected);
    EXPECT_EQ(bytesOf(viaString), c.expected);
}

// Position 4, the length of "abcd", is valid and appends; position 5 is refused. The 3000-byte row
// forces a new block in the middle of an insert, and the empty row must change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CStringInsert,
    ::testing::Values(InsertCase{"abcd", 0, "xy", "xyabcd", false}, InsertCase{"abcd", 4, "xy", "abcdxy", false},
                      InsertCase{"abcd", 1, "xy", "axybcd", false},
                      InsertCase{"abcd", 3, std::string(3000, 'q'), "abc" + std::string(3000, 'q') + "d", false},
                      InsertCase{"abcd", 2, "", "abcd", false}, InsertCase{"", 0, "z", "z", false},
                      InsertCase{"abcd", 5, "xy", "", true}));

struct RangeCase {
    std::string text;
    size_t start;
    size_t count;  // SIZE_MAX: the one-argument form
    // For subString this is the part cut out; for remove, which shares the struct, it is what
    // remains.
    std::string expected;
    bool throws;
};

void PrintTo(const RangeCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.text) << " " << c.start << "," << c.count;
}

class CStringSubString : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CStringSubString, CutsTheCountAtTheEnd)
{
    const RangeCase& c = GetParam();
    const QEL_CString s = make(c.text);
    if (c.throws) {
        // SIZE_MAX marks the one-argument overload here and is not passed on as a count.
        if (c.count == SIZE_MAX)
            EXPECT_THROW(s.subString(c.start), QEL_IllegalAccessException);
        else
            EXPECT_THROW(s.subString(c.start, c.count), QEL_IllegalAccessException);
        return;
    }
    const QEL_CString part = c.count == SIZE_MAX ? s.subString(c.start) : s.subString(c.start, c.count);
    EXPECT_EQ(bytesOf(part), c.expected);
}

// A count that runs past the end is cut: start 2 with count 100 gives "cd". A start equal to the
// length gives an empty string, while start 5 is refused even with a count of 0.
INSTANTIATE_TEST_SUITE_P(Cases, CStringSubString,
                         ::testing::Values(RangeCase{"abcd", 2, 100, "cd", false}, RangeCase{"abcd", 1, 2, "bc", false},
                                           RangeCase{"abcd", 0, 0, "", false}, RangeCase{"abcd", 4, 3, "", false},
                                           RangeCase{"abcd", 4, SIZE_MAX, "", false},
                                           RangeCase{"abcd", 1, SIZE_MAX, "bcd", false},
                                           RangeCase{"abcd", 5, SIZE_MAX, "", true},
                                           RangeCase{"abcd", 5, 0, "", true}));

class CStringRemove : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CStringRemove, RemovesTheRangeOrCutsTheString)
{
    const RangeCase& c = GetParam();
    QEL_CString s = make(c.text);
    // A copy made before the change, to show that remove does not reach bytes another string still
    // uses.
    const QEL_CString other(s);
    if (c.throws) {
        if (c.count == SIZE_MAX)
            EXPECT_THROW(s.remove(c.start), QEL_IllegalAccessException);
        else
            EXPECT_THROW(s.remove(c.start, c.count), QEL_IllegalAccessException);
        EXPECT_EQ(bytesOf(s), c.text);
        return;
    }
    if (c.count == SIZE_MAX)
        s.remove(c.start);
    else
        s.remove(c.start, c.count);
    EXPECT_EQ(bytesOf(s), c.expected);
    EXPECT_EQ(bytesOf(other), c.text);
}

// Without a count everything from the start on goes, so start 4 on "abcd" removes nothing. With a
// count the tail closes up: start 1, count 2 leaves "ad". A count of 10 from start 1 is cut at the
// end and leaves "a".
INSTANTIATE_TEST_SUITE_P(Cases, CStringRemove,
                         ::testing::Values(RangeCase{"abcd", 4, SIZE_MAX, "abcd", false},
                                           RangeCase{"abcd", 1, SIZE_MAX, "a", false},
                                           RangeCase{"abcd", 0, SIZE_MAX, "", false},
                                           RangeCase{"abcd", 1, 10, "a", false}, RangeCase{"abcd", 1, 2, "ad", false},
                                           RangeCase{"abcd", 0, 4, "", false}, RangeCase{"abcd", 2, 0, "abcd", false},
                                           RangeCase{"abcd", 5, SIZE_MAX, "", true},
                                           RangeCase{"abcd", 5, 1, "", true}));

TEST(CString, CuttingASharedLongStringMovesItToASmallBlock)
{
    const std::string text(100, 'k');
    QEL_CString original = make(text);
    QEL_CString copy(original);
    // The copy may not shorten the shared block in place, so its ten remaining bytes go to a new
    // one. That block is sized for the short text, 30 and not 100.
    copy.remove(10);
    EXPECT_EQ(copy.capacity(), 30u);
    EXPECT_EQ(bytesOf(copy), std::string(10, 'k'));
    EXPECT_EQ(bytesOf(original), text);

    QEL_CString alone = make(text);
    alone.remove(10);  // nobody else holds the block: it is kept
    EXPECT_EQ(alone.capacity(), 100u);
}

struct StripCase {
    std::string text;
    int type;
    // Zero selects trim and its set of blanks, so this table cannot express stripping zero bytes.
    char stripped;  // 0: trim
    std::string expected;
};

void PrintTo(const StripCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.text) << " type " << c.type;
}

class CStringStrip : public ::testing::TestWithParam<StripCase> {};

TEST_P(CStringStrip, StripsTheNamedEnds)
{
    const StripCase& c = GetParam();
    const QEL_CString s = make(c.text);
    const QEL_CString result = c.stripped == 0 ? s.trim(c.type) : s.strip(c.type, c.stripped);
    EXPECT_EQ(bytesOf(result), c.expected);
}

// The modes are distinct values and not bits to combine: 3, 7 and 0 strip nothing. trim removes
// space, tab, carriage return and line feed but keeps vertical tab and form feed, so " \va\f "
// becomes "\va\f". Stripping stops at the first other byte from each end, which leaves the blank
// inside "a b" alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CStringStrip,
    ::testing::Values(StripCase{"xx", QEL_CString::trailing, 'x', ""}, StripCase{"xx", QEL_CString::leading, 'x', ""},
                      StripCase{"xaxx", QEL_CString::both, 'x', "a"},
                      StripCase{"xaxx", QEL_CString::leading, 'x', "axx"},
                      StripCase{"xaxx", QEL_CString::trailing, 'x', "xa"}, StripCase{"xax", 3, 'x', "xax"},
                      StripCase{"xax", 0, 'x', "xax"}, StripCase{"", QEL_CString::both, 'x', ""},
                      StripCase{"a", QEL_CString::both, 'x', "a"}, StripCase{"  \t", QEL_CString::both, 0, ""},
                      StripCase{" \r\na b\t\n", QEL_CString::both, 0, "a b"},
                      StripCase{" \r\na b\t\n", QEL_CString::leading, 0, "a b\t\n"},
                      StripCase{" \r\na b\t\n", QEL_CString::trailing, 0, " \r\na b"},
                      StripCase{" \va\f ", QEL_CString::both, 0, "\va\f"}, StripCase{" a ", 7, 0, " a "},
                      // A zero byte inside the string is kept like any other.
                      StripCase{std::string(" \0 ", 3), QEL_CString::both, 0, std::string(1, '\0')},
                      StripCase{std::string("\0 ", 2), QEL_CString::trailing, 0, std::string(1, '\0')},
                      StripCase{std::string("x\0x", 3), QEL_CString::both, 'x', std::string(1, '\0')},
                      StripCase{std::string(" \0a", 3), QEL_CString::leading, 0, std::string("\0a", 2)}));

struct WidthCase {
    std::string text;
    uint16_t width;
    std::string expected;
};

void PrintTo(const WidthCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.text) << " width " << c.width;
}

class CStringFitToWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(CStringFitToWidth, GivesExactlyTheWidth)
{
    const WidthCase& c = GetParam();
    EXPECT_EQ(bytesOf(make(c.text).fitToWidth(c.width)), c.expected);
}

// The last column stays blank, so at most width - 1 bytes of the text survive: "abcd" at width 4
// becomes "abc ", and "ab" at width 1 becomes a single blank. Shorter texts are padded, and width
// 0 gives an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, CStringFitToWidth,
                         ::testing::Values(WidthCase{"ab", 4, "ab  "}, WidthCase{"abcd", 4, "abc "},
                                           WidthCase{"abcdefgh", 4, "abc "}, WidthCase{"", 2, "  "},
                                           WidthCase{"ab", 1, " "}, WidthCase{"ab", 0, ""}, WidthCase{"", 0, ""}));

struct CompareCase {
    std::string a;
    std::string b;
    int caseCompare;
    // Only the sign is compared. The size of the number returned by compareTo is left open, which
    // is why the test passes it through signOf.
    int sign;
};

void PrintTo(const CompareCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b) << " case " << c.caseCompare;
}

class CStringCompare : public ::testing::TestWithParam<CompareCase> {};

int signOf(int32_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

TEST_P(CStringCompare, OrdersBothWaysAlike)
{
    const CompareCase& c = GetParam();
    const QEL_CString a = make(c.a);
    const QEL_CString b = make(c.b);
    EXPECT_EQ(signOf(a.compareTo(b, c.caseCompare)), c.sign);
    // Swapping the operands must flip the sign, so an ordering that is wrong in one direction only
    // is caught as well.
    EXPECT_EQ(signOf(b.compareTo(a, c.caseCompare)), -c.sign);
    // A plain text ends at its first zero byte, so rows with embedded zeros cannot be expressed
    // through the const char* forms and skip them.
    const bool plainTexts = c.a.find('\0') == std::string::npos && c.b.find('\0') == std::string::npos;
    if (plainTexts) {
        EXPECT_EQ(signOf(a.compareTo(c.b.c_str(), c.caseCompare)), c.sign);
    }
    // The operators take no case argument and compare exactly, so the rows that ignore case have
    // nothing to say about them.
    if (c.caseCompare != QEL_CString::exact)
        return;
    EXPECT_EQ(a == b, c.sign == 0);
    EXPECT_EQ(a != b, c.sign != 0);
    EXPECT_EQ(a < b, c.sign < 0);
    EXPECT_EQ(a > b, c.sign > 0);
    if (plainTexts) {
        EXPECT_EQ(a == c.b.c_str(), c.sign == 0);
        EXPECT_EQ(c.a.c_str() == b, c.sign == 0);
        EXPECT_EQ(a < c.b.c_str(), c.sign < 0);
        EXPECT_EQ(c.a.c_str() < b, c.sign < 0);
        EXPECT_EQ(a > c.b.c_str(), c.sign > 0);
        EXPECT_EQ(c.a.c_str() > b, c.sign > 0);
        EXPECT_EQ(a != c.b.c_str(), c.sign != 0);
        EXPECT_EQ(c.a.c_str() != b, c.sign != 0);
    }
}

// A mode other than exact, such as 7, ignores case. Only ASCII letters are folded then: 0xE4 and
// 0xC4 stay different. The sign change for 0xE4 against "a" fits a comparison as 228 to 97 when
// exact and as -28 to 97 when ignoring case.
INSTANTIATE_TEST_SUITE_P(
    Cases, CStringCompare,
    ::testing::Values(
        CompareCase{"abc", "abc", QEL_CString::exact, 0}, CompareCase{"abc", "ABC", QEL_CString::ignoreCase, 0},
        CompareCase{"abc", "ABC", 7, 0}, CompareCase{"abc", "ABC", QEL_CString::exact, 1},
        CompareCase{"abc", "abd", QEL_CString::exact, -1}, CompareCase{"abc", "ABD", QEL_CString::ignoreCase, -1},
        CompareCase{"abc", "abcd", QEL_CString::exact, -1}, CompareCase{"ABC", "abcd", QEL_CString::ignoreCase, -1},
        CompareCase{"", "a", QEL_CString::exact, -1}, CompareCase{"", "", QEL_CString::exact, 0},
        CompareCase{"", "", QEL_CString::ignoreCase, 0},
        // Bytes above 0x7F order after ASCII exactly, before it ignoring case.
        CompareCase{"\xe4", "a", QEL_CString::exact, 1}, CompareCase{"\xe4", "a", QEL_CString::ignoreCase, -1},
        CompareCase{"\xe4", "\xc4", QEL_CString::ignoreCase, 1},
        CompareCase{std::string("a\0b", 3), std::string("a\0c", 3), QEL_CString::exact, -1}));

TEST(CString, HashIsTheElfHashOverSignedBytes)
{
    // "abc" builds up as 0x61, 0x672, 0x6783. The "\xff" row shows the sign extension: the byte
    // enters as 0xFFFFFFFF, the top four bits are folded in to give 0xFFFFFF0F and then cleared,
    // leaving 0x0FFFFF0F. An unsigned byte would give 0xFF.
    const std::vector<std::pair<std::string, uint32_t>> cases{
        {"", 0u},
        {"abc", 0x6783u},
        {"abcdefghij", 0xabaa66au},
        {"QEL_Serializable", 0x7a9ae45u},
        {"\xff", 0x0fffff0fu},
        {"\xe4\xf6\xfc\xe4\xf6\xfc\xe4\xf6", 0x0a5cabf6u},
    };
    for (const auto& [text, hash] : cases)
        EXPECT_EQ(make(text).hash(), hash) << text;
}

struct SearchCase {
    std::string text;
    std::string pattern;
    size_t start;
    int caseCompare;
    int32_t expected;
};

void PrintTo(const SearchCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.pattern) << " in " << ::testing::PrintToString(c.text) << " from " << c.start;
}

class CStringIndex : public ::testing::TestWithParam<SearchCase> {};

TEST_P(CStringIndex, FindsTheFirstMatchAtOrAfterStart)
{
    const SearchCase& c = GetParam();
    const QEL_CString s = make(c.text);
    EXPECT_EQ(s.index(c.pattern.c_str(), c.start, c.caseCompare), c.expected);
    EXPECT_EQ(s.index(QEL_CString(c.pattern.c_str()), c.start, c.caseCompare), c.expected);
    // contains has no start argument, so it can be compared with index only for rows that search
    // from the beginning.
    if (c.start == 0) {
        EXPECT_EQ(s.contains(c.pattern.c_str(), c.caseCompare), c.expected != -1);
    }
}

// An empty pattern matches at the start itself, even at 7 in a three-byte text, while other
// patterns find nothing there. In "bcad" the window "bc" has the same sum as "ad", 98 + 99 = 97 +
// 100 = 197, so the bytes must still be compared before a match is reported at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CStringIndex,
    ::testing::Values(
        SearchCase{"abc", "", 7, QEL_CString::exact, 7}, SearchCase{"abc", "c", 5, QEL_CString::exact, -1},
        SearchCase{"abc", "c", 3, QEL_CString::exact, -1}, SearchCase{"abc", "c", 2, QEL_CString::exact, 2},
        SearchCase{"abc", "B", 0, QEL_CString::ignoreCase, 1}, SearchCase{"abc", "B", 0, QEL_CString::exact, -1},
        SearchCase{"abc", "abc", 0, QEL_CString::exact, 0}, SearchCase{"abc", "abcd", 0, QEL_CString::exact, -1},
        SearchCase{"abcabc", "bc", 2, QEL_CString::exact, 4}, SearchCase{"aaa", "aa", 1, QEL_CString::exact, 1},
        // Windows with the pattern's byte sum that do not match.
        SearchCase{"bcad", "ad", 0, QEL_CString::exact, 2}, SearchCase{"dacbad", "ad", 1, QEL_CString::exact, 4},
        SearchCase{"xBcx", "bC", 0, QEL_CString::ignoreCase, 1},
        SearchCase{"a\xe4\xf6z", "\xe4\xf6", 0, QEL_CString::exact, 1},
        SearchCase{"a\xe4\xf6z", "\xc4\xd6", 0, QEL_CString::ignoreCase, -1},
        SearchCase{std::string("a\0bc", 4), "bc", 0, QEL_CString::exact, 2}));

TEST(CString, AStringPatternEndsAtItsFirstZeroByte)
{
    const QEL_CString s("abd");
    // The pattern is cut to "b" and found at 1. Taken with all three bytes it would match nowhere
    // in "abd".
    EXPECT_EQ(s.index(QEL_CString("b\0c", 3)), 1);
    EXPECT_EQ(s.lastIndex(QEL_CString("d\0x", 3)), 2);
}

TEST(CString, LastIndexCountsWithoutOverlapFromTheLeft)
{
    // The scan runs from the left and continues behind each match. In "xxxxx" it finds "xx" at 0
    // and 2 and has one byte left, so the answer is 2, where a search from the right would say 3.
    // An empty pattern gives -1 here, unlike with index.
    const std::vector<std::tuple<std::string, std::string, int32_t>> cases{
        {"xxxx", "xx", 2}, {"xxx", "xx", 0}, {"abcabc", "bc", 4}, {"abc", "d", -1},
        {"", "x", -1},     {"abc", "", -1},  {"xxxxx", "xx", 2},  {"abcab", "ab", 3},
    };
    for (const auto& [text, pattern, expected] : cases) {
        EXPECT_EQ(make(text).lastIndex(pattern.c_str()), expected) << text << " / " << pattern;
        EXPECT_EQ(make(text).lastIndex(QEL_CString(pattern.c_str())), expected) << text << " / " << pattern;
    }
}

TEST(CString, IndexOfAndLastIndexOfOneByte)
{
    const QEL_CString s("a.b.c");
    EXPECT_EQ(s.indexOf('.'), 1);
    EXPECT_EQ(s.lastIndexOf('.'), 3);
    EXPECT_EQ(s.indexOf('x'), -1);
    EXPECT_EQ(s.lastIndexOf('x'), -1);
    EXPECT_EQ(QEL_CString().indexOf('a'), -1);
    // A byte above 0x7F is negative where char is signed, so both sides must be compared in the
    // same type to match.
    EXPECT_EQ(QEL_CString("\xe4").indexOf('\xe4'), 0);
}

struct WildcardCase {
    std::string text;
    const char* pattern;
    bool matches;
};

void PrintTo(const WildcardCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.text) << " ~ " << (c.pattern ? c.pattern : "(null)");
}

class CStringWildcard : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(CStringWildcard, MatchesTheWholeString)
{
    EXPECT_EQ(make(GetParam().text).matchesWildcard(GetParam().pattern), GetParam().matches);
}

// A null pattern matches only the empty string. For "*aab" on "aaab" the first try fails at the
// third letter, and restarting one byte later matches. A backslash does not escape the star, and
// the subject ends at its first zero byte, so "ab\0cd" matches "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, CStringWildcard,
    ::testing::Values(
        WildcardCase{"abc", "a*c", true}, WildcardCase{"abc", "a?c", true}, WildcardCase{"abc", "*", true},
        WildcardCase{"abc", "ab", false}, WildcardCase{"abc", "abcd", false}, WildcardCase{"abc", "abc", true},
        WildcardCase{"abc", "ABC", false}, WildcardCase{"", "**", true}, WildcardCase{"", "", true},
        WildcardCase{"", "?", false}, WildcardCase{"a", "", false}, WildcardCase{"abc", nullptr, false},
        WildcardCase{"", nullptr, true}, WildcardCase{"abc", "*c", true}, WildcardCase{"abc", "*b", false},
        WildcardCase{"abc", "a*", true}, WildcardCase{"abcbc", "a*bc", true}, WildcardCase{"ab", "a??", false},
        WildcardCase{"a?c", "a?c", true},
        // The restart must go back to one byte after the star's last start.
        WildcardCase{"aaab", "*aab", true}, WildcardCase{"xaaby", "*aab*", true},
        WildcardCase{"SAP_1234.dbf", "SAP_*.dbf", true}, WildcardCase{"SAP_1234.dbf.bak", "SAP_*.dbf", false},
        // A star in the subject is an ordinary byte; in the pattern always a wildcard.
        WildcardCase{"*x", "*", true}, WildcardCase{"a*c", "a\\*c", false},
        WildcardCase{std::string("ab\0cd", 5), "ab", true}));

struct ReplaceCase {
    std::string text;
    std::string from;
    std::string to;
    std::string first;
    std::string all;
};

void PrintTo(const ReplaceCase& c, std::ostream* pOut)
{
    *pOut << ::testing::PrintToString(c.text) << " " << ::testing::PrintToString(c.from) << "->"
          << ::testing::PrintToString(c.to);
}

class CStringReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(CStringReplace, ReplacesTheFirstOrEveryMatch)
{
    const ReplaceCase& c = GetParam();
    const QEL_CString s = make(c.text);
    const QEL_CString from(c.from.c_str());
    const QEL_CString to(c.to.c_str());
    EXPECT_EQ(bytesOf(s.replaceFirst(from, to)), c.first);
    EXPECT_EQ(bytesOf(s.replaceAll(from, to)), c.all);
    // Both replacements return a new string and must leave the one they are called on unchanged.
    EXPECT_EQ(bytesOf(s), c.text);
}

// Replaced text is not searched again, otherwise "x" to "xx" would not come to an end. Matches do
// not overlap: "aaaa" holds "aa" twice and becomes "aa". An empty pattern puts the new text once
// in front, also with replaceAll.
INSTANTIATE_TEST_SUITE_P(
    Cases, CStringReplace,
    ::testing::Values(ReplaceCase{"xyx", "x", "xx", "xxyx", "xxyxx"}, ReplaceCase{"aaa", "a", "b", "baa", "bbb"},
                      ReplaceCase{"abab", "ab", "", "ab", ""}, ReplaceCase{"abc", "d", "e", "abc", "abc"},
                      ReplaceCase{"abc", "", "<", "<abc", "<abc"}, ReplaceCase{"", "a", "b", "", ""},
                      ReplaceCase{"a\\b\\c", "\\", "/", "a/b\\c", "a/b/c"},
                      ReplaceCase{"aaaa", "aa", "a", "aaa", "aa"}));

TEST(CString, CaseConversionChangesOnlyAsciiLettersUpToTheFirstZero)
{
    QEL_CString s("abC\xe4z1");
    s.toUpper();
    EXPECT_EQ(bytesOf(s), "ABC\xe4Z1");
    s.toLower();
    EXPECT_EQ(bytesOf(s), "abc\xe4z1");

    QEL_CString withZero("ab\0cd", 5);
    withZero.toUpper();
    // All five bytes are still there; only the conversion stops at the zero, not the string.
    EXPECT_EQ(bytesOf(withZero), std::string("AB\0cd", 5));

    QEL_CString shared("abc");
    QEL_CString copy(shared);
    // Case conversion writes in place, so the copy must first get its own block.
    copy.toUpper();
    EXPECT_EQ(bytesOf(shared), "abc");
}

TEST(CString, AsciiCaseHelpers)
{
    // '@' and '[' are the neighbours of 'A' and 'Z' and catch a range that is one too wide. Only
    // the low byte of the argument counts: 0x1e4 and -28 both come out as 0xE4.
    const std::vector<std::tuple<int, char, char>> cases{
        {'a', 'A', 'a'}, {'z', 'Z', 'z'}, {'A', 'A', 'a'},         {'Z', 'Z', 'z'},       {'1', '1', '1'},
        {'@', '@', '@'}, {'[', '[', '['}, {0x1e4, '\xe4', '\xe4'}, {-28, '\xe4', '\xe4'},
    };
    for (const auto& [in, upper, lower] : cases) {
        EXPECT_EQ(QEL_CString::toUpperAscii(in), upper) << in;
        EXPECT_EQ(QEL_CString::toLowerAscii(in), lower) << in;
    }
}

TEST(CString, StreamReadersAppendLinesAndEverything)
{
    std::istringstream in("one\r\ntwo\n\nlast");
    QEL_CString line("> ");
    // Reading appends to what the string already holds. The line end is consumed and not stored,
    // and a carriage return before it is dropped too.
    line.readLine(in);
    EXPECT_EQ(bytesOf(line), "> one");
    QEL_CString second;
    second.readLine(in);
    EXPECT_EQ(bytesOf(second), "two");
    QEL_CString empty;
    // The third line is empty but is still consumed, so the next read starts at "last".
    empty.readLine(in);
    EXPECT_EQ(bytesOf(empty), "");
    QEL_CString rest("[");
    rest.readAll(in);
    EXPECT_EQ(bytesOf(rest), "[last");
    QEL_CString atEnd;
    // Reading at the end of the stream adds nothing and raises nothing.
    atEnd.readLine(in);
    EXPECT_TRUE(atEnd.isEmpty());

    // readAll must keep every byte, line ends included. As a signed char, 0xFF has the value -1,
    // which is easily mistaken for the end-of-file mark.
    std::istringstream binary(std::string("a\0\xff\r\n", 5));
    QEL_CString all;
    all.readAll(binary);
    EXPECT_EQ(bytesOf(all), std::string("a\0\xff\r\n", 5));
}

TEST(CString, SharedStringsUsedFromManyThreads)
{
    constexpr int kThreads = 8;
    const QEL_CString original("shared text");
    // Holds all the threads until the last one has made its copy, so that the loops overlap and
    // put pressure on the shared count.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // One counter per thread, so the threads write to different elements and need no lock. The
    // values are read only after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            QEL_CString mine(original);
            start.arrive_and_wait();
            for (int round = 0; round < 1000; ++round) {
                QEL_CString copy(mine);
                // copy still shares its block with mine here and, through it, with the other
                // threads, so this append must un-share without disturbing them. The digit stays a
                // single character because t is below 8.
                copy.append(static_cast<char>('0' + t));
                QEL_CString second = copy;
                // Removes "shared " with its blank, seven bytes, and leaves "text" and the digit.
                // copy shares this block and must keep its full text.
                second.remove(0, 7);
                if (copy != QEL_CString("shared text") + QEL_CString(static_cast<char>('0' + t)) ||
                    std::string(second.data()) != std::string("text") + static_cast<char>('0' + t) ||
                    mine != "shared text")
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(bytesOf(original), "shared text");
}

}  // namespace

// A text terminated while it had one owner serves data() without un-sharing,
// so every in-place change of a copy must still leave the original alone.
struct NarrowSharedWriteCase {
    const char* name;
    // One in-place change, applied to a copy that still shares its block with the original.
    std::function<void(QEL_CString&)> change;
    std::string changed;
};

void PrintTo(const NarrowSharedWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class CStringWriteToTerminatedShare : public ::testing::TestWithParam<NarrowSharedWriteCase> {};

TEST_P(CStringWriteToTerminatedShare, LeavesTheOriginalAlone)
{
    QEL_CString original("/x/y");
    // Writes the terminator while there is one owner. Without this call the copy's data() would
    // un-share at once, and the change would not meet a shared block.
    original.data();
    QEL_CString copy(original);
    copy.data();  // still shared: the terminator stands
    GetParam().change(copy);
    EXPECT_EQ(bytesOf(copy), GetParam().changed);
    EXPECT_EQ(bytesOf(original), "/x/y");
    // Also checks the byte behind the text: appending 'z' in the shared block would leave the four
    // bytes intact but overwrite the terminator.
    EXPECT_STREQ(original.data(), "/x/y");
}

// The lower-case row goes through toUpper first because "/x/y" is already in lower case, and
// toLower alone would have nothing to write.
INSTANTIATE_TEST_SUITE_P(
    EveryChange, CStringWriteToTerminatedShare,
    ::testing::Values(NarrowSharedWriteCase{"ToUpper", [](QEL_CString& s) { s.toUpper(); }, "/X/Y"},
                      NarrowSharedWriteCase{"ToLower", [](QEL_CString& s) { s.toUpper().toLower(); }, "/x/y"},
                      NarrowSharedWriteCase{"Index", [](QEL_CString& s) { s[1] = 'z'; }, "/z/y"},
                      NarrowSharedWriteCase{"Append", [](QEL_CString& s) { s.append('z'); }, "/x/yz"},
                      NarrowSharedWriteCase{"Insert", [](QEL_CString& s) { s.insert(1, "z"); }, "/zx/y"},
                      NarrowSharedWriteCase{"RemoveRange", [](QEL_CString& s) { s.remove(0, 1); }, "x/y"},
                      NarrowSharedWriteCase{"RemoveTailThenData",
                                            [](QEL_CString& s) {
                                                // Cutting the tail may be done by length alone, but
                                                // data() then needs a zero at index 2. Written into
                                                // a shared block, it would cut the original to "/x"
                                                // as well.
                                                s.remove(2);
                                                s.data();
                                            },
                                            "/x"}),
    [](const ::testing::TestParamInfo<NarrowSharedWriteCase>& info) { return std::string(info.param.name); });

namespace {

// The order of narrow strings, pinned for every comparison operator and
// for both string-with-text forms: bytes compared unsigned, case counts, a
// prefix stands before the longer text.
using NarrowOrderCase = strordertest::OrderCase<char>;

class CStringOrder : public ::testing::TestWithParam<NarrowOrderCase> {};

TEST_P(CStringOrder, EveryOperatorAgrees)
{
    strordertest::expectEveryOperatorAgrees<QEL_CString>(GetParam());
}

// The 0xE9 row is the one that proves unsigned bytes: 233 stands after 122 for "z", while as a
// signed value it would be -23 and stand before. "B" comes before "a" because 66 is below 97,
// whatever their alphabetical order.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CStringOrder,
    ::testing::Values(NarrowOrderCase{"Equal", "abc", "abc", 0}, NarrowOrderCase{"BothEmpty", "", "", 0},
                      NarrowOrderCase{"EmptyFirst", "", "a", -1}, NarrowOrderCase{"PrefixFirst", "ab", "abc", -1},
                      NarrowOrderCase{"LaterByteDecides", "abd", "abc", 1},
                      NarrowOrderCase{"FirstDifferenceDecides", "b", "abc", 1},
                      NarrowOrderCase{"UpperCaseFirst", "B", "a", -1}, NarrowOrderCase{"CaseCounts", "a", "A", 1},
                      NarrowOrderCase{"HighByteAfterAscii", "\xE9", "z", 1},
                      NarrowOrderCase{"HighBytesUnsigned", "\x80", "\xFF", -1}),
    [](const ::testing::TestParamInfo<NarrowOrderCase>& info) { return std::string(info.param.name); });

TEST(CStringOrder, NullTextCountsAsEmpty)
{
    // A typed null pointer, so that the operators taking a text are chosen on either side of the
    // comparison.
    const char* const none = nullptr;
    EXPECT_TRUE(QEL_CString("") == none);
    EXPECT_TRUE(none == QEL_CString(""));
    EXPECT_TRUE(QEL_CString("a") > none);
    EXPECT_TRUE(none < QEL_CString("a"));
}

TEST(CStringOrder, ZeroBytesInsideTakePart)
{
    const QEL_CString withZero("a\0b", 3);
    const QEL_CString cut("a", 1);
    // As plain C texts both would read "a" and be equal. Compared by length, "a" is a prefix of
    // the three-byte string and stands before it.
    EXPECT_TRUE(cut < withZero);
    EXPECT_FALSE(withZero == cut);
    EXPECT_TRUE(withZero == QEL_CString("a\0b", 3));
}

}  // namespace
