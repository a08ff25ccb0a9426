#ifndef KORVANE_CLIENTLIB_NLS_NLNUMBER_H
#define KORVANE_CLIENTLIB_NLS_NLNUMBER_H

#include <cstddef>
#include <cstdint>

// Number conversions, hexadecimal text and the small 64-bit helpers of the
// storage-client library. "long" is the home platform's 32 bits. Stateless.

double nlStrtod(const char* text, char** end);
int32_t nlStrtol(const char* text, char** end, int32_t base);
uint32_t nlStrtoul(const char* text, char** end, int32_t base);
int64_t nlStrtoi64(const char* text, char** end, int32_t base);
uint64_t nlStrtoui64(const char* text, char** end, int32_t base);
double nlWcstod(const char16_t* text, char16_t** end);
int32_t nlWcstol(const char16_t* text, char16_t** end, int32_t base);
uint32_t nlWcstoul(const char16_t* text, char16_t** end, int32_t base);
int64_t nlWcstoi64(const char16_t* text, char16_t** end, int32_t base);
uint64_t nlWcstoui64(const char16_t* text, char16_t** end, int32_t base);

// The digit values of a text in a base; 0 for a character below "0" or a
// digit not below the base.
uint64_t nlParseUnsigned(const char* text, uint32_t base);
// Base 10, or base 16 with "0x" in front; null for other bases.
char* nlUnsignedToText(uint64_t value, char* out, size_t outSize, uint32_t base);
// Two upper-case hexadecimal digits per byte.
char* nlHexBytes(const uint8_t* bytes, size_t count, char* out, size_t outSize);
char16_t* nlHexBytesW(const uint8_t* bytes, size_t count, char16_t* out, size_t outUnits);

uint64_t nlPercent(uint64_t part, uint64_t whole);
uint64_t nlDivide(uint64_t a, uint64_t b, uint64_t* remainder);
double nlRatio(uint64_t a, uint64_t b);
uint64_t nlAdd(uint64_t a, uint64_t b);
uint64_t nlSubtract(uint64_t a, uint64_t b);
uint64_t nlMultiply(uint64_t a, uint64_t b);
uint32_t nlHigh32(uint64_t value);
uint32_t nlLow32(uint64_t value);
uint64_t nlMake64(uint32_t high, uint32_t low);
double nlCeil(double value);
uint64_t nlCeilToUnsigned(double value);
uint64_t nlIdentity(uint64_t value);
int32_t nlIsNonEmpty(const char* text);

struct nlPairRecord {
    uint64_t first;
    uint64_t second;
    uint32_t value;
};
struct nlFiveRecord {
    uint32_t values[5];
};
void nlInitPair(nlPairRecord* record, uint32_t value);
void nlInitFive(nlFiveRecord* record, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
int32_t nlNoop();

#endif
