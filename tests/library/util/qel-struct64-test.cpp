/*
 * Checks the arithmetic on 64-bit values held as two 32-bit words against the compiler's own
 * uint64_t. Most tests take an edge value, cut it into words with split, run one operation and
 * join the result with struct64AsNative for comparison with the native result. That makes
 * struct64AsNative part of what these tests rely on, and a few cases read hi and lo directly
 * instead. Parsing and signed conversion run from tables of cases. The tests share only constant
 * data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/util/qel-struct64.h"

namespace {

using u128 = unsigned __int128;

// Values at the word boundaries, where carries and borrows cross from one
// word into the other, and at the ends of the range.
const std::vector<uint64_t> kEdges = {
    0ull,
    1ull,
    2ull,
    10ull,
    0x7FFFFFFFull,
    0x80000000ull,
    0xFFFFFFFFull,   // 2^32 - 1
    0x100000000ull,  // 2^32
    0x100000001ull,
    0x1FFFFFFFFull,
    0xFFFFFFFF00000000ull,
    0x7FFFFFFFFFFFFFFFull,  // 2^63 - 1
    0x8000000000000000ull,  // 2^63
    0xFFFFFFFFFFFFFFFFull,  // 2^64 - 1
    12345678901234567ull,
    0x00000000DEADBEEFull,
};

// Fills the words by hand, high word first, instead of calling toStruct64. That function takes a
// signed value and is expected to drop the high word of negatives, so inputs from 2^63 up would
// not survive it. 0x100000001 becomes {1, 1}.
dsStruct64_t split(uint64_t value)
{
    return dsStruct64_t{static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
}

std::string hex(uint64_t value)
{
    // "0x", 16 digits and the terminator take 19 of the 24 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

TEST(Struct64Test, ArithmeticMatchesNativeOverEveryPairOfEdgeValues)
{
    for (uint64_t a : kEdges) {
        // Both orders of a pair are needed, as subtraction, comparison and division are not
        // symmetric. Each value also meets itself, the one case where equality must hold.
        for (uint64_t b : kEdges) {
            SCOPED_TRACE(hex(a) + " with " + hex(b));
            // Unsigned arithmetic wraps modulo 2^64, so the native side is defined at the ends
            // too: 2^64 - 1 plus 1 expects 0, and 0 minus 1 expects all bits set.
            EXPECT_EQ(a + b, struct64AsNative(addStruct64(split(a), split(b))));
            EXPECT_EQ(a - b, struct64AsNative(subStruct64(split(a), split(b))));
            EXPECT_EQ(a == b, isEqualStruct64(split(a), split(b)));
            EXPECT_EQ(a > b, isGreaterStruct64(split(a), split(b)));

            // Starts at a value that is neither answer, so a multiplication that leaves the flag
            // unset fails in both cases.
            int32_t overflow = -1;
            const dsStruct64_t product = mulStruct64(split(a), split(b), overflow);
            // Widened before multiplying, or the high half would be lost. The edges meet on both
            // sides of the limit: 0xFFFFFFFF * 0x100000001 is exactly 2^64 - 1 and expects 0,
            // while 2^32 * 2^32 is 2^64 and expects a product of 0 with the flag at 1.
            const u128 wide = static_cast<u128>(a) * b;
            EXPECT_EQ(a * b, struct64AsNative(product));
            EXPECT_EQ(wide > UINT64_MAX ? 1 : 0, overflow);

            // Native division by zero is undefined, so there is nothing to compare with; a
            // separate test covers it.
            if (b != 0) {
                // Filled beforehand so that an exact division has to write zeros into both words.
                dsStruct64_t remainder{7, 7};
                const dsStruct64_t quotient = divStruct64(split(a), split(b), remainder);
                EXPECT_EQ(a / b, struct64AsNative(quotient));
                EXPECT_EQ(a % b, struct64AsNative(remainder));
            }
        }
    }
}

TEST(Struct64Test, Uint32FormsCarryAndBorrowAcrossTheWords)
{
    // The two values with the top bit set would show a sign extension of the 32-bit operand. The
    // carry case is 0xFFFFFFFF + 1, giving {1, 0}; the borrow case is 0x100000000 - 1, giving {0,
    // 0xFFFFFFFF}.
    const std::vector<uint32_t> smalls = {0u, 1u, 0x80000000u, 0xFFFFFFFFu};
    for (uint64_t a : kEdges) {
        for (uint32_t b : smalls) {
            SCOPED_TRACE(hex(a) + " with " + hex(b));
            EXPECT_EQ(a + b, struct64AsNative(addStruct64Uint32(split(a), b)));
            EXPECT_EQ(a - b, struct64AsNative(subStruct64Uint32(split(a), b)));
        }
    }
}

TEST(Struct64Test, DivisionByZeroGivesZeroAndKeepsTheRemainder)
{
    for (uint64_t a : kEdges) {
        // Two different words, so that swapping them would show as well as overwriting them.
        dsStruct64_t remainder{5, 6};
        const dsStruct64_t quotient = divStruct64(split(a), dsStruct64_t{0, 0}, remainder);
        EXPECT_EQ(0u, struct64AsNative(quotient));
        EXPECT_EQ(5u, remainder.hi);
        EXPECT_EQ(6u, remainder.lo);
    }
}

TEST(Struct64Test, ShiftsMatchNative)
{
    // Counts on both sides of 32, where bits start to move a whole word. 0 and 32 matter by
    // themselves, since C++ leaves shifting a 32-bit word by 32 undefined.
    const std::vector<uint32_t> counts = {0, 1, 7, 31, 32, 33, 45, 63};
    for (uint64_t a : kEdges) {
        for (uint32_t n : counts) {
            SCOPED_TRACE(hex(a) + " by " + std::to_string(n));
            dsStruct64_t left = split(a);
            shiftLeftStruct64(left, n);
            EXPECT_EQ(a << n, struct64AsNative(left));
            dsStruct64_t right = split(a);
            shiftRightStruct64(right, n);
            EXPECT_EQ(a >> n, struct64AsNative(right));
        }
        // A native shift by 64 is undefined, so the expected 0 is written out instead of computed.
        dsStruct64_t gone = split(a);
        shiftLeftStruct64(gone, 64);
        EXPECT_EQ(0u, struct64AsNative(gone));
    }
}

TEST(Struct64Test, DecimalTextRoundTripsThroughParse)
{
    for (uint64_t a : kEdges) {
        char buffer[STRUCT64_TEXT_SIZE];
        // With no zero byte left in the buffer, the comparison below holds only if the conversion
        // writes its own terminator.
        std::memset(buffer, 'x', sizeof buffer);
        // Compares addresses, not text: success returns the caller's buffer. It is an ASSERT
        // because the next lines read that buffer.
        ASSERT_EQ(buffer, struct64AsText(split(a), buffer, 10));
        EXPECT_EQ(std::to_string(a), buffer);
        EXPECT_EQ(a, struct64AsNative(parseStruct64(buffer, 10)));
    }
}

TEST(Struct64Test, TextInAnyOtherRadixWritesNothing)
{
    char buffer[STRUCT64_TEXT_SIZE] = "untouched";
    EXPECT_EQ(nullptr, struct64AsText(split(255), buffer, 16));
    EXPECT_EQ(nullptr, struct64AsText(split(255), buffer, 8));
    EXPECT_STREQ("untouched", buffer);
    EXPECT_EQ(nullptr, struct64AsText(split(255), nullptr, 10));
}

// An expected 0 stands for refused text as well as for a real zero, since the parser's result does
// not tell them apart.
struct ParseCase {
    const char* text;
    uint32_t radix;
    uint64_t expected;
};

// GoogleTest finds this through the namespace of ParseCase. PrintToString copes with the null text
// of one case, which streaming the pointer directly would not.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.text) << " in radix " << c.radix;
}

class Struct64ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Struct64ParseTest, ReadsDigitsOfTheRadixOnly)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(c.expected, struct64AsNative(parseStruct64(c.text, c.radix)));
}

// One wrong character voids the whole text: "12a" gives 0, not 12. The digit must also fit the
// radix, so "17" in radix 8 is 1 * 8 + 7 = 15 but "8" is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, Struct64ParseTest,
    ::testing::Values(ParseCase{"123", 10, 123}, ParseCase{"0", 10, 0}, ParseCase{"", 10, 0}, ParseCase{nullptr, 10, 0},
                      ParseCase{"12a", 10, 0}, ParseCase{"a12", 10, 0}, ParseCase{"-1", 10, 0}, ParseCase{" 1", 10, 0},
                      ParseCase{"4294967296", 10, 0x100000000ull}, ParseCase{"18446744073709551615", 10, UINT64_MAX},
                      // One past the top wraps round.
                      ParseCase{"18446744073709551616", 10, 0}, ParseCase{"18446744073709551617", 10, 1},
                      ParseCase{"17", 8, 15}, ParseCase{"8", 8, 0}, ParseCase{"101", 2, 5}, ParseCase{"10", 16, 16},
                      // Letters are not digits, whatever the radix.
                      ParseCase{"ff", 16, 0}));

struct ConversionCase {
    int64_t value;
    uint32_t hi;
    uint32_t lo;
};

void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.value;
}

class Struct64ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Struct64ConversionTest, SplitsIntoHighAndLowWord)
{
    const ConversionCase& c = GetParam();
    // The words are checked one by one, because for negative input the joined value is not the
    // native one.
    const dsStruct64_t value = toStruct64(c.value);
    EXPECT_EQ(c.hi, value.hi);
    EXPECT_EQ(c.lo, value.lo);
}

INSTANTIATE_TEST_SUITE_P(Values, Struct64ConversionTest,
                         ::testing::Values(ConversionCase{0, 0, 0}, ConversionCase{0xFFFFFFFFLL, 0, 0xFFFFFFFFu},
                                           ConversionCase{0x100000000LL, 1, 0},
                                           ConversionCase{0x123456789ALL, 0x12, 0x3456789Au},
                                           ConversionCase{INT64_MAX, 0x7FFFFFFFu, 0xFFFFFFFFu},
                                           // Below 2^32 only the low word counts, so a negative
                                           // value keeps its low 32 bits and no high word.
                                           ConversionCase{-1, 0, 0xFFFFFFFFu}, ConversionCase{-0x100000000LL, 0, 0}));

TEST(Struct64Test, MakeAndDoubleForms)
{
    const dsStruct64_t made = makeStruct64(0xFFFFFFFFu);
    EXPECT_EQ(0u, made.hi);
    EXPECT_EQ(0xFFFFFFFFu, made.lo);
    for (uint64_t a : kEdges) {
        // Allows a few units in the last place, as a double cannot hold every integer above 2^53
        // exactly.
        EXPECT_DOUBLE_EQ(static_cast<double>(a), struct64AsDouble(split(a))) << hex(a);
    }
}

}  // namespace
