/*
 * Runs a multiplexer between several inputs and one recording sink, in both directions, and checks
 * what the sink gets and what the inputs see. In a backup the inputs' blocks pass through a shared
 * queue to the sink, and the inputs' closes meet at a barrier, so that the sink is closed once,
 * after the last block. In a restore the blocks are put into the sink first and handed out to the
 * inputs by the index stored in them. A test calls build, then stored if it restores blocks, then
 * startAll, and only then reads or writes. Failures are compared by message number, with 0 for
 * none.
 */
#include "common/pipeline/qel-muxtask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/pipeline/qel-muxintask.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "pipeline-test-support.h"
#include "session-test-support.h"
#include "trace-watch.h"

namespace {

using pipetest::HeaderSink;
using pipetest::numberOf;
using pipetest::RecordingTask;
using Lines = std::vector<std::string>;

// "<prefix><n>", built by appending (the operator+ forms draw a false
// warning from g++ 12 in Release builds).
std::string label(const std::string& prefix, uint32_t n)
{
    std::string text(prefix);
    text.append(std::to_string(n));
    return text;
}

class MuxTaskTest : public pipetest::PipelineTest {
protected:
    void TearDown() override
    {
        // Every dispatcher thread has ended before the test's objects go.
        if (mpcMux.get() != nullptr) {
            mpcMux->releaseResource();
        }
    }

    // The tests address inputs by their position in this list, not by their multiplex index: after
    // build(RESTORE, 4, {1, 3}), mInputs[1] is the input of index 3. The bound is the number of
    // indices, so the valid ones are 0 to bound - 1.
    void build(QEL_Task::Mode mode, uint64_t bound, const std::vector<uint64_t>& inputs)
    {
        mpcMux = new QEL_MuxTask(std::make_shared<QEL_ThreadServicePolicy>(), bound, mode, 0x400, 0x800,
                                 QEL_WString(u"pcQEL_MuxTask"));
        mpcSink = new HeaderSink(mode);
        // A second counted pointer is made from the raw one, which works only because the count is
        // kept in the object itself.
        mpcMux->setSuccessor(QEL_CountedPointer<QEL_Task>(mpcSink.get()));
        for (uint64_t index : inputs) {
            mInputs.push_back(mpcMux->getInput(index));
        }
    }

    // Kept apart from build, so that a restore can fill the sink first and a backup can still ask
    // for an input it lacks.
    void startAll()
    {
        for (auto& pcInput : mInputs) {
            pcInput->start();
        }
    }

    // A stored block of the index, with its sequence, as a restore reads it.
    void stored(uint32_t index, uint32_t sequence, const std::string& payload)
    {
        QEL_OnlyPointer<QEL_DataMessage> pMessage = pipetest::makeMessage(mpcAllocator, payload);
        pMessage->setMuxIndex(index);
        // The second member is the low half of the sequence: {0, 2} is the value that a message
        // prints as 0*4*1024^3+2.
        pMessage->setSequence(dsStruct64_t{0, sequence});
        mpcSink->prepareRead(std::move(pMessage));
    }

    // A null message marks the end of the input's data. A failure of read passes through to the
    // caller, and the payloads gathered so far are lost with it.
    Lines readAll(QEL_MuxInTask& input)
    {
        Lines payloads;
        while (true) {
            QEL_OnlyPointer<QEL_DataMessage> pMessage = input.read();
            if (pMessage.get() == nullptr) {
                return payloads;
            }
            payloads.push_back(pipetest::payloadOf(*pMessage));
        }
    }

    void write(size_t input, const std::string& payload)
    {
        mInputs[input]->write(pipetest::makeMessage(mpcAllocator, payload));
    }

