/*
 * Reads and writes big-endian numbers one byte at a time, so neither host byte order nor alignment
 * matters, and swaps the bytes of zero-terminated wide texts. The wider number helpers are built
 * from the narrower ones, high half first. The text functions share one unit swap and differ in
 * their working storage, their cap and how they take a null buffer.
 */
#include "clientlib/nls/nlbyteorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clientlib/nls/nlmbconv.h"

namespace {
[[noreturn]] void bufferAssertion()
{
    std::fputs("Assertion failed: buf != NULL\n", stderr);
    std::abort();
}

char16_t swapped(char16_t unit)
{
    return static_cast<char16_t>(((unit & 0xFF) << 8) | (unit >> 8));
}

// Stops at the terminator or after limit units, whichever comes first. A non-zero unit stays
// non-zero when swapped (0x0041 becomes 0x4100), so swapping creates no early terminator, and a
// second pass restores the text.
void swapUnits(char16_t* text, size_t limit)
{
    for (size_t i = 0; i < limit && text[i] != 0; ++i)
        text[i] = swapped(text[i]);
}
}  // namespace

uint16_t nlGetU16BE(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

uint32_t nlGetU32BE(const uint8_t* bytes)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
    // fit after a shift by 24.
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

uint64_t nlGetU64BE(const uint8_t* bytes)
{
    return (static_cast<uint64_t>(nlGetU32BE(bytes)) << 32) | nlGetU32BE(bytes + 4);
}

void nlPutU16BE(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

void nlPutU32BE(uint8_t* bytes, uint32_t value)
{
    nlPutU16BE(bytes, static_cast<uint16_t>(value >> 16));
    nlPutU16BE(bytes + 2, static_cast<uint16_t>(value));
}

void nlPutU64BE(uint8_t* bytes, uint64_t value)
{
    nlPutU32BE(bytes, static_cast<uint32_t>(value >> 32));
    nlPutU32BE(bytes + 4, static_cast<uint32_t>(value));
}

void nlSwapWide(char16_t* text)
{
    if (text != nullptr)
        swapUnits(text, static_cast<size_t>(-1));
}

void nlSwapWideCopy(char16_t* text)
{
    if (text == nullptr)
        bufferAssertion();
    size_t length = nlU16Length(text);
    std::vector<char16_t> copy(text, text + length);
    for (size_t i = 0; i < length; ++i)
        text[i] = swapped(copy[i]);
}

void nlSwapWideBuf(char16_t* text, char16_t* work)
{
    if (text == nullptr || work == nullptr)
        bufferAssertion();
    size_t length = nlU16Length(text);
    for (size_t i = 0; i < length; ++i)
        work[i] = swapped(text[i]);
    // The work buffer also ends up as a complete swapped text, so it needs length + 1 units.
    work[length] = 0;
    std::memcpy(text, work, length * sizeof(char16_t));
}

void nlSwapWideLimited(char16_t* text)
{
    if (text == nullptr)
        bufferAssertion();
    swapUnits(text, 8192);
}
