/*
 * Checks the buffer, data range, ownership and live count of QEL_DataBlock, and the reuse of
 * buffers by the allocator that makes the blocks. A block starts with its data range over the
 * whole buffer; the range ends can then be moved within the buffer, and a move outside throws.
 * Blocks made by an allocator keep it alive and hand their buffer back when they die, while a
 * block over a caller's buffer does neither. The live and peak counts are shared by all blocks, so
 * tests compare them with a value read beforehand.
 */
#include "common/pipeline/qel-datablock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/pipeline/qel-datablockallocator.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;

class DataBlockTest : public pipetest::PipelineTest {
protected:
    // A counted pointer is needed because the blocks hold references to the allocator too.
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator{new QEL_DataBlockAllocator()};
};

// Moves of the data range from a known position; the bounds are the buffer
// and buffer + capacity, inclusive, each end checked on its own.
struct RangeCase {
    const char* name;
    bool moveStart;  // advanceDataStart, else advanceDataEnd
    int32_t from;    // offset the moved end starts at
    int32_t by;
    int32_t expected;  // message number, 0 when accepted
};

void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DataBlockRange : public DataBlockTest, public ::testing::WithParamInterface<RangeCase> {};

// The offsets in the range cases are written for this capacity; changing it moves the upper bound
// they probe.
constexpr uint32_t kCapacity = 64;

TEST_P(DataBlockRange, MovesWithinTheBufferOnly)
{
    const RangeCase& c = GetParam();
    QEL_OnlyPointer<QEL_DataBlock> pBlock = mpcAllocator->createDataBlock(kCapacity);
    char* const buffer = pBlock->getBuffer();
    // The end that is not under test stays fixed, the start at 10 or the data end at 50, so a case
    // can move one end past the other.
    pBlock->setDataStart(buffer + (c.moveStart ? c.from : 10));
    pBlock->setDataEnd(buffer + (c.moveStart ? 50 : c.from));
    // When the move throws, the expectation inside is not reached and numberOf returns the message
    // number; otherwise it returns 0.
    const int32_t number = numberOf([&] {
        if (c.moveStart) {
            EXPECT_EQ(pBlock->advanceDataStart(c.by), buffer + c.from + c.by);
        } else {
            EXPECT_EQ(pBlock->advanceDataEnd(c.by), buffer + c.from + c.by);
        }
    });
    EXPECT_EQ(number, c.expected);
    // A refused move must leave the position as it was: from 10 by 55 is refused and the start
    // stays at 10.
    const int32_t kept = c.expected == 0 ? c.from + c.by : c.from;
    EXPECT_EQ((c.moveStart ? pBlock->getDataStart() : pBlock->getDataEnd()) - buffer, kept);
}

