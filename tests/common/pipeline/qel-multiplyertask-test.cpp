/*
 * Drives QEL_MultiplyerTask between a test and a row of RecordingTask successors. In a backup a
 * written message goes to the successors in order of position, and a failing successor aborts the
 * whole row. In a restore one successor is read at a time; when it fails, the next one is read
 * from its start, the blocks already delivered are dropped, and the stream goes on from there.
 * Successors are set from position 0 upwards and before start(), since a started multiplier
 * refuses more. Failures are compared as the numbers that numberOf returns, 0 meaning that nothing
 * was raised.
 */
#include "common/pipeline/qel-multiplyertask.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pipeline-test-support.h"
#include "recording-task.h"

namespace {

using pipetest::numberOf;
using pipetest::RecordingTask;

QEL_CountedPointer<QEL_DataBlockAllocator> plainAllocator()
{
    return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_DataBlockAllocator());
}

QEL_CountedPointer<QEL_MultiplyerTask> makeMultiplier(QEL_Task::Mode mode)
{
    return QEL_CountedPointer<QEL_MultiplyerTask>(
        new QEL_MultiplyerTask(mode, QEL_WString(u"QEL_MultiplyerTask"), 1024, 2048));
}

// Appended rather than "b" + to_string: g++ 12 misreads that form in a
// Release build (-Wrestrict).
std::string blockName(int32_t i)
{
    std::string name = "b";
    name += std::to_string(i);
    return name;
}

// ---- backup ------------------------------------------------------------------

struct BackupCase {
    const char* name;
    int32_t successors;
    // Counted from 0, so 1 names the second successor.
    int32_t failingSuccessor;              // -1: none; its first write fails
    // Needs one entry for each successor, because the test indexes it with the successor's
    // position.
    std::vector<int32_t> expectedWritten;  // per successor
    bool expectAborted;
};

// GoogleTest finds this through the namespace of BackupCase and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const BackupCase& c, std::ostream* os)
{
    *os << c.name;
}

class MultiplierBackup : public pipetest::PipelineTest, public ::testing::WithParamInterface<BackupCase> {};

// Writes b0, b1 and b2 and then looks at what each sink recorded. In SecondOfThreeFails the write
// of b0 reaches sink 0 and fails in sink 1, so the loop ends there and the recorded counts are 1,
// 0 and 0.
TEST_P(MultiplierBackup, CopiesEveryBlockToEverySuccessorOrAbortsAll)
{
    const BackupCase& c = GetParam();
    QEL_CountedPointer<QEL_MultiplyerTask> pcMultiplier = makeMultiplier(QEL_Task::BACKUP);
    std::vector<QEL_CountedPointer<RecordingTask>> sinks;
    for (int32_t i = 0; i < c.successors; ++i) {
        sinks.emplace_back(new RecordingTask(QEL_Task::BACKUP));
        if (i == c.failingSuccessor) {
            sinks.back()->failWriteAt = 0;
        }
        // The vector keeps its own reference, so the sinks can still be inspected after the run.
        // Making a second counted pointer from the raw pointer relies on the count being held in
        // the task itself.
        pcMultiplier->setSuccessor(static_cast<uint64_t>(i), QEL_CountedPointer<QEL_Task>(sinks.back().get()));
    }
    pcMultiplier->start();
    const QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = plainAllocator();
    int32_t failure = 0;
    // Stops at the first failing write, so that a later write cannot overwrite its number.
    for (int32_t i = 0; i < 3 && failure == 0; ++i) {
        failure = numberOf([&] { pcMultiplier->write(pipetest::makeMessage(pcAllocator, blockName(i))); });
    }
    // Only a backup whose writes all succeeded is closed; after a failure the state to check is
    // the one the abort left.
    if (failure == 0) {
        pcMultiplier->closeBackup();
    }
    EXPECT_EQ(failure != 0, c.expectAborted);
    for (int32_t i = 0; i < c.successors; ++i) {
        const std::vector<std::string> written = sinks[static_cast<size_t>(i)]->written();
        ASSERT_EQ(static_cast<int32_t>(written.size()), c.expectedWritten[static_cast<size_t>(i)]) << "successor " << i;
        // With the count already checked, comparing names by index also shows that no block was
        // swapped or written twice.
        for (size_t j = 0; j < written.size(); ++j) {
            EXPECT_EQ(written[j], blockName(static_cast<int32_t>(j)));
        }
        if (c.expectAborted) {
            // Holds for sinks that never saw a block too, such as the third one in
            // SecondOfThreeFails.
            EXPECT_EQ(sinks[static_cast<size_t>(i)]->getState(), QEL_Task::ABORTED) << "successor " << i;
        } else {
            EXPECT_EQ(sinks[static_cast<size_t>(i)]->closes(), 1);
        }
    }
    EXPECT_EQ(pcMultiplier->getState(), c.expectAborted ? QEL_Task::ABORTED : QEL_Task::CLOSED);
}

