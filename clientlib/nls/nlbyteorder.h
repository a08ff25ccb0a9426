#ifndef KORVANE_CLIENTLIB_NLS_NLBYTEORDER_H
#define KORVANE_CLIENTLIB_NLS_NLBYTEORDER_H

#include <cstddef>
#include <cstdint>

// Big-endian numbers in byte buffers (the repository files and the insert
// items of log events), and byte swapping of 16-bit wide texts. Stateless.

uint16_t nlGetU16BE(const uint8_t* bytes);
uint32_t nlGetU32BE(const uint8_t* bytes);
uint64_t nlGetU64BE(const uint8_t* bytes);
void nlPutU16BE(uint8_t* bytes, uint16_t value);
void nlPutU32BE(uint8_t* bytes, uint32_t value);
void nlPutU64BE(uint8_t* bytes, uint64_t value);

// Swap the two bytes of every unit of a zero-terminated wide text in place.
// nlSwapWideCopy goes through a temporary copy, nlSwapWideBuf through the
// caller's second buffer (of the text's length plus its terminator), and
// nlSwapWideLimited stops after 8,192 units. The last three end the process
// with the assertion text "buf != NULL" when given a null buffer.
void nlSwapWide(char16_t* text);
void nlSwapWideCopy(char16_t* text);
void nlSwapWideBuf(char16_t* text, char16_t* work);
void nlSwapWideLimited(char16_t* text);

#endif
