// Node pools: block rounding, the order in which slots come back, values
// destroyed with their slots, and failures that leave the pool unchanged.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/base/qel-allocator.h"
#include "library/base/qel-element.h"
#include "library/base/qel-elementarray.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-outofmemoryexception.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

template <int N>
struct alignas(8) Bytes {
    char data[N];
};

// Slots of 40, 152 and 224 bytes: two links, the value and the flag byte.
using Slot40 = QEL_Element<Bytes<16>>;
using Slot152 = QEL_Element<Bytes<128>>;
using Slot224 = QEL_Element<Bytes<200>>;
// On a 64-bit platform the links take 16 bytes and the flag 1, rounded up to a multiple of 8: 16 +
// 16 + 1 = 33 gives 40, 145 gives 152 and 217 gives 224. The slot counts expected below depend on
// these sizes.
static_assert(sizeof(Slot40) == 40 && sizeof(Slot152) == 152 && sizeof(Slot224) == 224);

// Counts how many values are alive.
struct Counted {
    explicit Counted(int* pAlive) : mpAlive(pAlive) { ++*mpAlive; }
    // Copies count too, because each copy's destructor takes one off again.
    Counted(const Counted& other) : mpAlive(other.mpAlive) { ++*mpAlive; }
    ~Counted() { --*mpAlive; }
    int* mpAlive;
};
using CountedSlot = QEL_Element<Counted>;

class AllocatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

// How many slots one reserve on an empty pool puts into the new block.
template <class E>
int32_t slotsOfFirstBlock(uint32_t blockSize, int32_t request)
{
    // The pool is new for each call, so its free count is exactly what this one reserve added.
    QEL_Allocator<E> pool;
    pool.setBlockSize(blockSize);
    pool.reserve(request);
    return pool.getFreeCount();
}

TEST_F(AllocatorTest, BlocksAreRoundedUpToTheBlockSize)
{
    struct Case {
        const char* name;
        // A plain function pointer lets one table mix slot types, as each row names its own
        // instantiation.
        int32_t (*slots)(uint32_t, int32_t);
        uint32_t blockSize;
        int32_t request;
        int32_t expected;
    };
    // The bytes asked for are rounded up to whole block sizes and then filled with as many slots
    // as fit. For 47 slots of 152 bytes, 7144 bytes become 8192, which hold 53 slots; two separate
    // blocks of 4096 would hold only 26 each, 52 together. An ask of zero or less adds nothing.
    const Case cases[] = {
        {"list block, 1", slotsOfFirstBlock<Slot40>, 2 * 40, 1, 2},
        {"list block, 2", slotsOfFirstBlock<Slot40>, 2 * 40, 2, 4},
        {"list block, 3", slotsOfFirstBlock<Slot40>, 2 * 40, 3, 4},
        {"40 bytes, 1", slotsOfFirstBlock<Slot40>, 4096, 1, 102},
        {"40 bytes, 103", slotsOfFirstBlock<Slot40>, 4096, 103, 204},
        {"152 bytes, 47", slotsOfFirstBlock<Slot152>, 4096, 47, 53},
        {"224 bytes, 1", slotsOfFirstBlock<Slot224>, 4096, 1, 18},
        {"block no larger than a slot", slotsOfFirstBlock<Slot224>, 224, 3, 3},
        {"block smaller than a slot", slotsOfFirstBlock<Slot224>, 100, 5, 5},
        {"nothing asked", slotsOfFirstBlock<Slot40>, 4096, 0, 0},
        {"negative ask", slotsOfFirstBlock<Slot40>, 4096, -4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.slots(c.blockSize, c.request), c.expected) << c.name;
    }
}

TEST_F(AllocatorTest, NewPoolHandsOutNothing)
{
    QEL_Allocator<Slot40> pool;
    EXPECT_EQ(pool.getBlockSize(), 4096u);
    // Allocating does not grow the pool, so callers have to reserve first and otherwise get null.
    EXPECT_EQ(pool.allocateNode(), nullptr);
    EXPECT_EQ(pool.getFreeCount(), 0);
}

TEST_F(AllocatorTest, ReserveGrowsOnlyByTheShortfall)
{
    QEL_Allocator<Slot40> pool;
    pool.setBlockSize(2 * sizeof(Slot40));
    pool.reserve(1);
    EXPECT_EQ(pool.getFreeCount(), 2);
    // The argument is the number of slots that must be free afterwards, not a number to add.
    pool.reserve(2);
    EXPECT_EQ(pool.getFreeCount(), 2) << "enough free already";
    pool.reserve(3);
    EXPECT_EQ(pool.getFreeCount(), 4) << "a shortfall of 1 rounds to one list block";
}

TEST_F(AllocatorTest, ReleasedSlotsComeBackFirstLastReleasedFirst)
{
    QEL_Allocator<Slot40> pool;
    pool.reserve(4);
    Slot40* pA = pool.allocateNode();
    Slot40* pB = pool.allocateNode();
    // Slots of a block are handed out in address order, so pB is pA + 1 and this is the next one
    // untouched.
    Slot40* pNeverUsed = pA + 2;
    pool.release(pA);
    pool.release(pB);
    // Released slots form a stack that is emptied before the block's untouched slots are used.
    EXPECT_EQ(pool.allocateNode(), pB);
    EXPECT_EQ(pool.allocateNode(), pA);
    EXPECT_EQ(pool.allocateNode(), pNeverUsed);
}

