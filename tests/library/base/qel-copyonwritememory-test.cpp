/*
 * Tests a memory block that holders share until one of them writes, and the empty values of the
 * narrow and wide string classes. The first half follows the share count and the block's address
 * through copying, growing, refused requests and many threads. The second half counts allocated
 * blocks to show that empty strings need none until their first write, and that such a write does
 * not show in other empty values. The message catalogue is opened once before the tests, since the
 * exceptions provoked here take their messages from it.
 */
#include "library/base/qel-copyonwritememory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <latch>
#include <ostream>
#include <thread>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-outofmemoryexception.h"
#include "tests/library/base/block-counter-test-support.h"

namespace {

// Errors carry catalogue messages, so the catalogue is opened first, as every
// program does.
class OpenCatalogue : public ::testing::Environment {
public:
    // Runs once before the first test. gtest takes over the object registered below and deletes
    // it, so nothing here does.
    void SetUp() override { cattest::openCatalogue(); }
};
::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new OpenCatalogue);

using Memory = QEL_CopyOnWriteMemory;

TEST(CopyOnWriteMemory, CopiesShareTheBlockAndReleaseTheirShare)
{
    Memory first(8);
    // The count covers the holders beyond the first, so 0 means a single owner and not a free
    // block.
    EXPECT_EQ(Memory::shareCount(first.get()), 0);
    {
        Memory second(first);
        Memory third(16);
        // Assigning gives up the 16-byte block of third and joins the one of first. With second
        // and third as extra holders the count is 2.
        third = first;
        EXPECT_EQ(second.get(), first.get());
        EXPECT_EQ(third.get(), first.get());
        EXPECT_EQ(Memory::shareCount(first.get()), 2);
        // Self-assignment must leave the count alone. Giving up the old share without taking a new
        // one would lose a holder.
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
    // Bytes carried over from the start of the original; may not exceed its capacity.
    size_t keep;
    bool sameBlock;  // the original block is handed back
    // A new block gets exactly the requested size, while a block that is handed back keeps its
    // own.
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
    // The extra share stands for a second owner and is paired with the release of pData further
    // down.
    if (c.shared)
        Memory::share(pData);

    // The call takes over this caller's hold on pData. Afterwards only pResult is released for it,
    // and pData may be read only if the second owner still holds it.
    char* pResult = Memory::makeWritable(pData, c.requested, c.keep);

    // Compares addresses only, since a private block that had to grow is no longer there to be
    // read.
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

// Asked for 4 bytes, a private block of 8 is returned as it is, with capacity 8. A shared one has
// to be copied anyway, so its copy gets just 4. The last row grows a block of capacity 0 with
// nothing to keep.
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
    // Keeping 5 bytes of a 4-byte block would read past its end. The refusal must come before any
    // share is given up, so the count is still 1 afterwards.
    EXPECT_THROW(Memory::makeWritable(pBefore, 4, 5), QEL_IllegalAccessException);
    EXPECT_EQ(Memory::shareCount(pBefore), 1);
}

TEST(CopyOnWriteMemory, ReserveUnshareAndEnsureCapacity)
{
    Memory holder(4);
    std::memcpy(holder.get(), "wxyz", 4);
    Memory copy(holder);

    // Asking for write access moves copy to a block of its own, so the count of the block left to
    // holder drops from 1 to 0.
    char* pPrivate = copy.getWritable();
    EXPECT_NE(pPrivate, holder.get());
    EXPECT_EQ(std::memcmp(pPrivate, "wxyz", 4), 0);
    EXPECT_EQ(Memory::shareCount(holder.get()), 0);

    copy.ensureCapacity(2);  // never shrinks a private block
    EXPECT_EQ(copy.capacity(), 4u);
    // Growing from 4 to 10 replaces the block and has to bring the four old bytes along.
    copy.ensureCapacity(10);
    EXPECT_EQ(copy.capacity(), 10u);
    EXPECT_EQ(std::memcmp(copy.get(), "wxyz", 4), 0);

    // The block of holder is private again and larger than 2, so reserve returns the same address.
    // holder still owns it, which is why pReserved is not released.
    char* pReserved = Memory::reserve(holder.get(), 2);
    EXPECT_EQ(pReserved, holder.get());
    EXPECT_EQ(Memory::capacity(pReserved), 4u);
}

TEST(CopyOnWriteMemory, ImpossibleSizesAreOutOfMemory)
{
    EXPECT_THROW(Memory::allocate(SIZE_MAX), QEL_OutOfMemoryException);
    // Adding 9 bytes or more to SIZE_MAX - 8 would wrap round to a small number, so such a size
    // has to be refused and not turned into a tiny block.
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
    // Makes the threads wait until each has taken its share of the original, so that their rounds
    // overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // One element per thread, so the threads can count without a lock. The sums are read after the
    // joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Memory mine(original);
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                Memory copy(mine);
                // The block has other holders here, so this must give a copy. If it did not, the
                // letter written next would show up in mine, which is checked for 'o'.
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
    // With the threads joined, their shares are gone. A lost or doubled update of the count would
    // leave another number here.
    EXPECT_EQ(Memory::shareCount(original.get()), 0);
    EXPECT_EQ(original.get()[0], 'o');
}

// ---- empty values ---------------------------------------------------------------------------

// Texts made before the counting starts, for the rows that cut them.
struct Texts {
    QEL_CString narrow{"abc"};
    QEL_WString wide{u"abc"};
};

struct EmptyCase {
    const char* name;
    // Makes and reads empty values; fails through EXPECT where a value reads wrong.
    std::function<void(const Texts&)> use;
};

void PrintTo(const EmptyCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class EmptyValue : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyValue, AllocatesNoBlock)
{
    // Built and read before the counter exists, so that the blocks these texts need are not
    // counted.
    const Texts texts;
    texts.narrow.data();
    texts.wide.data();
    socktest::BlockCounter counter;
    GetParam().use(texts);
    EXPECT_EQ(counter.blocks(), 0);
}

// The capacity is what the value reports, not proof of a block: a default narrow string says 20
// while the counter still shows none.
void expectEmpty(const QEL_CString& s, size_t capacity)
{
    EXPECT_STREQ(s.data(), "");
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.capacity(), capacity);
}

