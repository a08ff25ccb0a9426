/*
 * Checks the zero-run codec without any task around it: exact stored bytes, block cutting,
 * decoding across block borders and the scan for zero units. encodeBuffers() feeds plain buffers
 * one at a time into a single BlockSink, which cuts the stream into blocks; decodeBlocks() passes
 * such blocks to one Decoder and refills buffers of a fixed size. The tests run for byte units and
 * for 32-bit units. In both, a zero unit is followed by the number of further zeros, and other
 * units stand for themselves.
 */
#include "common/pipeline/qel-compresstaskcodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Collects the encoded stream in blocks of a given size.
struct BlockSink {
    // The body runs after the default initializers of the pointers, so open() can set them here
    // without being overwritten.
    explicit BlockSink(size_t blockSize) : mBlockSize(blockSize) { open(); }
    void open()
    {
        // Blocks get their full size at once and the encoder writes through mpPos. sent() takes
        // all but the last as full, so next() may be called only when mpPos has reached mpEnd.
        mBlocks.emplace_back(mBlockSize);
        mpPos = mBlocks.back().data();
        mpEnd = mpPos + mBlockSize;
    }
    void next() { open(); }
    // The blocks as sent: full ones, then the last one cut to what it holds;
    // an empty last block is not sent.
    std::vector<Bytes> sent()
    {
        // Works on a copy, so asking for the blocks leaves the sink ready for more encoding.
        std::vector<Bytes> out = mBlocks;
        out.back().resize(static_cast<size_t>(mpPos - mBlocks.back().data()));
        if (out.back().empty()) {
            out.pop_back();
        }
        return out;
    }
    Bytes stream()
    {
        Bytes all;
        for (const Bytes& b : sent()) {
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }

    size_t mBlockSize;
    std::vector<Bytes> mBlocks;
    uint8_t* mpPos = nullptr;
    uint8_t* mpEnd = nullptr;
};

template <class Unit>
Bytes encodeBuffers(const std::vector<Bytes>& buffers, size_t blockSize, std::vector<Bytes>* pBlocks = nullptr)
{
    // One sink for all buffers makes a continuous stream without padding between them, yet each
    // encode() call sees a single buffer and so ends its runs there.
    BlockSink sink(blockSize);
    for (const Bytes& b : buffers) {
        QEL_CompressTaskCodec<Unit>::encode(b.data(), b.data() + b.size(), sink);
    }
    if (pBlocks != nullptr) {
        *pBlocks = sink.sent();
    }
    return sink.stream();
}

// Decodes the blocks into buffers of outSize bytes, as a restore does.
template <class Unit>
std::vector<Bytes> decodeBlocks(const std::vector<Bytes>& blocks, size_t outSize)
{
    // Lives across all blocks, because a zero unit and its count, or a run still being written
    // out, may continue in the next block.
    typename QEL_CompressTaskCodec<Unit>::Decoder decoder;
    std::vector<Bytes> out;
    Bytes buffer(outSize);
    size_t filled = 0;
    for (const Bytes& block : blocks) {
        decoder.setInput(block.data(), block.data() + block.size());
        while (true) {
            // Returns the bytes written. Fewer than the room offered means that the input is used
            // up, so the next block is fetched and filling goes on at the same offset. outSize
            // must be above 0, or the loop would not end.
            filled += decoder.expand(buffer.data() + filled, outSize - filled);
            if (filled < outSize) {
                break;
            }
            // After a full buffer the same block is asked again, as it may hold more input or
            // zeros still owed; if nothing is left, expand() gives 0 and the loop ends.
            out.push_back(buffer);
            filled = 0;
        }
    }
    // Returns a short last buffer as it is, so that a stream with missing or surplus bytes shows
    // up in the comparison.
    if (filled != 0) {
        buffer.resize(filled);
        out.push_back(buffer);
    }
    return out;
}

Bytes words(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first: 999, or 0x3E7, becomes E7 03 00 00.
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    return out;
}

Bytes zeros(size_t n)
{
    return Bytes(n, 0);
}

struct GoldenCase {
    std::string name;
    int unit;  // 1 or 4
    Bytes plain;
    Bytes stored;
};

void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name;
}

