// The storage-object file over a session whose head task records what it is
// given: how bytes are cut into blocks and numbered, how reads drain the
// delivered blocks, and what closing does once.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "common/datamover/qel-zarnfile.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/profiles/qel-fakemode.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/thread/qel-thread.h"
#include "tests/common/pipeline/recording-task.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using zarntest::str;

// Drives a QEL_ZARNFile over a started session with a recording task at its head. Written bytes
// are cut into blocks and arrive in SequenceTask::doWrite, which notes the sequence number and
// passes the message on to the base recorder. For reads, deliver() puts blocks into the task and
// the file's read() copies them out. open() wires all of this together and has to run before
// deliver() or any file call. The tiny block size keeps the expected payloads short enough to
// spell out.
constexpr uint32_t kBlock = 8;

// Also records each written block's sequence number and the argument of
// every abort.
class SequenceTask : public pipetest::RecordingTask {
public:
    using pipetest::RecordingTask::RecordingTask;
    void abort(bool success) override
    {
        {
            // The lock covers only the note and is released before the base class is called, so
            // the base never runs under it.
            std::lock_guard<std::mutex> lock(mLock);
            mAbortArguments.push_back(success);
        }
        pipetest::RecordingTask::abort(success);
    }
    std::vector<std::pair<uint32_t, uint32_t>> sequences()
    {
        // A copy is returned under the lock, so the caller can compare it while the task may still
        // be recording.
        std::lock_guard<std::mutex> lock(mLock);
        return mSequences;
    }
    std::vector<bool> abortArguments()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mAbortArguments;
    }

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override
    {
        // The number has to be read first, because the message is moved away to the base class
        // below.
        const dsStruct64_t sequence = pMessage->getSequence();
        {
            std::lock_guard<std::mutex> lock(mLock);
            mSequences.emplace_back(sequence.hi, sequence.lo);
        }
        pipetest::RecordingTask::doWrite(std::move(pMessage));
    }

private:
    std::mutex mLock;
    std::vector<std::pair<uint32_t, uint32_t>> mSequences;
    std::vector<bool> mAbortArguments;
};

class ZarnFileTest : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        mpPool = std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(mConfig.c_str()), 4, false,
                                                                    QEL_WString(u"SIMPLE"), 0);
        // kBlock goes in as the session's block size, which is what the expected cuts in the write
        // table rest on.
        mpcFactory = new QEL_SessionFactory(mpPool, QEL_WString(u"backup"), kBlock, QEL_WString(mConfig.c_str()), false,
                                            QEL_FakeMode(), false);
    }
    void TearDown() override
    {
        // Release runs opposite to creation: the file goes first, the pool last, after the factory
        // that was given it. Threads are joined before the base class tears down what they might
        // still use.
        mpFile = QEL_CountedPointer<QEL_ZARNFile>();
        mpcTask = QEL_CountedPointer<SequenceTask>();
        mpcFactory = QEL_CountedPointer<QEL_SessionFactory>();
        mpPool.reset();
        QEL_Thread::joinAllThreads();
        zarntest::ZarnTest::TearDown();
    }

    // A file of the mode over a started session whose one line is the
    // recording task.
    QEL_ZARNFile& open(int32_t mode)
    {
        QEL_BackupMessage message;
        const QEL_DataKey key(QEL_WString(u"piece-1"), QEL_WString(u"2026122700000039"));
        message.addDataKey(key);
        QEL_ServerInfo server = serverInfo();
        message.addServer(server);
        message.setCopyNumber(1);
        // Every mode other than backup and archive gets a RESTORE task, such as the 2 and 5 the
        // read tests pass.
        const bool writes = mode == QEL_ZARNFile::kBackupMode || mode == QEL_ZARNFile::kArchiveMode;
        mpcTask = new SequenceTask(writes ? QEL_Task::BACKUP : QEL_Task::RESTORE);
        QEL_CountedPointer<QEL_SessionManager> pcManager(new QEL_SessionManager(QEL_FakeMode()));
        // The head task is added before the session starts. The fixture keeps its own pointer to
        // it, so tests can inspect the task after the file is closed.
        pcManager->addHeadTask(key, QEL_CountedPointer<QEL_Task>(mpcTask.get()));
        // Read modes are set up through a backup message too; the direction comes from the task
        // and from the mode given to the file.
        pcManager->startBackup(message, mpcFactory->createCreationInfo(message),
                               QEL_CountedPointer<QEL_ThrottledDataBlockAllocator::ExternalThrottle>());
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcManager->start();
        mpFile = new QEL_ZARNFile(pcManager, pcTrigger, nullptr, mode);
        return *mpFile;
    }
    static void write(QEL_ZARNFile& file, std::string bytes)
    {
        file.write(
            QEL_OnlyPointer<QEL_DataBlock>(new QEL_DataBlock(bytes.data(), static_cast<uint32_t>(bytes.size()))));
    }
    void deliver(const std::string& payload) { mpcTask->prepareRead(pipetest::makeMessage(mpcAllocator, payload, 64)); }

    std::shared_ptr<QEL_ZARNSessionResouceController> mpPool;
    QEL_CountedPointer<QEL_SessionFactory> mpcFactory;
    QEL_CountedPointer<SequenceTask> mpcTask;
    QEL_CountedPointer<QEL_ZARNFile> mpFile;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator{new QEL_DataBlockAllocator()};
};