void expectEmpty(const QEL_WString& s, size_t capacity)
{
    // Stops before the next line would read through a null pointer.
    ASSERT_NE(s.data(), nullptr);
    EXPECT_EQ(s.data()[0], u'\0');
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.capacity(), capacity);
}

// Default values report 20 or 40, those made from an empty text or a zero count report 0. The
// size_t{0} and the cast of nullptr choose the constructor, since a bare 0 could also be taken for
// a null pointer.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyValue,
    ::testing::Values(EmptyCase{"NarrowDefault", [](const Texts&) { expectEmpty(QEL_CString(), 20); }},
                      EmptyCase{"NarrowEmptyText", [](const Texts&) { expectEmpty(QEL_CString(""), 0); }},
                      EmptyCase{"NarrowNullText",
                                [](const Texts&) { expectEmpty(QEL_CString(static_cast<const char*>(nullptr)), 0); }},
                      EmptyCase{"NarrowNoBytes", [](const Texts&) { expectEmpty(QEL_CString("abc", 0), 0); }},
                      EmptyCase{"NarrowCapacityZero", [](const Texts&) { expectEmpty(QEL_CString(size_t{0}), 0); }},
                      EmptyCase{"WideDefault", [](const Texts&) { expectEmpty(QEL_WString(), 40); }},
                      EmptyCase{"WideEmptyText", [](const Texts&) { expectEmpty(QEL_WString(u""), 0); }},
                      EmptyCase{"WideFromEmptyNarrow",
                                [](const Texts&) { expectEmpty(QEL_WString(QEL_CString()), 0); }},
                      EmptyCase{"WideFromEmptyNarrowText", [](const Texts&) { expectEmpty(QEL_WString(""), 0); }},
                      EmptyCase{"WideCountZero", [](const Texts&) { expectEmpty(QEL_WString(size_t{0}), 0); }},
                      EmptyCase{"CopiedAndAssigned",
                                [](const Texts&) {
                                    const QEL_WString wide;
                                    QEL_WString copy(wide);
                                    copy = wide;
                                    // Assigning an empty text keeps the reported capacity at 40,
                                    // although a value constructed from u"" reports 0.
                                    copy = u"";
                                    expectEmpty(copy, 40);
                                    QEL_CString narrow;
                                    narrow = "";
                                    narrow = QEL_CString();
                                    expectEmpty(narrow, 20);
                                }},
                      EmptyCase{"CutToNothing",
                                [](const Texts& texts) {
                                    // Position 3 is the end of "abc", so the cut is empty and not
                                    // an error. The result reports the default capacity.
                                    expectEmpty(texts.narrow.subString(3), 20);
                                    expectEmpty(texts.wide.subString(1, 0), 40);
                                    expectEmpty(texts.wide.subString(3), 40);
                                }},
                      EmptyCase{"Read",
                                [](const Texts& texts) {
                                    const QEL_WString wide;
                                    const QEL_CString narrow;
                                    EXPECT_LT(wide.compareTo(texts.wide), 0);
                                    EXPECT_EQ(narrow.compareTo(""), 0);
                                    // The two empty values report the capacities 40 and 0, yet
                                    // must hash alike because they compare equal.
                                    EXPECT_EQ(wide.hash(), QEL_WString(u"").hash());
                                    EXPECT_EQ(narrow.index(""), 0);
                                    EXPECT_EQ(wide.indexOf(u'a'), -1);
                                    // narrow is const, so this picks the reading operator, which
                                    // needs no block. The writable one takes a block, as the next
                                    // test shows.
                                    EXPECT_EQ(narrow[0], '\0');
                                    EXPECT_TRUE(wide == QEL_WString(u""));
                                }}),
    [](const ::testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

TEST(EmptyValue, TheFirstWriteTakesABlockOfTheStartingCapacity)
{
    QEL_WString wide;
    QEL_CString narrow;
    QEL_WString wideCopy(wide);
    QEL_CString narrowCopy(narrow);
    QEL_CString indexed;
    {
        socktest::BlockCounter counter;
        wide.append(u'w');
        narrow.append('n');
        indexed[0] = 'i';  // the writable index operator may write the terminator's place
        // One block for each of the three first writes. The copies were made earlier and stay
        // without one.
        EXPECT_EQ(counter.blocks(), 3);
    }
    EXPECT_EQ(wide.capacity(), 40u);
    EXPECT_EQ(narrow.capacity(), 20u);
    EXPECT_EQ(wide.data()[0], u'w');
    EXPECT_STREQ(narrow.data(), "n");
    // Writing through the index changes the byte but not the length.
    EXPECT_EQ(indexed.length(), 0u);
    // Nothing was written where every other empty value reads.
    expectEmpty(wideCopy, 40);
    expectEmpty(narrowCopy, 20);
    expectEmpty(QEL_CString(), 20);
    expectEmpty(QEL_WString(), 40);
    expectEmpty(QEL_CString(""), 0);
}

TEST(EmptyValue, ManyThreadsShareEmptyValuesAndLeaveThemEmpty)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    // Shared by the threads without a lock, which works only as long as copying and reading leave
    // them unchanged.
    const QEL_WString sharedWide;
    const QEL_CString sharedNarrow;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                QEL_WString wide(sharedWide);
                QEL_CString narrow(sharedNarrow);
                QEL_CString text("");
                if (wide.data()[0] != u'\0' || narrow.data()[0] != '\0' || text.data()[0] != '\0')
                    ++failures[t];
                // The first write gives each copy a block of its own. The letter depends on the
                // thread, so text that leaked from another thread would be noticed.
                wide.append(static_cast<char16_t>(u'A' + t));
                narrow.append(static_cast<char>('A' + t));
                text = narrow;
                if (wide.length() != 1 || narrow.data()[0] != static_cast<char>('A' + t) || text != narrow)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    expectEmpty(sharedWide, 40);
    expectEmpty(sharedNarrow, 20);
}

}  // namespace
