#include "library/base/qel-copyonwritememory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <latch>
#include <ostream>
#include <thread>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-outofmemoryexception.h"

namespace {

// Errors carry catalogue messages, so the catalogue is opened first, as every
// program does.
class OpenCatalogue : public ::testing::Environment {
public:
    void SetUp() override { cattest::openCatalogue(); }
};
::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new OpenCatalogue);

using Memory = QEL_CopyOnWriteMemory;

TEST(CopyOnWriteMemory, CopiesShareTheBlockAndReleaseTheirShare)
{
    Memory first(8);
    EXPECT_EQ(Memory::shareCount(first.get()), 0);
    {
        Memory second(first);
        Memory third(16);
        third = first;
        EXPECT_EQ(second.get(), first.get());
        EXPECT_EQ(third.get(), first.get());
        EXPECT_EQ(Memory::shareCount(first.get()), 2);
        third = third;
        EXPECT_EQ(Memory::shareCount(first.get()), 2);
    }
    EXPECT_EQ(Memory::shareCount(first.get()), 0);
    EXPECT_EQ(first.capacity(), 8u);
}

struct WritableCase {
    const char* name;
    size_t capacity;  // of the original block, filled with 'a', 'b', ...
    bool shared;      // a second holder keeps the original
    size_t requested;
    size_t keep;
    bool sameBlock;  // the original block is handed back
    size_t resultCapacity;
};

void PrintTo(const WritableCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class MakeWritable : public ::testing::TestWithParam<WritableCase> {};

TEST_P(MakeWritable, GivesAPrivateBlockWithTheKeptBytes)
{
    const WritableCase& c = GetParam();
    char* pData = Memory::allocate(c.capacity);
    for (size_t i = 0; i < c.capacity; ++i)
        pData[i] = static_cast<char>('a' + i);
    if (c.shared)
        Memory::share(pData);

    char* pResult = Memory::makeWritable(pData, c.requested, c.keep);

    EXPECT_EQ(pResult == pData, c.sameBlock);
    EXPECT_EQ(Memory::capacity(pResult), c.resultCapacity);
    EXPECT_EQ(Memory::shareCount(pResult), 0);
    for (size_t i = 0; i < c.keep; ++i)
        EXPECT_EQ(pResult[i], static_cast<char>('a' + i)) << "byte " << i;
    if (c.shared) {
        // The other owner still holds the original, alone and untouched.
        EXPECT_EQ(Memory::shareCount(pData), 0);
        for (size_t i = 0; i < c.capacity; ++i)
            EXPECT_EQ(pData[i], static_cast<char>('a' + i));
        Memory::release(pData);
    }
    Memory::release(pResult);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeWritable,
                         ::testing::Values(WritableCase{"PrivateLargeEnough", 8, false, 8, 8, true, 8},
                                           WritableCase{"PrivateNeverShrinks", 8, false, 4, 4, true, 8},
                                           WritableCase{"PrivateGrows", 8, false, 20, 8, false, 20},
                                           WritableCase{"PrivateGrowsKeepingPart", 8, false, 20, 3, false, 20},
                                           WritableCase{"SharedIsCopied", 8, true, 8, 8, false, 8},
                                           WritableCase{"SharedCopyMayBeSmaller", 8, true, 4, 4, false, 4},
                                           WritableCase{"SharedGrows", 8, true, 32, 8, false, 32},
                                           WritableCase{"EmptyBlockGrows", 0, false, 2, 0, false, 2}),
                         [](const ::testing::TestParamInfo<WritableCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CopyOnWriteMemory, KeepBeyondTheCapacityIsRefusedAndChangesNothing)
{
    Memory holder(4);
    Memory other(holder);
    char* pBefore = holder.get();
    EXPECT_THROW(Memory::makeWritable(pBefore, 4, 5), QEL_IllegalAccessException);
    EXPECT_EQ(Memory::shareCount(pBefore), 1);
}

TEST(CopyOnWriteMemory, ReserveUnshareAndEnsureCapacity)
{
    Memory holder(4);
    std::memcpy(holder.get(), "wxyz", 4);
    Memory copy(holder);

    char* pPrivate = copy.getWritable();
    EXPECT_NE(pPrivate, holder.get());
    EXPECT_EQ(std::memcmp(pPrivate, "wxyz", 4), 0);
    EXPECT_EQ(Memory::shareCount(holder.get()), 0);

    copy.ensureCapacity(2);  // never shrinks a private block
    EXPECT_EQ(copy.capacity(), 4u);
    copy.ensureCapacity(10);
    EXPECT_EQ(copy.capacity(), 10u);
    EXPECT_EQ(std::memcmp(copy.get(), "wxyz", 4), 0);

    char* pReserved = Memory::reserve(holder.get(), 2);
    EXPECT_EQ(pReserved, holder.get());
    EXPECT_EQ(Memory::capacity(pReserved), 4u);
}

TEST(CopyOnWriteMemory, ImpossibleSizesAreOutOfMemory)
{
    EXPECT_THROW(Memory::allocate(SIZE_MAX), QEL_OutOfMemoryException);
    EXPECT_THROW(Memory::allocate(SIZE_MAX - 8), QEL_OutOfMemoryException);
    Memory holder(4);
    Memory other(holder);
    EXPECT_THROW(holder.ensureCapacity(SIZE_MAX), QEL_OutOfMemoryException);
    // A failed copy leaves the sharing as it was.
    EXPECT_EQ(holder.get(), other.get());
    EXPECT_EQ(Memory::shareCount(holder.get()), 1);
}

TEST(CopyOnWriteMemory, OwnersInManyThreadsCopyWriteAndReleaseOneBlock)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    Memory original(64);
    std::memset(original.get(), 'o', 64);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Memory mine(original);
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                Memory copy(mine);
                char* p = copy.getWritable();
                p[0] = static_cast<char>('A' + t);
                if (mine.get()[0] != 'o')
                    ++failures[t];
                Memory again(copy);
                if (again.get()[0] != static_cast<char>('A' + t))
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(Memory::shareCount(original.get()), 0);
    EXPECT_EQ(original.get()[0], 'o');
}

}  // namespace
