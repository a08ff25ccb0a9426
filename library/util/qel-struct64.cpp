/*
 * Computes on unsigned 64-bit values held as two 32-bit words, passing carries and borrows between
 * the words by hand. Multiplication and division are built from one-bit shifts with the add,
 * subtract and compare functions, and the text conversions build in turn on multiplication and
 * division. Nothing is kept between calls: operands come in by value, and results go back by value
 * or through the caller's reference or buffer.
 */
#include "library/util/qel-struct64.h"

namespace {

constexpr uint32_t kTopBit = 0x80000000u;

bool isZero(dsStruct64_t value)
{
    return value.hi == 0 && value.lo == 0;
}

bool lowestBit(dsStruct64_t value)
{
    return (value.lo & 1u) != 0;
}

bool topBit(dsStruct64_t value)
{
    return (value.hi & kTopBit) != 0;
}

// a + b, telling whether a carry left the high word.
dsStruct64_t addWithCarry(dsStruct64_t a, dsStruct64_t b, bool& carryOut)
{
    dsStruct64_t sum;
    sum.lo = a.lo + b.lo;
    const uint32_t carry = sum.lo < a.lo ? 1u : 0u;
    const uint32_t partial = a.hi + b.hi;
    sum.hi = partial + carry;
    // A sum that wrapped is smaller than its operand. At most one of the two tests holds: when
    // a.hi + b.hi wraps, partial is at most 2^32 - 2, so adding the carry cannot wrap it again.
    carryOut = partial < a.hi || sum.hi < partial;
    return sum;
}

}  // namespace

dsStruct64_t makeStruct64(uint32_t value)
{
    return dsStruct64_t{0, value};
}

dsStruct64_t toStruct64(int64_t value)
{
    // The comparison is signed, so -1 fails it and becomes {0, 0xFFFFFFFF}, not all ones.
    if (value > 0xFFFFFFFFLL) {
        return dsStruct64_t{static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
    }
    return dsStruct64_t{0, static_cast<uint32_t>(value)};
}

uint64_t struct64AsNative(dsStruct64_t value)
{
    return (static_cast<uint64_t>(value.hi) << 32) | value.lo;
}

// Exact up to 2^53; above that the sum may be rounded to the nearest double.
double struct64AsDouble(dsStruct64_t value)
{
    return static_cast<double>(value.hi) * 4294967296.0 + static_cast<double>(value.lo);
}

dsStruct64_t addStruct64(dsStruct64_t a, dsStruct64_t b)
{
    bool carry = false;
    return addWithCarry(a, b, carry);
}

dsStruct64_t addStruct64Uint32(dsStruct64_t a, uint32_t b)
{
    return addStruct64(a, makeStruct64(b));
}

dsStruct64_t subStruct64(dsStruct64_t a, dsStruct64_t b)
{
    dsStruct64_t difference;
    difference.lo = a.lo - b.lo;
    // For {1, 0} minus {0, 1} the low word wraps to 0xFFFFFFFF and the borrow takes the high word
    // to 0.
    const uint32_t borrow = a.lo < b.lo ? 1u : 0u;
    difference.hi = a.hi - b.hi - borrow;
    return difference;
}

dsStruct64_t subStruct64Uint32(dsStruct64_t a, uint32_t b)
{
    return subStruct64(a, makeStruct64(b));
}

// Shift and add: the multiplicand doubles with each bit of b and is added where the bit is set.
// For 6 * 5 the bits 101 add 6 and 24, giving 30.
dsStruct64_t mulStruct64(dsStruct64_t a, dsStruct64_t b, int32_t& overflow)
{
    overflow = 0;
    dsStruct64_t product{0, 0};
    dsStruct64_t multiplicand = a;
    // Once a set bit has been doubled away, every later partial product is at
    // least 2^64; a carry out of an addition means the same for the sum.
    bool shiftedOut = false;
    for (dsStruct64_t bits = b; !isZero(bits); shiftRightStruct64(bits, 1)) {
        if (lowestBit(bits)) {
            if (shiftedOut) {
                overflow = 1;
            }
            bool carry = false;
            product = addWithCarry(product, multiplicand, carry);
            if (carry) {
                overflow = 1;
            }
        }
        // Noted only after this bit's addition, because the loss matters only if a higher bit of b
        // is set: 2^63 * 1 leaves overflow at 0, 2^63 * 2 sets it.
        if (topBit(multiplicand)) {
            shiftedOut = true;
        }
        shiftLeftStruct64(multiplicand, 1);
    }
    return product;
}

// Long division in base 2, one quotient bit per step from bit 63 down. The operands are copies, so
// remainder may refer to the caller's own a or b.
dsStruct64_t divStruct64(dsStruct64_t a, dsStruct64_t b, dsStruct64_t& remainder)
{
    if (isZero(b)) {
        return dsStruct64_t{0, 0};
    }
    dsStruct64_t quotient{0, 0};
    dsStruct64_t rest{0, 0};
    for (int32_t bit = 63; bit >= 0; --bit) {
        // rest < b before the shift, so when its top bit drops out the true
        // value is above b and the wrapped subtraction below is still right.
        const bool droppedOut = topBit(rest);
        shiftLeftStruct64(rest, 1);
        const uint32_t word = bit >= 32 ? a.hi : a.lo;
        rest.lo |= (word >> (bit % 32)) & 1u;
        shiftLeftStruct64(quotient, 1);
        if (droppedOut || !isGreaterStruct64(b, rest)) {
            rest = subStruct64(rest, b);
            quotient.lo |= 1u;
        }
    }
    remainder = rest;
    return quotient;
}

bool isEqualStruct64(dsStruct64_t a, dsStruct64_t b)
{
    return a.hi == b.hi && a.lo == b.lo;
}

bool isGreaterStruct64(dsStruct64_t a, dsStruct64_t b)
{
    return a.hi > b.hi || (a.hi == b.hi && a.lo > b.lo);
}

dsStruct64_t parseStruct64(const char* pText, uint32_t radix)
{
    dsStruct64_t result{0, 0};
    if (pText == nullptr) {
        return result;
    }
    const char* pEnd = pText;
    while (*pEnd != '\0') {
        ++pEnd;
    }
    // The value of the current digit's position: "305" in radix 10 adds 5 * 1, 0 * 10 and 3 * 100.
    // Its overflow is ignored, so any number of leading zeros leaves the result right.
    dsStruct64_t place = makeStruct64(1);
    int32_t ignored = 0;
    for (const char* p = pEnd; p != pText;) {
        --p;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < '0' || static_cast<uint32_t>(c - '0') >= radix) {
            return dsStruct64_t{0, 0};
        }
        result = addStruct64(result, mulStruct64(place, makeStruct64(c - '0'), ignored));
        place = mulStruct64(place, makeStruct64(radix), ignored);
    }
    return result;
}