// Start 10 + 54 = 64 equals the capacity and is accepted; 65 is refused. Start 55 beyond the data
// end 50, and end 5 before the start 10, are both accepted. The two ends report different numbers,
// 9207 for the start and 9206 for the data end.
INSTANTIATE_TEST_SUITE_P(
    Bounds, DataBlockRange,
    ::testing::Values(RangeCase{"StartToBufferEnd", true, 10, 54, 0},
                      RangeCase{"StartOneBeyondEnd", true, 10, 55, 9207},
                      RangeCase{"StartBackToBuffer", true, 10, -10, 0},
                      RangeCase{"StartOneBelowBuffer", true, 10, -11, 9207},
                      RangeCase{"StartPastEndOfData", true, 10, 45, 0}, RangeCase{"StartByZero", true, 20, 0, 0},
                      RangeCase{"EndToBufferEnd", false, 50, 14, 0}, RangeCase{"EndOneBeyondEnd", false, 50, 15, 9206},
                      RangeCase{"EndToBuffer", false, 50, -50, 0}, RangeCase{"EndOneBelowBuffer", false, 50, -51, 9206},
                      RangeCase{"EndBeforeStartOfData", false, 50, -45, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST_F(DataBlockTest, NewBlockCoversItsWholeBuffer)
{
    QEL_OnlyPointer<QEL_DataBlock> pBlock = mpcAllocator->createDataBlock(kCapacity);
    EXPECT_EQ(pBlock->getCapacity(), kCapacity);
    EXPECT_EQ(pBlock->getDataStart(), pBlock->getBuffer());
    EXPECT_EQ(pBlock->getDataEnd(), pBlock->getBuffer() + kCapacity);
    EXPECT_EQ(pBlock->getBufferEnd(), pBlock->getBuffer() + kCapacity);
}

TEST_F(DataBlockTest, RefusedDataEndNamesPositionAndBounds)
{
    QEL_OnlyPointer<QEL_DataBlock> pBlock = mpcAllocator->createDataBlock(kCapacity);
    try {
        // The data end of a new block is already at the buffer end, so a single byte is too far.
        pBlock->advanceDataEnd(1);
        FAIL() << "no exception";
    } catch (const QEL_Exception& e) {
        // Addresses differ between runs, so the test looks for the fixed parts of the text only.
        const std::string text = pipetest::narrow(e.getMessage());
        EXPECT_NE(text.find("ptr=0x"), std::string::npos) << text;
        EXPECT_NE(text.find("<ptr<"), std::string::npos) << text;
    }
}

TEST_F(DataBlockTest, CopyTakesEveryByteAndTheSameOffsets)
{
    QEL_OnlyPointer<QEL_DataBlock> pBlock = mpcAllocator->createDataBlock(kCapacity);
    for (uint32_t i = 0; i < kCapacity; ++i) {
        // Multiplying by 7 gives 64 different byte values, so a copy shifted by some bytes would
        // not compare equal.
        pBlock->getBuffer()[i] = static_cast<char>(i * 7 + 1);
    }
    pBlock->setDataStart(pBlock->getBuffer() + 5);
    pBlock->setDataEnd(pBlock->getBuffer() + 9);  // bytes beyond the data end are copied too

    // A second allocator makes the copy, to show that the copy belongs to the allocator that made
    // it and not to that of the source.
    QEL_CountedPointer<QEL_DataBlockAllocator> pcOther(new QEL_DataBlockAllocator());
    QEL_OnlyPointer<QEL_DataBlock> pCopy = pcOther->copyDataBlock(*pBlock);
    EXPECT_NE(pCopy->getBuffer(), pBlock->getBuffer());
    EXPECT_EQ(pCopy->getCapacity(), kCapacity);
    EXPECT_EQ(std::memcmp(pCopy->getBuffer(), pBlock->getBuffer(), kCapacity), 0);
    EXPECT_EQ(pCopy->getDataStart() - pCopy->getBuffer(), 5);
    EXPECT_EQ(pCopy->getDataEnd() - pCopy->getBuffer(), 9);
    EXPECT_EQ(pCopy->getAllocator().get(), pcOther.get());
}

TEST_F(DataBlockTest, CallersBufferIsNeitherFreedNorCounted)
{
    std::vector<char> memory(32, 'x');
    // Taken before the block exists; the count must stay the same while a block over foreign
    // memory is alive.
    const int64_t liveBefore = QEL_DataBlock::getLiveCount();
    {
        QEL_DataBlock block(memory.data(), static_cast<uint32_t>(memory.size()));
        EXPECT_EQ(QEL_DataBlock::getLiveCount(), liveBefore);
        EXPECT_EQ(block.getDataEnd(), memory.data() + memory.size());
        block.getBuffer()[0] = 'y';
    }
    // A free of the vector's memory would be reported by the sanitizer here.
    EXPECT_EQ(memory[0], 'y');
    // Growing beyond 32 bytes normally makes the vector release its first memory, which would be a
    // second free if the block had already freed it.
    memory.assign(64, 'z');
}

TEST_F(DataBlockTest, NullCallerBufferIsRefused)
{
    EXPECT_EQ(numberOf([] { QEL_DataBlock block(nullptr, 10); }), 9206);
}

TEST_F(DataBlockTest, AssignmentIsRefusedButSelfAssignmentIsNot)
{
    QEL_OnlyPointer<QEL_DataBlock> pA = mpcAllocator->createDataBlock(8);
    QEL_OnlyPointer<QEL_DataBlock> pB = mpcAllocator->createDataBlock(8);
    // Copying between two blocks throws 9201 even though their capacities match. Assigning a block
    // to itself passes without an exception.
    EXPECT_EQ(numberOf([&] { *pA = *pB; }), 9201);
    EXPECT_EQ(numberOf([&] { *pA = *pA; }), 0);
}

TEST_F(DataBlockTest, LiveCountFollowsBlocksAndKeepsItsPeak)
{
    const int64_t before = QEL_DataBlock::getLiveCount();
    // Sets the peak to the current live count, not to zero, which makes before + 3 the expected
    // peak below.
    QEL_DataBlock::resetPeak();
    {
        std::vector<QEL_OnlyPointer<QEL_DataBlock>> blocks;
        for (int i = 0; i < 3; ++i) {
            blocks.push_back(mpcAllocator->createDataBlock(16));
        }
        EXPECT_EQ(QEL_DataBlock::getLiveCount(), before + 3);
    }
    // Dropping the blocks lowers the live count but leaves the peak standing until the next reset.
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), before);
    EXPECT_EQ(QEL_DataBlock::getPeakLiveCount(), before + 3);
    QEL_DataBlock::resetPeak();
    EXPECT_EQ(QEL_DataBlock::getPeakLiveCount(), before);
}

TEST_F(DataBlockTest, AllocatorLivesAsLongAsItsBlocks)
{
    QEL_OnlyPointer<QEL_DataBlock> pBlock;
    {
        QEL_CountedPointer<QEL_DataBlockAllocator> pcLocal(new QEL_DataBlockAllocator());
        pBlock = pcLocal->createDataBlock(8);
        // One reference is the local pointer, the other is held by the block. When the scope ends,
        // the block's reference is the last one.
        EXPECT_EQ(pcLocal->getReferenceCount(), 2);
    }
    EXPECT_EQ(pBlock->getAllocator()->getReferenceCount(), 1);
    pBlock = nullptr;  // gives the buffer back to the allocator, then drops it
}

}  // namespace