// The case name becomes part of the test name, so it has to be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, MultiplierBackup,
                         ::testing::Values(BackupCase{"OneSuccessor", 1, -1, {3}, false},
                                           BackupCase{"ThreeSuccessors", 3, -1, {3, 3, 3}, false},
                                           // Successor 2 of 3 fails: the first has the block, the third never gets it.
                                           BackupCase{"SecondOfThreeFails", 3, 1, {1, 0, 0}, true}),
                         [](const ::testing::TestParamInfo<BackupCase>& info) { return std::string(info.param.name); });

using MultiplierBackupCopies = pipetest::PipelineTest;

TEST_F(MultiplierBackupCopies, EachCopyIsMadeBySuccessorsAllocatorAndSourceIsNotPassedOn)
{
    QEL_CountedPointer<QEL_MultiplyerTask> pcMultiplier = makeMultiplier(QEL_Task::BACKUP);
    QEL_CountedPointer<RecordingTask> pcA(new RecordingTask(QEL_Task::BACKUP));
    QEL_CountedPointer<RecordingTask> pcB(new RecordingTask(QEL_Task::BACKUP));
    pcMultiplier->setSuccessor(0, QEL_CountedPointer<QEL_Task>(pcA.get()));
    pcMultiplier->setSuccessor(1, QEL_CountedPointer<QEL_Task>(pcB.get()));
    pcMultiplier->start();
    const QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = plainAllocator();
    // Taken after the set-up, so blocks that already exist cancel out of the differences below. If
    // both copies were alive together with the source, the peak would be 3 above this value
    // instead of 2.
    const int64_t before = QEL_DataBlock::getLiveCount();
    // The peak is kept across tests in the same process, so an earlier, higher one would hide what
    // this write needs.
    QEL_DataBlock::resetPeak();
    pcMultiplier->write(pipetest::makeMessage(pcAllocator, "payload"));
    // The source and one copy at a time (each sink drops its copy when its
    // write ends); none is left afterwards.
    EXPECT_EQ(QEL_DataBlock::getPeakLiveCount() - before, 2);
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), before);
    EXPECT_EQ(pcA->written(), std::vector<std::string>{"payload"});
    EXPECT_EQ(pcB->written(), std::vector<std::string>{"payload"});
}

// ---- restore -----------------------------------------------------------------

struct CopySpec {
    // Counts the reads of this copy from 0, skipped ones included: with 3, a copy that has to skip
    // three blocks gets through the skip and fails at the read after it.
    int32_t failReadAt;  // -1: never
    int32_t blocks;
};

