/*
 * Checks an allocator that fills the payload of new blocks with data of a chosen compressibility
 * and leaves the 20 header bytes alone. The rate steers the mix of pattern data and zeros, so the
 * fill tests count zero bytes and compare them with limits instead of exact content. Allocators
 * are built either through a property table or directly over a given inner allocator. The inner
 * one here marks its blocks, which makes untouched bytes visible.
 */
#include "common/pipeline/qel-fakecompressiondatablockallocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;
using FakeCompression = QEL_FakeCompressionDataBlockAllocator;

class FakeCompressionTest : public pipetest::PipelineTest {
protected:
    static QEL_CountedPointer<QEL_DataBlockAllocator> allocator(double rate, int32_t algorithm)
    {
        QEL_DataBlockAllocator::PropertyTable table;
        // The table takes ownership of the property and builds the allocator from it, so this
        // helper also covers the path from property to instance.
        table.insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(new FakeCompression::Property(rate, algorithm)));
        return table.createDefaultInstance();
    }
};

// Hands out blocks filled with one byte value.
class FilledAllocator : public QEL_DataBlockAllocator {
public:
    // Overrides the block call and not the buffer call, and marks the whole block, header
    // included.
    QEL_OnlyPointer<QEL_DataBlock> createDataBlock(uint32_t size) override
    {
        QEL_OnlyPointer<QEL_DataBlock> pBlock = QEL_DataBlockAllocator::createDataBlock(size);
        std::memset(pBlock->getBuffer(), 0xab, size);
        return pBlock;
    }
};

TEST_F(FakeCompressionTest, HeaderOnlyBlockIsReturnedUntouched)
{
    FakeCompression allocator(FakeCompression::Property(0.5, 1),
                              QEL_CountedPointer<QEL_DataBlockAllocator>(new FilledAllocator()));
    // 20 bytes are just the header, so no payload remains to be filled and the block must come
    // back with its marks intact.
    QEL_OnlyPointer<QEL_DataBlock> pBlock = allocator.createDataBlock(20);
    EXPECT_EQ(pBlock->getCapacity(), 20u);
    EXPECT_EQ(std::string(pBlock->getBuffer(), 20), std::string(20, '\xab'));
    QEL_OnlyPointer<QEL_DataBlock> pLarger = allocator.createDataBlock(120);
    EXPECT_EQ(std::string(pLarger->getBuffer(), 20), std::string(20, '\xab')) << "the header is never written";
}

// The limits are inclusive, and equal limits demand an exact count, as in the case with rate 0.
struct FillCase {
    const char* name;
    double rate;
    uint32_t payload;
    size_t minZeros;  // at least this many zero bytes in the payload
    size_t maxZeros;
};

void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

class FakeCompressionFillTest : public FakeCompressionTest, public ::testing::WithParamInterface<FillCase> {};

// Below 1 the given share is pattern data without zero bytes in most units
// and the rest zeros; from 1 on zero and non-zero units alternate. Blocks
// larger than the patterns wrap round them.
TEST_P(FakeCompressionFillTest, PayloadFollowsTheRate)
{
    const FillCase& c = GetParam();
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = allocator(c.rate, 1);
    // The limits must hold for successive blocks of one allocator, not just for the first.
    for (int i = 0; i < 3; ++i) {
        QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(c.payload + 20);
        const char* p = pBlock->getBuffer() + 20;
        const size_t zeros = static_cast<size_t>(std::count(p, p + c.payload, '\0'));
        EXPECT_GE(zeros, c.minZeros) << i;
        EXPECT_LE(zeros, c.maxZeros) << i;
    }
}

// Rate 0.25 of 4000 bytes gives 1000 of pattern, hence at least 3000 zeros; the upper limit leaves
// room for zeros inside the pattern. Rate 1 alternates units, so at least half, 2000, are zero,
// and -1 gets the same limits. The large case admits any count: its point is filling 12 MiB past
// the end of the patterns.
INSTANTIATE_TEST_SUITE_P(Rates, FakeCompressionFillTest,
                         ::testing::Values(FillCase{"quarter", 0.25, 4000, 3000, 4000},
                                           FillCase{"all_zeros", 0.0, 4000, 4000, 4000},
                                           FillCase{"one_and_more", 1.0, 4000, 2000, 4000},
                                           FillCase{"negative_counts_as_one", -1.0, 4000, 2000, 4000},
                                           FillCase{"larger_than_the_pattern", 0.9, 12 << 20, 0, 12 << 20}),
                         [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(FakeCompressionTest, NegativeRateIsKeptAsOne)
{
    FakeCompression allocator(FakeCompression::Property(-1.0, 1),
                              QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_DataBlockAllocator()));
    allocator.createDataBlock(120);
    EXPECT_EQ(allocator.getRate(), 1.0);
}

TEST_F(FakeCompressionTest, TwoPropertiesNeverMerge)
{
    FakeCompression::Property a(0.5, 1);
    // Two properties with equal values are refused too, so it is not a matter of conflicting
    // settings.
    EXPECT_EQ(numberOf([&] { a.mergeData(FakeCompression::Property(0.5, 1)); }), 2029);
}

}  // namespace
