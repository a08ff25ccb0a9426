/*
 * Tests an allocator that plays the part of stored data: its new blocks already carry a header and
 * payload, as if read from a backup. Each element describes one stream by size, mux index and,
 * optionally, rate, and the blocks deal out those streams until they are used up. After that,
 * blocks consist of a bare header with length 0. With algorithm 0 the payload is plain; 1 and 4
 * deliver compressed streams, which the tests expand with the compression task's decoder and check
 * down to the inner header.
 */
#include "common/pipeline/qel-fakerestoredatablockallocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/pipeline/qel-compresstaskcodec.h"
#include "common/pipeline/qel-fakerestorecompressionalgorithm.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;
using FakeRestore = QEL_FakeRestoreDataBlockAllocator;

// Five 32-bit words without padding, 20 bytes in the order of the block header, high sequence part
// before the low. Changing a member would shift what headerOf copies.
struct Header {
    uint32_t magic, mux, length, sequenceHigh, sequenceLow;
};

Header headerOf(const QEL_DataBlock& block)
{
    Header h{};
    // Copied instead of cast, so the buffer needs no particular alignment and the header outlives
    // a temporary block.
    std::memcpy(&h, block.getBuffer(), sizeof h);
    return h;
}

class FakeRestoreTest : public pipetest::PipelineTest {
protected:
    void SetUp() override
    {
        pipetest::PipelineTest::SetUp();
        // Fixes the random order of the streams, which makes runs repeatable. The setting is
        // static, so TearDown has to lift it for later tests.
        FakeRestore::fixSeed(true, 27);
    }
    void TearDown() override { FakeRestore::fixSeed(false); }

    static QEL_CountedPointer<QEL_DataBlockAllocator> allocator(std::vector<FakeRestore::MuxElement> elements,
                                                                int32_t algorithm)
    {
        QEL_DataBlockAllocator::PropertyTable table;
        table.insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(
            new FakeRestore::Property(std::move(elements), algorithm)));
        return table.createDefaultInstance();
    }
};

