/*
 * Lays out a simulated stored block that carries no compression: generate takes a block from the
 * next allocator and writeHeader stamps its first 20 bytes.
 */
#include "common/pipeline/qel-fakerestorealgorithm.h"

#include <cstring>

namespace {
constexpr uint32_t kMagic = 123450000;
}  // namespace

QEL_FakeRestoreAlgorithm::QEL_FakeRestoreAlgorithm(const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
    : mpcNext(pcNext)
{}

QEL_FakeRestoreAlgorithm::~QEL_FakeRestoreAlgorithm() = default;

void QEL_FakeRestoreAlgorithm::writeHeader(char* pBuffer, uint32_t muxIndex, uint32_t payloadLength, uint32_t sequence)
{
    // Little-endian fields; the sequence is a 64-bit number, high half first.
    const uint32_t fields[5] = {kMagic, muxIndex, payloadLength, 0, sequence};
    // Each field goes out lowest byte first whatever the host's byte order; a payload length of
    // 300 (0x12C) puts 2C 01 00 00 at bytes 8 to 11.
    for (int f = 0; f < 5; ++f) {
        for (int b = 0; b < 4; ++b) {
            pBuffer[f * 4 + b] = static_cast<char>(fields[f] >> (8 * b));
        }
    }
}

QEL_OnlyPointer<QEL_DataBlock> QEL_FakeRestoreAlgorithm::generate(uint32_t muxIndex, uint32_t payloadLength,
                                                                  uint32_t sequence, float /*rate*/)
{
    // Room for the header is added here, so payloadLength must stay at least 20 below the 32-bit
    // limit.
    QEL_OnlyPointer<QEL_DataBlock> pBlock = mpcNext->createDataBlock(payloadLength + 20);
    writeHeader(pBlock->getBuffer(), muxIndex, payloadLength, sequence);
    return pBlock;
}
