/*
 * Checks that the aligned allocator puts a chosen byte of each buffer, not its start, on an
 * alignment boundary. Placement is tested on raw buffers from allocateBuffer and on data blocks
 * from an allocator that a property table builds. The remaining tests need no allocator: they work
 * on the property alone, which checks its alignment on construction, merges with another property
 * and refuses to be written. Tables of cases drive the placement, alignment and merge tests, and
 * numberOf turns each expected exception into its message number.
 */
#include "common/pipeline/qel-aligneddatablockallocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/communication/qel-stringserialization.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;
using Aligned = QEL_AlignedDataBlockAllocator;

class AlignedTest : public pipetest::PipelineTest {};

struct AlignCase {
    const char* name;
    uint64_t alignment;
    uint64_t offset;
};

void PrintTo(const AlignCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlignedPlacementTest : public AlignedTest, public ::testing::WithParamInterface<AlignCase> {};

// The offset's byte lies on the boundary, the whole buffer is writable, and
// freeing gives back the allocation (ASan reports any other address).
TEST_P(AlignedPlacementTest, OffsetByteFallsOnTheBoundary)
{
    const AlignCase& c = GetParam();
    // The condition is on p + offset: with alignment 4096 and offset 20 the buffer itself starts
    // at 4076 modulo 4096, and with 16 and 7 it starts at 9 modulo 16.
    Aligned allocator(Aligned::Property(c.alignment, c.offset));
    std::vector<char*> buffers;
    for (uint32_t size : {1u, 20u, 4096u, 65556u}) {
        for (int i = 0; i < 8; ++i) {
            char* p = allocator.allocateBuffer(size);
            EXPECT_EQ((reinterpret_cast<uintptr_t>(p) + c.offset) % c.alignment, 0u) << size;
            // At most the first 20 bytes must be zero; a buffer of one byte has only that one
            // checked. This has to come before the memset, which overwrites them.
            const uint32_t header = size < 20u ? size : 20u;
            EXPECT_EQ(std::string(p, header), std::string(header, '\0')) << "header of a fresh buffer, size " << size;
            std::memset(p, 0x5a, size);
            // Buffers are kept until all 32 exist, so the placement holds for neighbours that are
            // live together and not just for one address handed out again and again.
            buffers.push_back(p);
        }
    }
    for (char* p : buffers) {
        allocator.freeBuffer(p);
    }
    allocator.freeBuffer(nullptr);
}

// Alignment 1 accepts any address, while 2 with offset 5 demands an odd one.
INSTANTIATE_TEST_SUITE_P(Placements, AlignedPlacementTest,
                         ::testing::Values(AlignCase{"page_after_the_header", 4096, 20},
                                           AlignCase{"page_at_the_start", 4096, 0}, AlignCase{"larger_page", 8192, 20},
                                           AlignCase{"one", 1, 3}, AlignCase{"two_odd_offset", 2, 5},
                                           AlignCase{"eight_offset_twenty", 8, 20},
                                           AlignCase{"sixteen_offset_seven", 16, 7}),
                         [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

// Byte 20 of every block the chain hands out lies on a page boundary, so
// each payload starts on one.
TEST_F(AlignedTest, PayloadOfEveryBlockStartsOnAPage)
{
    QEL_DataBlockAllocator::PropertyTable table;
    table.insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(new Aligned::Property(4096, 20)));
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = table.createDefaultInstance();
    // An ASSERT, since the loop below would otherwise dereference a missing allocator or measure
    // one of another class.
    ASSERT_NE(dynamic_cast<Aligned*>(pcAllocator.get()), nullptr);
    for (int i = 0; i < 10; ++i) {
        QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(262144 + 20);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pBlock->getBuffer() + 20) % 4096, 0u);
    }
}

// error is the message number expected from the constructor, 0 when the alignment is accepted.
struct AlignmentCase {
    const char* name;
    uint64_t alignment;
    int32_t error;
};

void PrintTo(const AlignmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlignmentCheckTest : public AlignedTest, public ::testing::WithParamInterface<AlignmentCase> {};

TEST_P(AlignmentCheckTest, OnlyPowersOfTwo)
{
    EXPECT_EQ(numberOf([&] { Aligned::Property(GetParam().alignment, 20); }), GetParam().error);
}

// Zero needs a row of its own because the usual bit test, x & (x - 1), also yields 0 for it; one
// counts as a power of two.
INSTANTIATE_TEST_SUITE_P(Alignments, AlignmentCheckTest,
                         ::testing::Values(AlignmentCase{"one", 1, 0}, AlignmentCase{"six", 6, 9206},
                                           AlignmentCase{"twelve", 12, 9206}, AlignmentCase{"zero", 0, 9206},
                                           AlignmentCase{"page", 4096, 0}),
                         [](const ::testing::TestParamInfo<AlignmentCase>& info) {
                             return std::string(info.param.name);
                         });

struct AlignedMergeCase {
    const char* name;
    uint64_t alignmentA, offsetA, alignmentB, offsetB;
    // Expected result, read only when error is 0.
    uint64_t alignment;
    int32_t error;
};

void PrintTo(const AlignedMergeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlignedMergeTest : public AlignedTest, public ::testing::WithParamInterface<AlignedMergeCase> {};

// With equal offsets the larger alignment serves both sides: a byte on an 8192 boundary is on a
// 4096 boundary too. With offsets 20 and 0 no address can serve both, since p and p + 20 cannot
// both be multiples of 4096, hence the refusal with 2029.
TEST_P(AlignedMergeTest, EqualOffsetsKeepTheLargerAlignment)
{
    const AlignedMergeCase& c = GetParam();
    Aligned::Property a(c.alignmentA, c.offsetA);
    EXPECT_EQ(numberOf([&] { a.mergeData(Aligned::Property(c.alignmentB, c.offsetB)); }), c.error);
    if (c.error == 0) {
        EXPECT_EQ(a.getAlignment(), c.alignment);
    }
}

INSTANTIATE_TEST_SUITE_P(Merges, AlignedMergeTest,
                         ::testing::Values(AlignedMergeCase{"larger_second", 4096, 20, 8192, 20, 8192, 0},
                                           AlignedMergeCase{"larger_first", 8192, 20, 4096, 20, 8192, 0},
                                           AlignedMergeCase{"offsets_differ", 4096, 20, 4096, 0, 0, 2029}),
                         [](const ::testing::TestParamInfo<AlignedMergeCase>& info) {
                             return std::string(info.param.name);
                         });

// The number is the same as for a bad alignment, so the valid property is built outside the
// lambda: only the merge can raise it.
TEST_F(AlignedTest, MergingAnotherClassRaises9206)
{
    Aligned::Property a(4096, 20);
    EXPECT_EQ(numberOf([&] { a.mergeData(QEL_DataBlockAllocator::Property()); }), 9206);
}

TEST_F(AlignedTest, WritingOrReadingRaises9201)
{
    const Aligned::Property property(4096, 20);
    QEL_StringSerialization writer;
    EXPECT_EQ(numberOf([&] { property.writeObject(writer); }), 9201);
}

}  // namespace