char* struct64AsText(dsStruct64_t value, char* pBuffer, int32_t radix)
{
    if (radix != 10 || pBuffer == nullptr) {
        return nullptr;
    }
    char reversed[STRUCT64_TEXT_SIZE];
    size_t count = 0;
    const dsStruct64_t ten = makeStruct64(10);
    // Digits come out lowest first and are reversed below. The body runs at least once, so 0 gives
    // "0"; 2^64 - 1 gives 20 digits.
    do {
        dsStruct64_t digit{0, 0};
        value = divStruct64(value, ten, digit);
        reversed[count++] = static_cast<char>('0' + digit.lo);
    } while (!isZero(value));
    for (size_t i = 0; i < count; ++i) {
        pBuffer[i] = reversed[count - 1 - i];
    }
    pBuffer[count] = '\0';
    return pBuffer;
}

void shiftLeftStruct64(dsStruct64_t& value, uint32_t bits)
{
    if (bits >= 64) {
        value = dsStruct64_t{0, 0};
        return;
    }
    if (bits >= 32) {
        value.hi = value.lo;
        value.lo = 0;
        bits -= 32;
    }
    // Shifting a 32-bit word by 32 is undefined, so a remaining count of 0 must skip this step. A
    // count of 40 moves the low word up, then shifts by 8.
    if (bits > 0) {
        value.hi = (value.hi << bits) | (value.lo >> (32 - bits));
        value.lo <<= bits;
    }
}

// The mirror of the left shift, with the same split at 32: {1, 0} shifted by 1 gives {0,
// 0x80000000}.
void shiftRightStruct64(dsStruct64_t& value, uint32_t bits)
{
    if (bits >= 64) {
        value = dsStruct64_t{0, 0};
        return;
    }
    if (bits >= 32) {
        value.lo = value.hi;
        value.hi = 0;
        bits -= 32;
    }
    if (bits > 0) {
        value.lo = (value.lo >> bits) | (value.hi << (32 - bits));
        value.hi >>= bits;
    }
}