class GoldenVectors : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenVectors, EncodeToTheStoredBytesAndBack)
{
    const GoldenCase& c = GetParam();
    const Bytes stored =
        c.unit == 1 ? encodeBuffers<unsigned char>({c.plain}, 1024) : encodeBuffers<uint32_t>({c.plain}, 1024);
    EXPECT_EQ(stored, c.stored);
    // Decodes the expected bytes from the table, not the encoder's result, so that an error made
    // alike in both directions cannot cancel out.
    const std::vector<Bytes> back = c.unit == 1 ? decodeBlocks<unsigned char>({c.stored}, c.plain.size())
                                                : decodeBlocks<uint32_t>({c.stored}, c.plain.size());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], c.plain);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The count leaves out the first zero: three zeros are 00 02. A byte count ends at FF, which
// covers 256 zeros, so 300 zeros are 00 FF for 256 and 00 2B for the other 44. 257 zeros need a
// second pair, 00 00, for the last one. Word counts are whole words, so 1000 zero words fit one
// pair with 999.
INSTANTIATE_TEST_SUITE_P(
    Rlz, GoldenVectors,
    ::testing::Values(
        GoldenCase{"Rlz8ThreeZerosBetweenLiterals", 1, {0x41, 0, 0, 0, 0x42}, {0x41, 0x00, 0x02, 0x42}},
        GoldenCase{"Rlz8ThreeHundredZeros", 1, zeros(300), {0x00, 0xFF, 0x00, 0x2B}},
        GoldenCase{"Rlz8TwoHundredFiftySixZeros", 1, zeros(256), {0x00, 0xFF}},
        GoldenCase{"Rlz8TwoHundredFiftySevenZeros", 1, zeros(257), {0x00, 0xFF, 0x00, 0x00}},
        GoldenCase{"Rlz8OneZero", 1, zeros(1), {0x00, 0x00}},
        GoldenCase{"Rlz8EndsInZero", 1, {0x07, 0x00}, {0x07, 0x00, 0x00}},
        GoldenCase{"Rlz8NoZeros", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        GoldenCase{"Rlz32SevenZeroZeroNine", 4, words({7, 0, 0, 9}), words({7, 0, 1, 9})},
        // A word with zero bytes is a literal.
        GoldenCase{"Rlz32WordWithZeroBytes", 4, words({0x00000100, 0}), words({0x00000100, 0, 0})},
        GoldenCase{"Rlz32ThousandZeroWords", 4, zeros(4000), words({0, 999})},
        // A zero word past the eight-word stride of the scan.
        GoldenCase{"Rlz32ZeroAfterSeventeenWords", 4,
                   concat({words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}), words({0, 5})}),
                   concat({words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}), words({0, 0, 5})})}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

TEST(RlzStream, RunsNeverCrossBuffers)
{
    // The zeros that end one buffer and the zeros that start the next are
    // two runs.
    EXPECT_EQ(encodeBuffers<unsigned char>({{5, 0, 0}, {0, 0, 6}}, 64), (Bytes{5, 0, 1, 0, 1, 6}));
    // Each lone zero word becomes the pair 0, 0. Joined across the buffers they would be 5, 0, 1,
    // 6.
    EXPECT_EQ(encodeBuffers<uint32_t>({words({5, 0}), words({0, 6})}, 64), words({5, 0, 0, 0, 0, 6}));
}