namespace {

// Buffers given back are reused for later requests; whatever the order of
// sizes, every block must own at least its capacity (the sanitizer reports a
// reused buffer that is too small when the block is filled).
struct ReuseCase {
    const char* name;
    std::vector<uint32_t> sizes;  // blocks made and dropped in this order
    // A new block is made before the oldest is dropped, so one more than this is alive for a
    // moment. With 1, the second block is made while the first still lives, and the third request
    // is the first that can reuse a buffer.
    size_t heldAtOnce;            // blocks alive at the same time
};

void PrintTo(const ReuseCase& c, std::ostream* os)
{
    *os << c.name;
}

class BufferReuse : public pipetest::PipelineTest, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(BufferReuse, EveryBlockOwnsItsWholeCapacity)
{
    const ReuseCase& c = GetParam();
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator(new QEL_DataBlockAllocator());
    const int64_t live = QEL_DataBlock::getLiveCount();
    std::vector<QEL_OnlyPointer<QEL_DataBlock>> held;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(c.sizes[i]);
        // Stops the test on a wrong capacity, since the fill below relies on it.
        ASSERT_EQ(pBlock->getCapacity(), c.sizes[i]);
        // Fresh or reused, the stored header starts as zeros: a stream without
        // a multiplexer never writes the mux index, and the last user's bytes
        // must not reach the server in its place.
        const uint32_t header = std::min(c.sizes[i], QEL_DataBlockAllocator::kStoredHeaderSize);
        // A block smaller than the header is checked over its own size; with size 0 two empty
        // strings are compared.
        EXPECT_EQ(std::string(pBlock->getBuffer(), header), std::string(header, '\0')) << "block " << i;
        // The fill value starts at 1 and stays nonzero for these case lengths, so a reused header
        // that was not cleared shows up in the check above.
        std::memset(pBlock->getBuffer(), static_cast<int>(i + 1), c.sizes[i]);
        held.push_back(std::move(pBlock));
        if (held.size() > c.heldAtOnce) {
            // The oldest block goes first, so buffers return in the order in which they were
            // handed out.
            held.erase(held.begin());
        }
    }
    // The blocks still held must die before the live count can match its starting value.
    held.clear();
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), live);
}

// Taken from the allocator so that the cases move with its threshold; kKept - 1 is the size just
// below it.
constexpr uint32_t kKept = QEL_DataBlockAllocator::kKeptFromSize;

// In GrowingSizes a returned buffer is often too small for the next request and must not be handed
// out for it; ShrinkingSizes offers larger ones. OneSizeManyInFlight drops its first block after
// the 21st is made, so reuse can start with the 22nd.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BufferReuse,
    ::testing::Values(ReuseCase{"OneSizeOneAtATime", {kKept, kKept, kKept, kKept}, 1},
                      ReuseCase{"OneSizeManyInFlight", std::vector<uint32_t>(40, 256 * 1024), 20},
                      ReuseCase{"GrowingSizes", {kKept, 2 * kKept, 4 * kKept, 4 * kKept, 8 * kKept}, 1},
                      ReuseCase{"ShrinkingSizes", {8 * kKept, 2 * kKept, kKept, kKept - 1, 16}, 1},
                      ReuseCase{"AlternatingSizes", {kKept, 3 * kKept, kKept, 3 * kKept, kKept, 3 * kKept}, 2},
                      ReuseCase{"SmallAndEmpty", {0, 1, 20, 0, kKept - 1}, 2}),
    [](const ::testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

}  // namespace
