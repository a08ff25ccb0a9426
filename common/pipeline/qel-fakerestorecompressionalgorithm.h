#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/pipeline/qel-compresstaskcodec.h"
#include "common/pipeline/qel-fakerestorealgorithm.h"

// Makes the block of a compressed simulated restore: the encoded header of
// a plain block of L bytes, then a stream standing for L - c zero bytes and
// c bytes 0x01, c = L * rate; it decodes to one plain block of 20 + L bytes
// whose header carries L. Unit is unsigned char (RLZ_8) or uint32_t
// (RLZ_32, where L is rounded up to whole words).
//
// Threading: used by the one storage task whose allocator owns it.
template <class Unit>
class QEL_FakeRestoreCompressionAlgorithm : public QEL_FakeRestoreAlgorithm {
public:
    using Codec = QEL_CompressTaskCodec<Unit>;
    static constexpr uint32_t kUnit = sizeof(Unit);

    explicit QEL_FakeRestoreCompressionAlgorithm(const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
        : QEL_FakeRestoreAlgorithm(pcNext),
          mEncodedHeader(40),
          mHeader(20)
    {}

    QEL_OnlyPointer<QEL_DataBlock> generate(uint32_t muxIndex, uint32_t payloadLength, uint32_t sequence,
                                            float rate) override
    {
        uint64_t plain = payloadLength;
        if (kUnit == 4) {
            plain = (plain + 3) / 4 * 4;
        }
        writeHeader(reinterpret_cast<char*>(mHeader.data()), muxIndex, static_cast<uint32_t>(plain), sequence);
        if (plain == 0) {
            QEL_OnlyPointer<QEL_DataBlock> pBlock = mpcNext->createDataBlock(20);
            std::memcpy(pBlock->getBuffer(), mHeader.data(), 20);
            return pBlock;
        }
        Room header{mEncodedHeader.data(), mEncodedHeader.data() + mEncodedHeader.size()};
        Codec::encode(mHeader.data(), mHeader.data() + 20, header);
        const size_t encodedHeader = static_cast<size_t>(header.mpPos - mEncodedHeader.data());

        if (mStream.size() < 2 * plain) {
            mStream.resize(2 * plain);
        }
        const size_t stream = writeStream(plain, rate);
        const uint64_t total = 20 + encodedHeader + stream;
        QEL_OnlyPointer<QEL_DataBlock> pBlock = mpcNext->createDataBlock(static_cast<uint32_t>(total));
        char* p = pBlock->getBuffer();
        writeHeader(p, muxIndex, static_cast<uint32_t>(encodedHeader + stream), sequence);
        std::memcpy(p + 20, mEncodedHeader.data(), encodedHeader);
        std::memcpy(p + 20 + encodedHeader, mStream.data(), stream);
        return pBlock;
    }

private:
    // The encoder's output over a buffer that is large enough.
    struct Room {
        uint8_t* mpPos;
        uint8_t* mpEnd;
        void next() {}
    };

    void putUnit(size_t& at, uint64_t value)
    {
        for (uint32_t b = 0; b < kUnit; ++b) {
            mStream[at++] = static_cast<uint8_t>(value >> (8 * b));
        }
    }

    // The synthetic stream for plain bytes; returns its length.
    size_t writeStream(uint64_t plain, float rate)
    {
        const float x = rate < 0 ? 1.0f : rate;
        uint64_t c = static_cast<uint64_t>(static_cast<float>(plain) * x);
        if (c > plain) {
            c = plain;
        }
        if (kUnit == 4) {
            c = c < 4 ? 0 : c / 4 * 4;
        }
        size_t at = 0;
        uint64_t zeros = plain - c;
        if (kUnit == 1) {
            while (zeros > 255) {
                putUnit(at, 0);
                putUnit(at, 254);
                zeros -= 255;
            }
            if (zeros > 0) {
                putUnit(at, 0);
                putUnit(at, zeros - 1);
            }
        } else if (zeros >= 4) {
            uint64_t words = zeros / 4;
            while (words >= 4294967296ull) {
                putUnit(at, 0);
                putUnit(at, 4294967294ull);
                words -= 4294967295ull;
            }
            putUnit(at, 0);
            putUnit(at, words - 1);
        }
        std::memset(mStream.data() + at, 0x01, c);
        return at + c;
    }

    std::vector<uint8_t> mStream;  // grown on demand
    std::vector<uint8_t> mEncodedHeader;
    std::vector<uint8_t> mHeader;
};