TEST(RlzStream, FullBlocksAndNoEmptyLastBlock)
{
    std::vector<Bytes> blocks;
    // 12 literal bytes into blocks of 4: three full blocks, nothing after.
    encodeBuffers<unsigned char>({Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, 4, &blocks);
    ASSERT_EQ(blocks.size(), 3u);
    for (const Bytes& b : blocks) {
        EXPECT_EQ(b.size(), 4u);
    }
    // 300 zeros give a four-byte stream cut into blocks of 3: pairs split.
    encodeBuffers<unsigned char>({zeros(300)}, 3, &blocks);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (Bytes{0x00, 0xFF, 0x00}));
    EXPECT_EQ(blocks[1], (Bytes{0x2B}));
}

TEST(RlzStream, AlternatingUnitsGrowByHalfAtMost)
{
    Bytes plain;
    for (int i = 0; i < 64; ++i) {
        plain.push_back(i % 2 == 0 ? 0 : 0x33);
    }
    const Bytes stored = encodeBuffers<unsigned char>({plain}, 1000);
    // 32 single zeros take two bytes each and the 32 literals one each: 64 + 32 = 96.
    EXPECT_EQ(stored.size(), 96u);
    EXPECT_LE(stored.size(), QEL_CompressTaskCodec<unsigned char>::maxEncodedSize(plain.size()));
    // One unit alone may be a zero and become a pair, so the bound for an odd number of units has
    // to round up.
    EXPECT_EQ(QEL_CompressTaskCodec<unsigned char>::maxEncodedSize(1), 2u);
    EXPECT_EQ(QEL_CompressTaskCodec<uint32_t>::maxEncodedSize(4), 8u);
}

enum class Data { Random, AllZeros, Alternating, SparseZeros };

struct RoundTripCase {
    std::string name;
    int unit;
    Data data;
    size_t blockSize;  // compressed block size; plain buffers are blockSize + 20
    int buffers;
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

Bytes makeBuffer(Data data, int unit, size_t size, std::mt19937& rng)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) {
        switch (data) {
        case Data::Random:
            b[i] = static_cast<uint8_t>(rng());
            break;
        case Data::AllZeros:
            b[i] = 0;
            break;
        case Data::Alternating:
            b[i] = (i / unit) % 2 == 0 ? 0 : 0xA5;
            break;
        case Data::SparseZeros:
            // About one byte in five is zero and the others are forced to be non-zero. With 4-byte
            // units a whole zero word is rare, about one in 625, so those rows mostly test words
            // that contain zero bytes and must stay literals.
            b[i] = rng() % 5 == 0 ? 0 : static_cast<uint8_t>(rng() | 1);
            break;
        }
    }
    return b;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, SmallBlocksSplitLiteralsAndPairs)
{
    const RoundTripCase& c = GetParam();
    std::mt19937 rng(42);
    std::vector<Bytes> plain;
    for (int i = 0; i < c.buffers; ++i) {
        plain.push_back(makeBuffer(c.data, c.unit, c.blockSize + 20, rng));
    }
    std::vector<Bytes> blocks;
    if (c.unit == 1) {
        encodeBuffers<unsigned char>(plain, c.blockSize, &blocks);
    } else {
        encodeBuffers<uint32_t>(plain, c.blockSize, &blocks);
    }
    // Written as i + 1 < size() so that an empty list does not wrap around, as size() - 1 would.
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i].size(), c.blockSize);
    }
    const std::vector<Bytes> back = c.unit == 1 ? decodeBlocks<unsigned char>(blocks, c.blockSize + 20)
                                                : decodeBlocks<uint32_t>(blocks, c.blockSize + 20);
    EXPECT_EQ(back, plain);
}

