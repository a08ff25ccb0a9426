#pragma once

#include <cstddef>
#include <cstdint>

// 64-bit values in the split form of the storage-manager client API: two
// unsigned 32-bit words, high word first. Object sizes, estimates and ids
// travel through that API in this form, so the programs keep them split and
// compute on them with these plain functions instead of converting back and
// forth. The layout (hi, then lo, no padding) is the API's; the storage-manager
// wrapper relies on it to pass values through unchanged.
//
// Arithmetic is unsigned and wraps modulo 2^64 unless a function says
// otherwise. All functions are pure and may be called from any thread.
struct dsStruct64_t {
    uint32_t hi;
    uint32_t lo;
};

// High word 0, low word the value.
dsStruct64_t makeStruct64(uint32_t value);
// Values from 2^32 up are split into both words; anything below, negative
// values included, keeps only its low 32 bits with the high word 0.
dsStruct64_t toStruct64(int64_t value);
uint64_t struct64AsNative(dsStruct64_t value);
double struct64AsDouble(dsStruct64_t value);

// A carry out of the high word is lost.
dsStruct64_t addStruct64(dsStruct64_t a, dsStruct64_t b);
dsStruct64_t addStruct64Uint32(dsStruct64_t a, uint32_t b);
// A borrow out of the high word is lost.
dsStruct64_t subStruct64(dsStruct64_t a, dsStruct64_t b);
dsStruct64_t subStruct64Uint32(dsStruct64_t a, uint32_t b);
// The product modulo 2^64; overflow is set to 1 when the true product needs
// more than 64 bits, else to 0.
dsStruct64_t mulStruct64(dsStruct64_t a, dsStruct64_t b, int32_t& overflow);
// The quotient, with the remainder stored. A zero divisor gives 0 and leaves
// the remainder as it was.
dsStruct64_t divStruct64(dsStruct64_t a, dsStruct64_t b, dsStruct64_t& remainder);

bool isEqualStruct64(dsStruct64_t a, dsStruct64_t b);
bool isGreaterStruct64(dsStruct64_t a, dsStruct64_t b);

// Digits '0' up to the one before '0' + radix, read from the last character
// to the first; any other character (a sign, a letter even for radix 16)
// makes the result 0. An empty or null text gives 0; values beyond 64 bits
// wrap.
dsStruct64_t parseStruct64(const char* pText, uint32_t radix);

// Room for the decimal text of any value and its terminator.
inline constexpr size_t STRUCT64_TEXT_SIZE = 21;
// Radix 10 only: the decimal digits written, terminated, into the buffer
// (STRUCT64_TEXT_SIZE bytes), which is returned. Any other radix, or no
// buffer, writes nothing and returns null.
char* struct64AsText(dsStruct64_t value, char* pBuffer, int32_t radix);

// In place; bits shifted out are lost and zeros come in. Counts of 64 and
// more leave 0.
void shiftLeftStruct64(dsStruct64_t& value, uint32_t bits);
void shiftRightStruct64(dsStruct64_t& value, uint32_t bits);