// Two streams of 3 and 1 full blocks: four data blocks in some order, each
// stream counting its own sequence from 0, then only header-only blocks.
TEST_F(FakeRestoreTest, StreamsInterleaveWithTheirOwnSequences)
{
    const uint32_t payload = 1000;
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator =
        allocator({FakeRestore::MuxElement(3 * payload, 0, 0), FakeRestore::MuxElement(payload, 0, 1)}, 0);
    // Grouped by mux index, so the test accepts any interleaving and still checks the order within
    // a stream.
    std::map<uint32_t, std::vector<uint32_t>> sequences;
    for (int i = 0; i < 4; ++i) {
        QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(payload + 20);
        const Header h = headerOf(*pBlock);
        EXPECT_EQ(h.magic, 123450000u);
        EXPECT_EQ(h.length, payload);
        EXPECT_EQ(pBlock->getCapacity(), payload + 20);
        sequences[h.mux].push_back(h.sequenceLow);
    }
    EXPECT_EQ(sequences[0], (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(sequences[1], (std::vector<uint32_t>{0}));
    for (int i = 0; i < 3; ++i) {
        QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(payload + 20);
        EXPECT_EQ(headerOf(*pBlock).length, 0u);
        // The request was for 1020 bytes, but an exhausted allocator hands back a block of header
        // size.
        EXPECT_EQ(pBlock->getCapacity(), 20u);
    }
}

TEST_F(FakeRestoreTest, ShortRestIsTheLastBlockOfItsStream)
{
    // 1500 bytes in payloads of 1000 make blocks of 1000 and 500 with sequences 0 and 1; the third
    // block is empty.
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = allocator({FakeRestore::MuxElement(1500, 0, 7)}, 0);
    EXPECT_EQ(headerOf(*pcAllocator->createDataBlock(1020)).length, 1000u);
    const Header last = headerOf(*pcAllocator->createDataBlock(1020));
    EXPECT_EQ(last.length, 500u);
    EXPECT_EQ(last.mux, 7u);
    EXPECT_EQ(last.sequenceLow, 1u);
    EXPECT_EQ(headerOf(*pcAllocator->createDataBlock(1020)).length, 0u);
}

// Expands a stored compressed block as the compression task does.
template <class Unit>
std::string decode(const QEL_DataBlock& block)
{
    const Header h = headerOf(block);
    typename QEL_CompressTaskCodec<Unit>::Decoder decoder;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block.getBuffer()) + 20;
    // The length in the stored header counts compressed bytes. The length of the plain data stands
    // in the inner header that the expansion brings out.
    decoder.setInput(p, p + h.length);
    // 65536 bytes are ample for the 120 and 32 that the tests expand; the string is then cut to
    // what the decoder wrote.
    std::string plain(1 << 16, '\0');
    const size_t n = decoder.expand(reinterpret_cast<uint8_t*>(plain.data()), plain.size());
    plain.resize(n);
    return plain;
}

TEST_F(FakeRestoreTest, Rlz8StreamStandsForZerosThenOnes)
{
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = allocator({FakeRestore::MuxElement(100, 0, 0, 0.25f)}, 1);
    QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(1020);
    const Header h = headerOf(*pBlock);
    const std::string stream(pBlock->getBuffer() + 20, h.length);
    // Of 100 bytes a quarter, 25, are ones and 75 are zeros. The zeros shrink to two bytes, the
    // second being 0x4a, 74, one less than the run. The explicit length 2 keeps the leading null
    // byte in the string.
    const std::string expectedTail = std::string("\x00\x4a", 2) + std::string(25, '\x01');
    ASSERT_GE(stream.size(), expectedTail.size());
    EXPECT_EQ(stream.substr(stream.size() - expectedTail.size()), expectedTail);
    const std::string plain = decode<unsigned char>(*pBlock);
    // The inner 20-byte header plus the 100 payload bytes: the header is compressed along with the
    // data.
    ASSERT_EQ(plain.size(), 120u);
    uint32_t length = 0;
    std::memcpy(&length, plain.data() + 8, 4);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(plain.substr(20), std::string(75, '\0') + std::string(25, '\x01'));
}

TEST_F(FakeRestoreTest, Rlz32RoundsThePayloadUpToWords)
{
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = allocator({FakeRestore::MuxElement(10, 0, 0, 0.5f)}, 4);
    QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(1020);
    const std::string plain = decode<uint32_t>(*pBlock);
    // 10 bytes are rounded up to 12, three whole words, and 20 + 12 is 32. Half of 12 is 6, cut to
    // 4 bytes of ones, which leaves 8 zeros.
    ASSERT_EQ(plain.size(), 32u);
    uint32_t length = 0;
    std::memcpy(&length, plain.data() + 8, 4);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(plain.substr(20), std::string(8, '\0') + std::string(4, '\x01')) << "c = 6 cut to a whole word";
}

TEST_F(FakeRestoreTest, UnknownAlgorithmHasNoGenerator)
{
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = allocator({FakeRestore::MuxElement(10, 0, 0)}, 3);
    // The allocator itself is built without complaint; the unknown algorithm is reported when the
    // first block is asked for.
    EXPECT_EQ(numberOf([&] { pcAllocator->createDataBlock(100); }), 9203);
}

TEST_F(FakeRestoreTest, TwoPropertiesNeverMerge)
{
    FakeRestore::Property a({}, 0);
    EXPECT_EQ(numberOf([&] { a.mergeData(FakeRestore::Property({}, 0)); }), 2029);
}

TEST_F(FakeRestoreTest, FileInformationRateIsReadFromTheKeptMessage)
{
    QEL_FileInformationMessage message;
    FakeRestore::setFileInformation(message);
    // The message lists no files, and an unlisted name yields size 0 instead of an error.
    EXPECT_EQ(FakeRestore::getFileInformation(QEL_WString("/none")).fileSize, 0);
}

}  // namespace