struct RestoreCase {
    const char* name;
    std::vector<CopySpec> copies;
    // Blocks that reach the reader; those a later copy reads only to skip them do not count.
    int32_t expectedDelivered;
    bool expectFailure;
    uint64_t expectedCopy;  // the copy read last
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class MultiplierRestore : public pipetest::PipelineTest, public ::testing::WithParamInterface<RestoreCase> {};

// Reads until a null message, which is the regular end, or a failure. The copies hold equally
// named blocks, so a wrong skip shows in the names: after b0 to b2, skipping two would deliver b2
// again, and skipping four would lose b3.
TEST_P(MultiplierRestore, DeliversEveryBlockOnceOrLetsTheErrorStand)
{
    const RestoreCase& c = GetParam();
    QEL_CountedPointer<QEL_MultiplyerTask> pcMultiplier = makeMultiplier(QEL_Task::RESTORE);
    const QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = plainAllocator();
    std::vector<QEL_CountedPointer<RecordingTask>> sources;
    for (size_t i = 0; i < c.copies.size(); ++i) {
        sources.emplace_back(new RecordingTask(QEL_Task::RESTORE));
        sources.back()->failReadAt = c.copies[i].failReadAt;
        for (int32_t j = 0; j < c.copies[i].blocks; ++j) {
            sources.back()->prepareRead(pipetest::makeMessage(pcAllocator, blockName(j)));
        }
        pcMultiplier->setSuccessor(i, QEL_CountedPointer<QEL_Task>(sources.back().get()));
    }
    pcMultiplier->start();
    std::vector<std::string> delivered;
    int32_t failure = 0;
    for (;;) {
        // A new pointer for each round, so a failed read cannot leave the previous message behind.
        QEL_OnlyPointer<QEL_DataMessage> pMessage;
        failure = numberOf([&] { pMessage = pcMultiplier->read(); });
        if (failure != 0 || pMessage.get() == nullptr) {
            break;
        }
        delivered.push_back(pipetest::payloadOf(*pMessage));
    }
    ASSERT_EQ(static_cast<int32_t>(delivered.size()), c.expectedDelivered);
    for (size_t j = 0; j < delivered.size(); ++j) {
        EXPECT_EQ(delivered[j], blockName(static_cast<int32_t>(j)));
    }
    EXPECT_EQ(failure != 0, c.expectFailure) << "failure " << failure;
    if (c.expectFailure) {
        // The first read error stands.
        EXPECT_EQ(failure, 9211);
        EXPECT_EQ(pcMultiplier->getState(), QEL_Task::ABORTED);
    }
    // Stays on the last copy tried even when that one failed as well: AllCopiesFail ends at 1.
    EXPECT_EQ(pcMultiplier->getActualReadTask(), c.expectedCopy);
}

// In each row the copies are given as failing read and block count, and the last field is a
// position from 0, while the remarks count copies from 1. In FailureAtFirstBlock nothing was
// delivered before the switch, so copy 2 skips nothing and delivers all six blocks.
INSTANTIATE_TEST_SUITE_P(
    Table, MultiplierRestore,
    ::testing::Values(RestoreCase{"OneCopyReadsToTheEnd", {{-1, 4}}, 4, false, 0},
                      RestoreCase{"OneCopyItsErrorStands", {{2, 4}}, 2, true, 0},
                      // Copy 1 fails at block 3: copy 2 skips 3 and goes on with block 3.
                      RestoreCase{"SecondCopyTakesOver", {{3, 6}, {-1, 6}}, 6, false, 1},
                      RestoreCase{"FailureAtFirstBlock", {{0, 6}, {-1, 6}}, 6, false, 1},
                      // Copy 2 fails while skipping: copy 3 is tried with the same count.
                      RestoreCase{"SecondFailsWhileSkippingThirdTakesOver", {{3, 6}, {1, 6}, {-1, 6}}, 6, false, 2},
                      // Copy 2 fails at the repeated read, after its skip: copy 3 skips 3.
                      RestoreCase{"SecondFailsAfterSkipThirdTakesOver", {{3, 6}, {3, 6}, {-1, 6}}, 6, false, 2},
                      RestoreCase{"AllCopiesFail", {{3, 6}, {1, 6}}, 3, true, 1},
                      // Copy 2 ends before it reaches block 3: a failed restore, never a
                      // short stream reported complete.
                      RestoreCase{"ShorterCopyIsAFailure", {{3, 6}, {-1, 2}}, 3, true, 1},
                      RestoreCase{"ShorterCopyThenFullCopy", {{3, 6}, {-1, 2}, {-1, 6}}, 6, false, 2},
                      // Copy 2 holds exactly the delivered blocks: after the skip its end
                      // is the stream's end as that copy stores it.
                      RestoreCase{"CopyEndingRightAfterSkip", {{3, 6}, {-1, 3}}, 3, false, 1}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// A copy whose read of the given index waits at a gate after telling the
// test it arrived, so that the test can abort the multiplier then.
class HoldingSource : public RecordingTask {
public:
    HoldingSource() : RecordingTask(QEL_Task::RESTORE) {}
    // The default matches no read, since the counter starts at 0.
    int32_t holdReadAt = -1;
    pipetest::Gate arrived;
    pipetest::Gate release;

protected:
    QEL_OnlyPointer<QEL_DataMessage> doRead() override
    {
        // Counts every read, held or not, and waits before the base class does its part, so the
        // abort falls in the middle of a read that has not yet taken its block.
        if (mHoldReads++ == holdReadAt) {
            arrived.open();
            release.pass();
        }
        return RecordingTask::doRead();
    }

private:
    int32_t mHoldReads = 0;
};

using MultiplierRestoreAbort = pipetest::PipelineTest;

// The first copy fails after three blocks, so the second has to skip its reads 0, 1 and 2. Holding
// it at read 1 puts the abort inside the skip on every run, without relying on timing.
TEST_F(MultiplierRestoreAbort, AnAbortDuringTheSkipEndsTheSwitchAndTheReadFailsWithVQM9309E)
{
    QEL_CountedPointer<QEL_MultiplyerTask> pcMultiplier = makeMultiplier(QEL_Task::RESTORE);
    const QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = plainAllocator();
    QEL_CountedPointer<RecordingTask> pcFirst(new RecordingTask(QEL_Task::RESTORE));
    QEL_CountedPointer<HoldingSource> pcSecond(new HoldingSource());
    QEL_CountedPointer<RecordingTask> pcThird(new RecordingTask(QEL_Task::RESTORE));
    pcFirst->failReadAt = 3;
    pcSecond->holdReadAt = 1;
    for (int32_t j = 0; j < 6; ++j) {
        pcFirst->prepareRead(pipetest::makeMessage(pcAllocator, blockName(j)));
        pcSecond->prepareRead(pipetest::makeMessage(pcAllocator, blockName(j)));
        pcThird->prepareRead(pipetest::makeMessage(pcAllocator, blockName(j)));
    }
    pcMultiplier->setSuccessor(0, QEL_CountedPointer<QEL_Task>(pcFirst.get()));
    pcMultiplier->setSuccessor(1, QEL_CountedPointer<QEL_Task>(pcSecond.get()));
    pcMultiplier->setSuccessor(2, QEL_CountedPointer<QEL_Task>(pcThird.get()));
    pcMultiplier->start();
    // Done on the test's own thread before the reader exists: a failed assertion returns from the
    // test, and a std::thread destroyed while joinable would end the process.
    for (int32_t j = 0; j < 3; ++j) {
        ASSERT_NE(pcMultiplier->read().get(), nullptr);
    }
    int32_t failure = 0;
    // The fourth read is the one that meets the failure and starts the switch. Its number may be
    // looked at only after the join.
    std::thread reader([&] { failure = numberOf([&] { pcMultiplier->read(); }); });
    pcSecond->arrived.pass();
    // Has to return while the reader is still held; if it waited for that read, the release gate
    // below would never open and the test would hang.
    pcMultiplier->abort();
    pcSecond->release.open();
    reader.join();
    EXPECT_EQ(failure, 9309);
    // No switch to the third copy after the abort.
    EXPECT_EQ(pcMultiplier->getActualReadTask(), 1u);
    // The abort also reaches a successor that was never read.
    EXPECT_EQ(pcThird->getState(), QEL_Task::ABORTED);
}

// ---- successors and identity ---------------------------------------------------

using MultiplierSuccessors = pipetest::PipelineTest;

TEST_F(MultiplierSuccessors, PositionsAndStates)
{
    const QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = plainAllocator();
    QEL_CountedPointer<QEL_MultiplyerTask> pcMultiplier = makeMultiplier(QEL_Task::RESTORE);
    QEL_CountedPointer<RecordingTask> pcLater(new RecordingTask(QEL_Task::RESTORE));
    QEL_CountedPointer<RecordingTask> pcFront(new RecordingTask(QEL_Task::RESTORE));
    pcLater->prepareRead(pipetest::makeMessage(pcAllocator, "later"));
    pcFront->prepareRead(pipetest::makeMessage(pcAllocator, "front"));
    // Position 1 on an empty row would leave a gap at 0, so it is refused.
    EXPECT_EQ(numberOf([&] { pcMultiplier->setSuccessor(1, QEL_CountedPointer<QEL_Task>(pcLater.get())); }), 9201);
    pcMultiplier->setSuccessor(0, QEL_CountedPointer<QEL_Task>(pcLater.get()));
    // Position 0 on a filled vector goes before the others: it is read first.
    pcMultiplier->setSuccessor(0, QEL_CountedPointer<QEL_Task>(pcFront.get()));
    // The form without a position is refused here although the multiplier has not started yet.
    EXPECT_EQ(numberOf([&] { pcMultiplier->setSuccessor(QEL_CountedPointer<QEL_Task>(pcFront.get())); }), 9201);
    pcMultiplier->start();
    // Position 2 is the next free one, so it is the started state that refuses it, with a number
    // of its own.
    EXPECT_EQ(numberOf([&] { pcMultiplier->setSuccessor(2, QEL_CountedPointer<QEL_Task>(pcFront.get())); }), 9211);
    EXPECT_EQ(pipetest::payloadOf(*pcMultiplier->read()), "front");
    // Shows that none of the three refused calls added a successor.
    EXPECT_EQ(pcMultiplier->getSuccessorCount(), 2u);
}

using MultiplierIdentity = pipetest::PipelineTest;

TEST_F(MultiplierIdentity, ClassNameCastAndAssignment)
{
    QEL_CountedPointer<QEL_MultiplyerTask> pcMultiplier = makeMultiplier(QEL_Task::BACKUP);
    QEL_CountedPointer<QEL_MultiplyerTask> pcOther = makeMultiplier(QEL_Task::BACKUP);
    RecordingTask other(QEL_Task::BACKUP);
    EXPECT_TRUE(pcMultiplier->isA(QEL_WString(u"QEL_MultiplyerTask")));
    EXPECT_TRUE(pcMultiplier->isA(QEL_WString(u"QEL_Task")));
    EXPECT_EQ(&QEL_MultiplyerTask::cast(*pcMultiplier), pcMultiplier.get());
    // A task of another class is refused with an error; the cast does not hand back a reference to
    // it.
    EXPECT_EQ(numberOf([&] { QEL_MultiplyerTask::cast(other); }), 9206);
    EXPECT_EQ(numberOf([&] { *pcMultiplier = *pcOther; }), 9201);
    // Assigning a task to itself is accepted, unlike assigning a different one.
    EXPECT_EQ(numberOf([&] { *pcMultiplier = *pcMultiplier; }), 0);
}

}  // namespace