TEST_F(AllocatorTest, CurrentBlockMovesOnAndANewBlockBecomesCurrentOnlyWhenNoneIs)
{
    QEL_Allocator<Slot40> pool;
    pool.setBlockSize(2 * sizeof(Slot40));
    pool.reserve(1);
    Slot40* pFirst = pool.allocateNode();
    // One slot is free and two are wanted, so the shortfall of 1 brings another block of two and
    // leaves three free.
    pool.reserve(2);  // a second block while the first still has a slot
    EXPECT_EQ(pool.allocateNode(), pFirst + 1) << "the first block stays current";
    Slot40* pSecond = pool.allocateNode();
    EXPECT_NE(pSecond, pFirst + 2);
    EXPECT_EQ(pool.allocateNode(), pSecond + 1);
    EXPECT_EQ(pool.getFreeCount(), 0);
    EXPECT_EQ(pool.allocateNode(), nullptr) << "every block used up: none is current";

    // With no current block left, the new one must take over at once, or the next allocation would
    // return null.
    pool.reserve(1);
    Slot40* pThird = pool.allocateNode();
    ASSERT_NE(pThird, nullptr);
    EXPECT_EQ(pool.allocateNode(), pThird + 1);
}

TEST_F(AllocatorTest, SlotsComeBackAsTheyWereLeft)
{
    int alive = 0;
    QEL_Allocator<CountedSlot> pool;
    pool.reserve(2);
    CountedSlot* pSlot = pool.allocateNode();
    EXPECT_FALSE(pSlot->isConstructed());
    pSlot->constructValue(&alive);
    EXPECT_EQ(alive, 1);
    pool.release(pSlot);
    EXPECT_EQ(alive, 0) << "the value goes exactly once";
    // Release clears the flag as it destroys the value. A flag left set would make the slot look
    // occupied when it is handed out again. The slot can still be read here because the pool keeps
    // its memory.
    EXPECT_EQ(pSlot->mConstructed, 0);
    EXPECT_EQ(pool.allocateNode(), pSlot);
    EXPECT_FALSE(pSlot->isConstructed());
}

TEST_F(AllocatorTest, DestroyingThePoolDestroysEveryLiveValue)
{
    int alive = 0;
    {
        QEL_Allocator<CountedSlot> pool;
        // Two slots per block spread the five values over three blocks, so the pool has to clean
        // up more than its current block.
        pool.setBlockSize(2 * sizeof(CountedSlot));
        for (int i = 0; i < 5; ++i) {
            pool.reserve(1);
            pool.allocateNode()->constructValue(&alive);
        }
        // This takes the sixth slot and gives it back. The pool's destructor must pass over it:
        // destroying its value a second time would leave alive at -1 instead of 0.
        pool.reserve(1);
        CountedSlot* pReleased = pool.allocateNode();
        pReleased->constructValue(&alive);
        pool.release(pReleased);
        EXPECT_EQ(alive, 5);
    }
    EXPECT_EQ(alive, 0);
}

TEST_F(AllocatorTest, BlockRequestsThatCannotBeMet)
{
    struct Case {
        const char* name;
        uint64_t count;
        int32_t number;
    };
    // The second count is the smallest whose size in bytes no longer fits 64 bits. Unchecked, the
    // product would wrap to 24 bytes, less than a single slot.
    const Case cases[] = {
        {"no slots", 0, 9201},
        {"byte size overflows", std::numeric_limits<uint64_t>::max() / sizeof(Slot40) + 1, 9213},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            QEL_ElementArray<Slot40> block(c.count);
            ADD_FAILURE() << "no exception";
        } catch (const QEL_Exception& e) {
            EXPECT_EQ(e.getMsgString().getNumber(), c.number);
            EXPECT_NE(cattest::text(e.getMsgString()).find("qel-elementarray"), std::string::npos);
        }
    }
}

// A slot type whose construction fails after a number of slots, to see a
// failing block leave the pool as it was.
struct FragileSlot {
    static int sBudget;
    FragileSlot()
    {
        // The budget is the number of constructions that still succeed: with 1, the first slot is
        // built and the second throws.
        if (sBudget-- <= 0) {
            throw std::runtime_error("no more slots");
        }
    }
    void destroyValue() {}
    FragileSlot* mpNext = nullptr;
    uint8_t mConstructed = 0;
};
int FragileSlot::sBudget = 0;

TEST_F(AllocatorTest, FailedReserveLeavesThePoolUnchanged)
{
    QEL_Allocator<FragileSlot> pool;
    pool.setBlockSize(2 * sizeof(FragileSlot));
    FragileSlot::sBudget = 2;
    pool.reserve(1);
    FragileSlot* pFirst = pool.allocateNode();
    // One slot is free, so reserve(4) lacks three and rounds up to a block of four. Its second
    // slot throws, and the half-built block must leave neither the free count nor the current
    // block changed.
    FragileSlot::sBudget = 1;
    EXPECT_THROW(pool.reserve(4), std::runtime_error) << "the block's own failure passes through";
    EXPECT_EQ(pool.getFreeCount(), 1);
    EXPECT_EQ(pool.allocateNode(), pFirst + 1);
    EXPECT_EQ(pool.allocateNode(), nullptr);

    try {
        // Rounded up to blocks of two, this ask comes to 2147483648 slots, one more than int32_t
        // can hold. The budget is used up by now, so building even one slot would raise a
        // runtime_error that the handler below does not catch; the refusal has to come first.
        pool.reserve(std::numeric_limits<int32_t>::max());
        ADD_FAILURE() << "no exception";
    } catch (const QEL_OutOfMemoryException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9213);
        EXPECT_NE(cattest::text(e.getMsgString()).find("qel-allocator"), std::string::npos);
    }
    EXPECT_EQ(pool.getFreeCount(), 0);
}

}  // namespace