// The writes are byte counts, one per call. The blocks after close include those already sent
// before it.
struct WriteCase {
    const char* name;
    std::vector<size_t> writes;
    size_t blocksBeforeClose;
    std::vector<std::string> blocksAfterClose;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZarnFileWrite : public ZarnFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ZarnFileWrite, CutsBlocksAtTheSessionBlockSizeAndSendsThePendingOneAtClose)
{
    const WriteCase& c = GetParam();
    QEL_ZARNFile& file = open(QEL_ZARNFile::kBackupMode);
    std::string all;
    for (size_t n : c.writes) {
        std::string bytes;
        for (size_t i = 0; i < n; ++i) {
            // The letters continue across writes, so a lost or swapped byte shows in the blocks.
            // With {5, 11} the second write starts at 'f'. No row exceeds 20 bytes, so no letter
            // repeats.
            bytes.push_back(static_cast<char>('a' + (all.size() + i) % 26));
        }
        all += bytes;
        write(file, bytes);
    }
    // Full blocks leave during the writes and only they are counted so far: after 9 bytes one
    // block is out and "i" is still pending.
    EXPECT_EQ(mpcTask->written().size(), c.blocksBeforeClose);
    EXPECT_EQ(file.getBlockCount(), c.blocksBeforeClose);
    EXPECT_EQ(file.close(), 0u);
    EXPECT_EQ(mpcTask->written(), c.blocksAfterClose);
    EXPECT_EQ(mpcTask->closes(), 1);
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    // Numbering starts at zero in the low word while the high word stays 0, so 20 bytes give
    // (0,0), (0,1) and (0,2). The block sent by close continues the same series.
    for (uint32_t i = 0; i < c.blocksAfterClose.size(); ++i) {
        expected.emplace_back(0, i);
    }
    EXPECT_EQ(mpcTask->sequences(), expected);
}

