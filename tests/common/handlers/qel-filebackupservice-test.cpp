// The file backup service on its own thread against a recording head task:
// one block per block size with its sequence number, nothing for an empty
// file, and a read error that fails the line without closeBackup.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/handlers/qel-filebackupservice.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "tests/common/handlers/backup-road-test-support.h"

namespace roadtest {
namespace {

// A head task that records each block's sequence number and length.
class SequenceTask : public QEL_Task {
public:
    SequenceTask() : QEL_Task(BACKUP, QEL_WString(u"pcSequenceTask"), 0x400, 0x800) {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }

    // Equality covers both members, which lets the test compare whole vectors of blocks and so
    // check their order and number as well.
    struct Block {
        uint64_t sequence;
        uint32_t length;
        bool operator==(const Block& other) const { return sequence == other.sequence && length == other.length; }
    };
    // Hands out a copy made under the lock, since doWrite may still append while the caller looks
    // at the result.
    std::vector<Block> blocks()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBlocks;
    }
    int32_t closes()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCloses;
    }

protected:
    // Keeps only the number and the length, so the test can check how the file was cut but not the
    // bytes.
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override
    {
        const dsStruct64_t sequence = pMessage->getSequence();
        std::lock_guard<std::mutex> lock(mMutex);
        // The cast widens the high half before the shift, so hi = 1 and lo = 2 give 4294967298 and
        // no bits are lost.
        mBlocks.push_back(
            Block{(static_cast<uint64_t>(sequence.hi) << 32) | sequence.lo, pMessage->getPayloadLength()});
    }
    // The head task is only written to here, so a read has nothing to give and returns an empty
    // pointer.
    QEL_OnlyPointer<QEL_DataMessage> doRead() override { return QEL_OnlyPointer<QEL_DataMessage>(); }
    void doCloseBackup() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCloses;
    }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
    std::mutex mMutex;
    std::vector<Block> mBlocks;
    int32_t mCloses = 0;
};

// gtest finds this by argument lookup and prints a mismatching block as {1, 10} instead of raw
// bytes.
void PrintTo(const SequenceTask::Block& b, std::ostream* os)
{
    *os << "{" << b.sequence << ", " << b.length << "}";
}

struct ServiceCase {
    const char* name;
    const char* file;  // "-unreadable" fails the second read
    size_t size;
    std::vector<SequenceTask::Block> blocks;
    // closed is the expected doCloseBackup call, failed the expected ABORTED state and the single
    // VQM4007E; each row sets exactly one of the two.
    bool closed;
    bool failed;
};

void PrintTo(const ServiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileBackupServiceRun : public zarntest::ZarnTest, public ::testing::WithParamInterface<ServiceCase> {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        // The maker is a static hook that outlives the fixture object, so TearDown has to take it
        // out again or later tests would open their files through WatchedFile.
        QEL_DataFile::setMakerForTesting(&WatchedFile::make);
    }
    void TearDown() override
    {
        QEL_DataFile::setMakerForTesting(nullptr);
        zarntest::ZarnTest::TearDown();
    }
    // Counts log texts that contain the message id; a text counts once however often the id occurs
    // in it.
    size_t logged4007() const
    {
        size_t n = 0;
        for (const std::string& text : mpLog->texts(-1)) {
            n += text.find("VQM4007E") != std::string::npos ? 1 : 0;
        }
        return n;
    }
};

TEST_P(FileBackupServiceRun, BlocksFollowTheFile)
{
    const ServiceCase& c = GetParam();
    const std::string name = mDir + "/" + c.file;
    writeFile(name, noise(c.size, 9));
    QEL_CountedPointer<SequenceTask> head(new SequenceTask());
    head->start();
    FileAttributes attributes{};
    // The block size of 4096 is what the expected lengths in the table are built on; change both
    // together.
    auto service = std::make_shared<QEL_FileBackupService>(
        QEL_WString(QEL_CString(name.c_str())), QEL_CountedPointer<QEL_Task>(head.get()), 4096,
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger>(), std::make_shared<QEL_ThreadServicePolicy>(),
        QEL_FileInformationMessage::Info(), QEL_FakeMode(), &attributes);
    // Checked before start(), so the size has to be filled in by the constructor and not by the
    // service's thread.
    EXPECT_EQ(attributes.fl_size, static_cast<int64_t>(c.size));
    service->start();
    // STOPPED and then join() make sure the service's thread has ended before the blocks, the
    // closes and the state are compared.
    service->waitForState(QEL_Service::STOPPED);
    service->join();
    EXPECT_EQ(head->blocks(), c.blocks);
    EXPECT_EQ(head->closes(), c.closed ? 1 : 0);
    EXPECT_EQ(head->getState(), c.failed ? QEL_Task::ABORTED : QEL_Task::CLOSED);
    EXPECT_EQ(logged4007(), c.failed ? 1u : 0u);
}

// 3 * 4096 bytes end exactly on a block boundary and give three blocks with no empty fourth; 4106
// bytes give 4096 and then 10. In the unreadable row the first block has already reached the head
// when the second read fails, so {0, 4096} stays recorded.
INSTANTIATE_TEST_SUITE_P(
    Files, FileBackupServiceRun,
    ::testing::Values(ServiceCase{"EmptyFileGivesNoBlock", "empty", 0, {}, true, false},
                      ServiceCase{"ThreeBlockSizes", "three", 3 * 4096, {{0, 4096}, {1, 4096}, {2, 4096}}, true, false},
                      ServiceCase{"ShortLastBlock", "short", 4096 + 10, {{0, 4096}, {1, 10}}, true, false},
                      ServiceCase{
                          "ReadErrorFailsTheLineWithoutClose", "bad-unreadable", 3 * 4096, {{0, 4096}}, false, true}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace roadtest
