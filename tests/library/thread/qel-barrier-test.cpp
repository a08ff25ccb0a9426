// Barriers: parties pass or wait; an armed party that goes away without
// passing releases every waiter with QEL_InterruptedException.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/thread/qel-barrier.h"

namespace {

// Spins (yielding) until the barrier counts the given parties still missing;
// a waiter has decremented the count before it blocks.
void awaitCount(QEL_Barrier& barrier, uint64_t count)
{
    while (barrier.getImpl()->getCount() != count)
        std::this_thread::yield();
}

// What the second party of a two-party barrier does while the first waits.
enum class Second { Pass, PassAndDetach, DropArmed, DropDisarmed, MarkBad, DropArmedAfterPassAndArm };

// One action of the second party and the end it must bring about for the party that is already
// waiting.
struct SecondCase {
    std::string name;
    Second action;
    bool interrupted;  // the waiting party ends with QEL_InterruptedException
};

void PrintTo(const SecondCase& c, std::ostream* os)
{
    *os << c.name;
}

class BarrierSecondParty : public ::testing::TestWithParam<SecondCase> {};

TEST_P(BarrierSecondParty, DecidesHowTheWaiterEnds)
{
    // Two passes are due, one from the waiter through this object and one from pSecond. Making the
    // second handle takes nothing off the count.
    QEL_Barrier barrier(2, false);
    std::unique_ptr<QEL_Barrier> pSecond = barrier.createGuardedParty();
    // A plain bool is enough: the waiter writes it before it ends, and it is read after the join.
    bool interrupted = false;
    std::thread waiter([&] {
        try {
            barrier.wait();
        } catch (const QEL_InterruptedException&) {
            interrupted = true;
        }
    });
    // Holds the action back until the waiter has taken the count from 2 to 1; otherwise the waiter
    // might arrive after the action and the test would cover a different order.
    awaitCount(barrier, 1);

    switch (GetParam().action) {
    case Second::Pass:
        pSecond->getImpl()->pass();
        pSecond->disarm();
        break;
    case Second::PassAndDetach:
        pSecond->passAndDetach();
        break;
    // Nothing to do here: the handle is still armed when the reset below destroys it, and that
    // drop is the action.
    case Second::DropArmed:
        break;
    case Second::DropDisarmed:
        pSecond->disarm();
        break;
    case Second::MarkBad:
        pSecond->markBad();
        break;
    case Second::DropArmedAfterPassAndArm:
        // The pass brings the count to 0 before the armed handle is dropped, so the drop meets a
        // completed barrier and does not turn it bad.
        pSecond->passAndArm();
        break;
    }
    // DropDisarmed leaves the waiter blocked until someone passes.
    std::shared_ptr<QEL_Barrier::Impl> pcImpl = barrier.getImpl();
    // The handle goes while pcImpl keeps the shared state within reach, so the count and the bad
    // mark can still be read afterwards.
    pSecond.reset();
    if (GetParam().action == Second::DropDisarmed) {
        EXPECT_EQ(pcImpl->getCount(), 1u);
        EXPECT_FALSE(pcImpl->isBad());
        // Supplies the one pass still missing; without it the join below would never return.
        pcImpl->pass();
    }
    waiter.join();

    EXPECT_EQ(interrupted, GetParam().interrupted);
    EXPECT_EQ(pcImpl->isBad(), GetParam().interrupted);
    if (GetParam().interrupted)
        EXPECT_THROW(barrier.wait(), QEL_InterruptedException);  // bad is final
    else
        EXPECT_NO_THROW(barrier.wait());  // completed: returns at once
}

INSTANTIATE_TEST_SUITE_P(Actions, BarrierSecondParty,
                         ::testing::Values(SecondCase{"Pass", Second::Pass, false},
                                           SecondCase{"PassAndDetach", Second::PassAndDetach, false},
                                           SecondCase{"DropArmed", Second::DropArmed, true},
                                           SecondCase{"DropDisarmed", Second::DropDisarmed, false},
                                           SecondCase{"MarkBad", Second::MarkBad, true},
                                           SecondCase{"PassAndArmThenDrop", Second::DropArmedAfterPassAndArm, false}),
                         [](const ::testing::TestParamInfo<SecondCase>& info) { return info.param.name; });

// The pipeline case: a stage holds an armed party and fails; unwinding drops
// the party and every waiting party is released with the exception.
TEST(Barrier, ArmedPartyOfAFailingThreadReleasesAllWaiters)
{
    // The three parties are this object, pOther and pStage.
    QEL_Barrier barrier(3, false);
    std::unique_ptr<QEL_Barrier> pOther = barrier.createParty();
    std::unique_ptr<QEL_Barrier> pStage = barrier.createGuardedParty();
    // Atomic because the other waiter and the main thread can both count at the same moment.
    std::atomic<int> interrupted{0};
    std::thread otherWaiter([&] {
        try {
            pOther->wait();
        } catch (const QEL_InterruptedException&) {
            ++interrupted;
        }
    });
    // 3 less the other waiter's arrival is 2. The main thread need not be waiting when the stage
    // fails, because a bad barrier also refuses a later wait.
    awaitCount(barrier, 2);
    std::thread stage([party = std::move(pStage)]() mutable {
        try {
            // Moving the party into a local of the try block makes the throw destroy it during
            // unwinding; in the capture it would live as long as the thread's function object. The
            // lambda is mutable to allow this move.
            std::unique_ptr<QEL_Barrier> pMine = std::move(party);
            throw std::runtime_error("stage failed");
        } catch (const std::runtime_error&) {
        }
    });
    try {
        barrier.wait();
    } catch (const QEL_InterruptedException&) {
        ++interrupted;
    }
    stage.join();
    otherWaiter.join();
    EXPECT_EQ(interrupted, 2);
}

TEST(Barrier, PassThenWaitReturnsAtOnce)
{
    QEL_Barrier barrier(2, false);
    std::unique_ptr<QEL_Barrier> pSecond = barrier.createParty();
    // The pass comes first and takes the count from 2 to 1, so the wait below supplies the last
    // one itself and has nobody to block for.
    pSecond->passAndDetach();
    barrier.wait();
    EXPECT_EQ(barrier.getImpl()->getCount(), 0u);
}

TEST(Barrier, ArmedHandleDroppedAfterCompletionChangesNothing)
{
    QEL_Barrier barrier(1, false);
    std::unique_ptr<QEL_Barrier> pArmed = barrier.createGuardedParty();
    // The single party completes the barrier here, 1 to 0, although the armed handle never passed;
    // its drop then comes too late to matter.
    barrier.wait();
    pArmed.reset();
    EXPECT_FALSE(barrier.getImpl()->isBad());
    EXPECT_NO_THROW(barrier.wait());
}

TEST(Barrier, PassingACompletedBarrierChangesNothing)
{
    QEL_Barrier barrier(1, false);
    barrier.passAndDetach();
    // The count is already 0 and has to stay there; a further decrement of an unsigned count would
    // wrap to a huge value.
    barrier.passAndDetach();
    EXPECT_EQ(barrier.getImpl()->getCount(), 0u);
}

TEST(Barrier, BarrierOutlivesTheHandleThatMadeIt)
{
    auto pFirst = std::make_unique<QEL_Barrier>(2, false);
    std::unique_ptr<QEL_Barrier> pSecond = pFirst->createParty();
    pFirst->passAndDetach();
    // Destroys the handle that created the barrier while one pass is still due; pSecond has to
    // keep the shared state alive for its own wait.
    pFirst.reset();
    EXPECT_NO_THROW(pSecond->wait());
}

TEST(Barrier, AssignmentToAnotherIsRefusedAndToItselfIsNothing)
{
    QEL_Barrier barrier(2, false);
    QEL_Barrier other(2, false);
    QEL_Barrier& self = barrier;
    EXPECT_NO_THROW(barrier = self);
    // Identity decides, not content: both barriers have the same number of parties and the
    // assignment still throws.
    EXPECT_THROW(barrier = other, QEL_IllegalAccessException);
}

}  // namespace