// Totals that are a multiple of 8 leave nothing for close to send, and zero bytes produce no empty
// block. In the row of four threes, the third write reaches 9 bytes and completes "abcdefgh";
// close then sends "ijkl".
INSTANTIATE_TEST_SUITE_P(
    Table, ZarnFileWrite,
    ::testing::Values(WriteCase{"NothingWritten", {}, 0, {}}, WriteCase{"ZeroBytes", {0}, 0, {}},
                      WriteCase{"ExactlyOneBlock", {8}, 1, {"abcdefgh"}},
                      WriteCase{"OneByteMore", {9}, 1, {"abcdefgh", "i"}},
                      WriteCase{"SmallWritesFillABlock", {3, 3, 3, 3}, 1, {"abcdefgh", "ijkl"}},
                      WriteCase{"OneWriteOfTwoBlocksAndABit", {20}, 2, {"abcdefgh", "ijklmnop", "qrst"}},
                      WriteCase{"WritesEndingOnTheBoundary", {5, 11}, 2, {"abcdefgh", "ijklmnop"}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(ZarnFileTest, ReadDrainsTheDeliveredBlocksThenAnswersTheEnd)
{
    QEL_ZARNFile& file = open(2);
    deliver("abc");
    deliver("defgh");
    char buffer[16] = {};
    // The 77 is a marker: a read of length zero succeeds and must leave the count untouched.
    uint64_t count = 77;
    EXPECT_EQ(file.read(buffer, 0, &count), 0);
    EXPECT_EQ(count, 77u);
    // Four bytes span both blocks: "abc" from the first and "d" from the second.
    EXPECT_EQ(file.read(buffer, 4, &count), 0);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Sixteen bytes are asked for and four remain. A short read still answers 0; the end is
    // reported only by the next call, with a count of 0.
    EXPECT_EQ(file.read(buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    EXPECT_EQ(file.read(buffer, sizeof buffer, &count), QEL_ZARNFile::kEndOfObject);
    EXPECT_EQ(count, 0u);
    // The count pointer may be left out, and the end is answered again on a repeated read.
    EXPECT_EQ(file.read(buffer, sizeof buffer), QEL_ZARNFile::kEndOfObject);
}

TEST_F(ZarnFileTest, ClosingTwiceDoesNothingMoreAndAWriteAfterCloseIsRefused)
{
    QEL_ZARNFile& file = open(QEL_ZARNFile::kArchiveMode);
    // Three bytes are less than a block, so they wait for close. The second close must neither
    // send them again nor close the task again.
    write(file, "abc");
    EXPECT_EQ(file.close(), 0u);
    EXPECT_EQ(file.close(), 0u);
    EXPECT_EQ(mpcTask->closes(), 1);
    EXPECT_EQ(mpcTask->written(), std::vector<std::string>{"abc"});
    std::unique_ptr<QEL_IllegalStateException> refused =
        zarntest::thrown<QEL_IllegalStateException>([&] { write(file, "def"); });
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->getMessage().getNumber(), 9211);
    EXPECT_NE(str(refused->getMessage()).find("closed"), std::string::npos);
    // The refused bytes never reach the task, not even as a pending block.
    EXPECT_EQ(mpcTask->written(), std::vector<std::string>{"abc"});
}

TEST_F(ZarnFileTest, AReadModeRefusesWrites)
{
    QEL_ZARNFile& file = open(5);
    std::unique_ptr<QEL_IllegalStateException> refused =
        zarntest::thrown<QEL_IllegalStateException>([&] { write(file, "abc"); });
    ASSERT_NE(refused, nullptr);
    // The refusal names the mode number the file was opened with.
    EXPECT_NE(str(refused->getMessage()).find("mode=5"), std::string::npos);
}

TEST_F(ZarnFileTest, ClosingARestoreAbortsItWithReasonOne)
{
    QEL_ZARNFile& file = open(2);
    deliver("abc");
    char buffer[2];
    // Two of three bytes are read, so the restore is closed with data still left in it.
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
    EXPECT_EQ(file.close(), 0u);
    EXPECT_EQ(file.close(), 0u);
    // The first close aborts the task with true and the second adds no further abort. Unlike a
    // written file, the task is never closed.
    EXPECT_EQ(mpcTask->abortArguments(), std::vector<bool>{true});
    EXPECT_EQ(mpcTask->closes(), 0);
}

}  // namespace