    // Members are destroyed in reverse order: the inputs first, then the sink and the multiplexer,
    // and the allocator of the messages last.
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator{new QEL_DataBlockAllocator()};
    QEL_CountedPointer<QEL_MuxTask> mpcMux;
    QEL_CountedPointer<HeaderSink> mpcSink;
    std::vector<QEL_CountedPointer<QEL_MuxInTask>> mInputs;
};

TEST_F(MuxTaskTest, InputsWritingAlternatelyKeepQueueOrderAndTheirOwnSequences)
{
    build(QEL_Task::BACKUP, 2, {0, 1});
    startAll();
    EXPECT_EQ(mpcMux->getState(), QEL_Task::RUNNING);
    write(0, "a0");
    write(1, "b0");
    write(0, "a1");
    write(1, "b1");
    write(1, "b2");
    // The first close needs a thread of its own: it waits at the barrier for the other input, so
    // two closes in a row on one thread would hang.
    std::thread first([&] { mInputs[0]->closeBackup(); });
    mInputs[1]->closeBackup();
    first.join();
    // The middle number counts per input from 0, while the order of the lines is that of the
    // writes over both inputs. So b2, the fifth write but the third of input 1, arrives as 1:2:b2.
    EXPECT_EQ(mpcSink->headers(), (Lines{"0:0:a0", "1:0:b0", "0:1:a1", "1:1:b1", "1:2:b2"}));
    EXPECT_EQ(mpcSink->closes(), 1);
    // The five blocks were with the sink before its close, so the commit does not overtake the
    // queue.
    EXPECT_EQ(mpcSink->writtenAtClose(), 5);
    EXPECT_EQ(mInputs[0]->getState(), QEL_Task::CLOSED);
    EXPECT_EQ(mInputs[1]->getState(), QEL_Task::CLOSED);
}

TEST_F(MuxTaskTest, FirstCloserWaitsForTheOtherAndTheSuccessorClosesOnce)
{
    build(QEL_Task::BACKUP, 2, {0, 1});
    startAll();
    write(0, "a0");
    std::atomic<bool> returned{false};
    std::thread first;
    {
        // The trace line shows that the thread has got into the commit. Without this wait the
        // checks below could pass merely because the thread had not run yet.
        pipetest::TraceWatch watch(0x400);
        first = std::thread([&] {
            mInputs[0]->closeBackup();
            returned = true;
        });
        watch.waitFor("QEL_MuxTask::commitData(index=0)");
    }
    // Input 0 cannot pass the barrier before input 1 closes or aborts.
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(mpcSink->closes(), 0);
    // Input 1 may still write while input 0 waits in its commit, and this block must reach the
    // sink before the close.
    write(1, "b0");
    mInputs[1]->closeBackup();
    first.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(mpcSink->closes(), 1);
    EXPECT_EQ(mpcSink->written(), (Lines{"a0", "b0"}));
}

// How the inputs end, and what reaches the successor.
struct EndCase {
    std::string name;
    bool abortFirst;  // input 0 aborts (else closes)
    bool abortSecond;
    bool failClose;  // the successor's close fails
    // Calls expected at the sink, not at the inputs.
    int32_t closes, aborts;
    int32_t firstResult, secondResult;  // message numbers of the inputs' close (0: none)
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class MuxEndTest : public MuxTaskTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MuxEndTest, Ends)
{
    const EndCase& c = GetParam();
    build(QEL_Task::BACKUP, 2, {0, 1});
    mpcSink->failClose = c.failClose;
    startAll();
    write(0, "a0");
    write(1, "b0");
    // Stays 0 when input 0 aborts, which is why the aborting cases expect 0. The thread writes it
    // and the test reads it after the join, so it needs no lock.
    int32_t firstResult = 0;
    std::thread first([&] {
        if (c.abortFirst) {
            mInputs[0]->abort(false);
        } else {
            firstResult = numberOf([&] { mInputs[0]->closeBackup(); });
        }
    });
    int32_t secondResult = 0;
    if (c.abortSecond) {
        mInputs[1]->abort(false);
    } else {
        secondResult = numberOf([&] { mInputs[1]->closeBackup(); });
    }
    first.join();
    EXPECT_EQ(mpcSink->closes(), c.closes);
    EXPECT_EQ(mpcSink->aborts(), c.aborts);
    EXPECT_EQ(firstResult, c.firstResult);
    EXPECT_EQ(secondResult, c.secondResult);
}

// One input that closes is enough for a commit: with one abort the sink still sees 1 close and 0
// aborts. Only when both abort is the close left out and the sink aborted instead. If the sink's
// close fails, the sink sees that close and an abort after it, and both inputs report 9211,
// whichever of them arrived last.
INSTANTIATE_TEST_SUITE_P(Commit, MuxEndTest,
                         ::testing::Values(EndCase{"BothClose", false, false, false, 1, 0, 0, 0},
                                           EndCase{"OneAbortsTheOtherCommits", true, false, false, 1, 0, 0, 0},
                                           EndCase{"OtherAbortsTheOneCommits", false, true, false, 1, 0, 0, 0},
                                           EndCase{"BothAbortAndTheSuccessorIsAborted", true, true, false, 0, 1, 0, 0},
                                           EndCase{"FailingCloseFailsEveryInput", false, false, true, 1, 1, 9211,
                                                   9211}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// How often the inputs waiting at the commit barrier are woken: a close that
// leaves the barrier open wakes nobody, so a stream of n files wakes its
// waiters once at the end of the commit (and once per abort) instead of
// once per file.
struct BarrierCase {
    std::string name;
    uint64_t inputs;
    // Must not be 0: input 0 is closed on the test's own thread without a look at this field.
    int64_t aborting;  // the input that aborts instead of closing, -1: none
    uint64_t signals;
};

// The stream waits once for the dispatcher to write what the inputs queued,
// behind the last input's blocks, instead of once per input.

void PrintTo(const BarrierCase& c, std::ostream* os)
{
    *os << c.name;
}

class MuxBarrierTest : public MuxTaskTest, public ::testing::WithParamInterface<BarrierCase> {};

TEST_P(MuxBarrierTest, WaitersAreWokenOnlyByTheCommitsEndAndAborts)
{
    const BarrierCase& c = GetParam();
    std::vector<uint64_t> indices;
    for (uint64_t i = 0; i < c.inputs; ++i) {
        indices.push_back(i);
    }
    build(QEL_Task::BACKUP, c.inputs, indices);
    startAll();
    for (uint64_t i = 0; i < c.inputs; ++i) {
        write(i, label("f", static_cast<uint32_t>(i)));
    }
    std::vector<std::thread> others;
    // Sized before the threads start and not resized later, so each thread can write its own
    // element without a lock.
    std::vector<int32_t> results(c.inputs, 0);
    for (uint64_t i = 1; i < c.inputs; ++i) {
        // The index is captured by value, because the loop goes on counting while the thread runs.
        others.emplace_back([&, i] {
            if (static_cast<int64_t>(i) == c.aborting) {
                mInputs[i]->abort(false);
            } else {
                results[i] = numberOf([&] { mInputs[i]->closeBackup(); });
            }
        });
    }
    // Closing input 0 here makes the number of closers complete: the other threads wait at the
    // barrier until this one has come too, so it must precede the joins.
    results[0] = numberOf([&] { mInputs[0]->closeBackup(); });
    for (std::thread& other : others) {
        other.join();
    }
    EXPECT_EQ(mpcSink->closes(), 1);
    EXPECT_EQ(mpcSink->aborts(), 0);
    EXPECT_EQ(mpcSink->written().size(), c.inputs);
    EXPECT_EQ(results, std::vector<int32_t>(c.inputs, 0));
    EXPECT_EQ(mpcMux->getCommitSignals(), c.signals);
    EXPECT_EQ(mpcMux->getQueueBarriers(), 1u);
}

// The count stays at 1 from 2 to 32 inputs, so it does not grow with their number. The one abort
// among eight adds a second signal.
INSTANTIATE_TEST_SUITE_P(Streams, MuxBarrierTest,
                         ::testing::Values(BarrierCase{"TwoFilesClose", 2, -1, 1},
                                           BarrierCase{"EightFilesClose", 8, -1, 1},
                                           BarrierCase{"ThirtyTwoFilesClose", 32, -1, 1},
                                           BarrierCase{"OneOfEightAborts", 8, 5, 2}),
                         [](const ::testing::TestParamInfo<BarrierCase>& info) { return info.param.name; });

TEST_F(MuxTaskTest, RestoreOfTwoInputsOfFourDropsTheOthersAndEndsBoth)
{
    build(QEL_Task::RESTORE, 4, {1, 3});
    for (uint32_t sequence = 0; sequence < 3; ++sequence) {
        for (uint32_t index = 0; index < 4; ++index) {
            // Stored interleaved as 0.0, 1.0, 2.0, 3.0, 0.1 and so on: twelve blocks, of which the
            // six for indices 0 and 2 have no reader and must not block the others.
            stored(index, sequence, label(label("", index).append("."), sequence));
        }
    }
    startAll();
    // Input 1.x is read to its end first. Its last block lies behind 3.0 and 3.1, so these must be
    // kept for the second reader meanwhile.
    EXPECT_EQ(readAll(*mInputs[0]), (Lines{"1.0", "1.1", "1.2"}));
    EXPECT_EQ(readAll(*mInputs[1]), (Lines{"3.0", "3.1", "3.2"}));
    // Read to their end, the lines end.
    mInputs[0]->abort(true);
    mInputs[1]->abort(true);
    EXPECT_EQ(mpcSink->aborts(), 1);
}

TEST_F(MuxTaskTest, InputAbortingDuringARestoreLeavesTheOthersGoingOn)
{
    build(QEL_Task::RESTORE, 2, {0, 1});
    for (uint32_t sequence = 0; sequence < 4; ++sequence) {
        stored(0, sequence, label("a", sequence));
        stored(1, sequence, label("b", sequence));
    }
    startAll();
    QEL_OnlyPointer<QEL_DataMessage> pFirst = mInputs[0]->read();
    ASSERT_NE(pFirst.get(), nullptr);
    EXPECT_EQ(pipetest::payloadOf(*pFirst), "a0");
    // The blocks a1 to a3 are still unread here. They must not hold up input 1, whose blocks lie
    // between and behind them.
    mInputs[0]->abort(false);
    EXPECT_EQ(mpcSink->aborts(), 0);
    EXPECT_EQ(readAll(*mInputs[1]), (Lines{"b0", "b1", "b2", "b3"}));
    mInputs[1]->abort(true);
    // The sink is aborted with the last input, not with the first one to leave.
    EXPECT_EQ(mpcSink->aborts(), 1);
}

TEST_F(MuxTaskTest, SkippedSequenceFailsTheReadNamingBothSequences)
{
    build(QEL_Task::RESTORE, 1, {0});
    stored(0, 0, "a0");
    stored(0, 2, "a2");
    startAll();
    ASSERT_NE(mInputs[0]->read().get(), nullptr);
    try {
        mInputs[0]->read();
        FAIL() << "read out of sequence";
    } catch (const QEL_Exception& e) {
        // The text must name both the sequence found, 2, and the one due after a0, which is 1.
        EXPECT_EQ(e.getMessage().getNumber(), 9206);
        const std::string text = pipetest::narrow(e.getMessage().getText());
        EXPECT_NE(text.find("[dsStruct64_t=0*4*1024^3+2]"), std::string::npos) << text;
        EXPECT_NE(text.find("[dsStruct64_t=0*4*1024^3+1]"), std::string::npos) << text;
    }
}

TEST_F(MuxTaskTest, StoredMuxIndexBeyondTheBoundEndsEveryInputWithTheFailure)
{
    build(QEL_Task::RESTORE, 2, {0, 1});
    stored(0, 0, "a0");
    stored(7, 0, "x");
    startAll();
    EXPECT_EQ(numberOf([&] { readAll(*mInputs[0]); }), 9206);
    // Input 1 fails as well, although no block was stored for it: the bad index 7 breaks the
    // shared stream, not a single input.
    EXPECT_EQ(numberOf([&] { readAll(*mInputs[1]); }), 9206);
}

TEST_F(MuxTaskTest, Refusals)
{
    build(QEL_Task::BACKUP, 2, {0});
    EXPECT_EQ(numberOf([&] { mpcMux->getInput(2); }), 9206);
    // Asking again for an index gives the same task, not a second one.
    EXPECT_EQ(mpcMux->getInput(0).get(), mInputs[0].get());
    QEL_CountedPointer<RecordingTask> pcOther(new RecordingTask(QEL_Task::BACKUP));
    EXPECT_EQ(numberOf([&] { mInputs[0]->setSuccessor(QEL_CountedPointer<QEL_Task>(pcOther.get())); }), 9206);
    // A backup starts only with every input there.
    EXPECT_EQ(numberOf([&] { mInputs[0]->start(); }), 9211);
    EXPECT_EQ(numberOf([&] { mpcMux->getTotalIn(); }), 9201);
    EXPECT_EQ(numberOf([&] { QEL_MuxTask::cast(*pcOther); }), 9206);
    EXPECT_EQ(numberOf([&] { QEL_MuxInTask::cast(*pcOther); }), 9206);
    mInputs.push_back(mpcMux->getInput(1));
    startAll();
    // An existing input can still be fetched after the start.
    EXPECT_EQ(numberOf([&] { mpcMux->getInput(1); }), 0);
    // The multiplexer is of the right type, unlike the task above, so this refusal comes from the
    // input having started already, hence 9211 and not 9206.
    EXPECT_EQ(numberOf([&] { mInputs[0]->setSuccessor(QEL_CountedPointer<QEL_Task>(mpcMux.get())); }), 9211);
    mInputs[0]->abort(false);
    mInputs[1]->abort(false);
}

TEST_F(MuxTaskTest, RestoreRefusesCommitAndNewInputsAfterStart)
{
    build(QEL_Task::RESTORE, 3, {0});
    startAll();
    EXPECT_EQ(numberOf([&] { mpcMux->commitData(*mInputs[0]); }), 9202);
    // Index 2 lies within the bound of 3, so it is the start that forbids it, not the range.
    EXPECT_EQ(numberOf([&] { mpcMux->getInput(2); }), 9211);
    // Nothing was stored, so the first read already returns null.
    EXPECT_EQ(readAll(*mInputs[0]), Lines{});
    mInputs[0]->abort(true);
}

}  // namespace