// Small blocks force the splits. With block size 3 each buffer is 23 zeros, stored as 00 16; five
// of them make 10 bytes, cut into 3, 3, 3 and 1. In Rlz32AllZeros a block holds a single word, so
// every pair is split.
INSTANTIATE_TEST_SUITE_P(Rlz, RoundTrip,
                         ::testing::Values(RoundTripCase{"Rlz8Random", 1, Data::Random, 36, 9},
                                           RoundTripCase{"Rlz8AllZeros", 1, Data::AllZeros, 3, 5},
                                           RoundTripCase{"Rlz8AllZerosLong", 1, Data::AllZeros, 700, 3},
                                           RoundTripCase{"Rlz8Alternating", 1, Data::Alternating, 7, 6},
                                           RoundTripCase{"Rlz8Sparse", 1, Data::SparseZeros, 5, 20},
                                           RoundTripCase{"Rlz32Random", 4, Data::Random, 36, 9},
                                           RoundTripCase{"Rlz32AllZeros", 4, Data::AllZeros, 4, 5},
                                           RoundTripCase{"Rlz32Alternating", 4, Data::Alternating, 12, 6},
                                           RoundTripCase{"Rlz32Sparse", 4, Data::SparseZeros, 8, 20},
                                           RoundTripCase{"Rlz32Long", 4, Data::SparseZeros, 4096, 3}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(RlzDecoder, PairSplitBetweenBlocksDecodes)
{
    // The zero unit ends one block and its count starts the next.
    const std::vector<Bytes> out = decodeBlocks<uint32_t>({words({3, 0}), words({2, 4})}, 20);
    ASSERT_EQ(out.size(), 1u);
    // Count 2 adds two zeros to the one already seen, which gives five words and exactly fills the
    // 20 bytes.
    EXPECT_EQ(out[0], words({3, 0, 0, 0, 4}));
}

TEST(RlzDecoder, StopsWhereTheOutputIsFullAndGoesOn)
{
    typename QEL_CompressTaskCodec<unsigned char>::Decoder decoder;
    const Bytes stream{0x41, 0x00, 0x05, 0x42};  // A, six zeros, B
    decoder.setInput(stream.data(), stream.data() + stream.size());
    uint8_t out[3];
    EXPECT_EQ(decoder.expand(out, 3), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x41, 0, 0}));
    // Two of the six zeros are out, so the decoder still owes four and has to remember them
    // between calls.
    EXPECT_TRUE(decoder.midToken());
    EXPECT_EQ(decoder.expand(out, 3), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0, 0, 0}));
    // Only the sixth zero and the B are left, so the call returns less than the room offered;
    // out[2] still holds a byte of the previous call.
    EXPECT_EQ(decoder.expand(out, 3), 2u);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0, 0x42}));
    // Used-up input alone does not prove a complete stream, as zeros of the last run may still be
    // owed; midToken() tells the two apart.
    EXPECT_TRUE(decoder.inputUsedUp());
    EXPECT_FALSE(decoder.midToken());
}

TEST(RlzScan, FindsZeroUnitsAtEveryOffset)
{
    // Every position of a zero unit, around the strides of the scan.
    for (size_t n = 1; n <= 80; ++n) {
        for (size_t at = 0; at < n; ++at) {
            Bytes b(n, 0x11);
            b[at] = 0;
            EXPECT_EQ(QEL_CompressTaskCodec<unsigned char>::findZero(b.data(), b.data() + n) - b.data(),
                      static_cast<ptrdiff_t>(at));
            Bytes z(n, 0);
            z[at] = 0x11;
            EXPECT_EQ(QEL_CompressTaskCodec<unsigned char>::skipZeros(z.data(), z.data() + n) - z.data(),
                      static_cast<ptrdiff_t>(at));
            Bytes w(4 * n, 0x11);
            // Clears all four bytes of the word, since findZero() must pass over a word that is
            // only partly zero.
            std::fill(w.begin() + 4 * at, w.begin() + 4 * at + 4, 0);
            EXPECT_EQ(QEL_CompressTaskCodec<uint32_t>::findZero(w.data(), w.data() + w.size()) - w.data(),
                      static_cast<ptrdiff_t>(4 * at));
            Bytes v(4 * n, 0);
            v[4 * at + 3] = 0x11;  // the highest byte alone makes a word non-zero
            EXPECT_EQ(QEL_CompressTaskCodec<uint32_t>::skipZeros(v.data(), v.data() + v.size()) - v.data(),
                      static_cast<ptrdiff_t>(4 * at));
        }
    }
}

}  // namespace
