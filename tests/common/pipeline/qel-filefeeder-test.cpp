/*
 * Sends a generated file through the backup pipeline and back through the restore pipeline, then
 * compares the bytes. On the way out, the feeder writes to an asynchronous task whose successor is
 * a storage task; on the way back, the drain reads from a second pair built the same way. The
 * backup leaves two things the restore depends on: the id of the stored container object, read
 * from the catalogue, and the object information in the creation info, which is entered into the
 * factory by hand. Each pair is started before data flows and released head first. A separate test
 * covers a source file that does not exist.
 */
#include "common/pipeline/qel-filefeeder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-asynctask.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-filedrain.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/qel-object-description.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-exception.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using namespace zarntest;

// The data key and the mux key both carry this id, so the restore asks for the backup that was
// just stored.
const char* const kBid = "2024010112000002";

// Makes keepObjectDescription callable from the test. The factory gets a null pool, since the
// storage tasks here are given their session pool directly.
class KeepingFactory : public QEL_SimpleSessionFactory {
public:
    KeepingFactory() : QEL_SimpleSessionFactory(nullptr, QEL_WString("restore"), QEL_WString(""), QEL_FakeMode(), false)
    {}
    using QEL_SimpleSessionFactory::keepObjectDescription;
};

// Reads in binary mode so no byte is translated. A file that cannot be opened yields an empty
// string, not an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file goes through feeder, asynchronous task and storage task into a
// stand-in root and back through the drain, byte for byte; neither way holds
// more than the queue's 50 blocks, one in each thread's hands and one more.
class FileRoundTripTest : public ZarnTest, public ::testing::WithParamInterface<size_t> {
protected:
    void SetUp() override
    {
        ZarnTest::SetUp();
        mpPool = std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(mConfig.c_str()), 4, false,
                                                                    QEL_WString("SIMPLE"), 0);
    }
    void TearDown() override
    {
        // The fixture gives up its pool and waits for the threads before the base class tears
        // down, so no task thread is still running at that point.
        mpPool.reset();
        QEL_Thread::joinAllThreads();
        ZarnTest::TearDown();
    }

    QEL_MuxKey muxKey() const
    {
        QEL_ServerInfo info = serverInfo();
        info.setServerNumber(1);
        return QEL_MuxKey(QEL_WString(kBid), QEL_CString("host"), info, false, 0, 1);
    }

    // Puts an asynchronous task in front of the given tail. The caller still has to call start()
    // and later release both tasks.
    static QEL_CountedPointer<QEL_AsyncTask> async(QEL_Task::Mode mode, const QEL_CountedPointer<QEL_Task>& pcTail)
    {
        QEL_CountedPointer<QEL_AsyncTask> pcTask(new QEL_AsyncTask(std::make_shared<QEL_ThreadServicePolicy>(), mode,
                                                                   256, 512, QEL_WString(u"pcQEL_AsyncTask")));
        pcTask->setSuccessor(pcTail);
        return pcTask;
    }

    std::shared_ptr<QEL_ZARNSessionResouceController> mpPool;
    QEL_CountedPointer<KeepingFactory> mpcFactory{new KeepingFactory()};
};

TEST_P(FileRoundTripTest, FileComesBackByteForByte)
{
    const size_t size = GetParam();
    const uint32_t blockSize = 4096;
    const std::string source = mDir + "/source.dat";
    const std::string target = mDir + "/target.dat";
    {
        // Seeding with the size gives the same bytes on every run, while random content makes
        // swapped or repeated blocks show up in the comparison.
        std::string bytes(size, '\0');
        std::mt19937 random(static_cast<uint32_t>(size));
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the feeder opens it.
        std::ofstream(source, std::ios::binary) << bytes;
    }

    QEL_BackupMessage backup;
    const QEL_DataKey dataKey(QEL_WString(source.c_str()), QEL_WString(kBid));
    backup.addDataKey(dataKey);
    QEL_ServerInfo info = muxKey().getServerInfo();
    backup.addServer(info);
    backup.setSizeValue(int64_t(size));
    QEL_CreationInfo backupInfo(backup, blockSize, *mpcFactory);
    backupInfo.getObjectInfo(0).mFileAttributes.fl_size = int64_t(size);
    backupInfo.addServer(muxKey());
    {
        QEL_CountedPointer<QEL_ZarnTask> pcTail(new QEL_ZarnTask(backupInfo, mpPool, 0));
        QEL_CountedPointer<QEL_AsyncTask> pcHead = async(QEL_Task::BACKUP, QEL_CountedPointer<QEL_Task>(pcTail.get()));
        pcHead->start();
        // Resetting the peak just before feeding limits the measurement to this transfer. The
        // 300000-byte case needs at least 74 blocks of 4096 bytes, so it would exceed the limit of
        // 52 if the whole file were held at once.
        QEL_DataBlock::resetPeak();
        EXPECT_EQ(QEL_FileFeeder::feed(source, *pcHead, blockSize), size);
        pcHead->closeBackup();
        EXPECT_LE(QEL_DataBlock::getPeakLiveCount(), 52);
        // The stubs are written on the storage task itself, after closeBackup() has ended the data
        // flow and before either task is released.
        pcTail->writeStubs(backupInfo.getObjectInfo(0), backupInfo.getDataKey(0));
        pcHead->releaseResource();
        pcTail->releaseResource();
    }
    const std::vector<BRV_Catalogue::ObjectRow> rows = objects("lumomux");
    ASSERT_EQ(rows.size(), 1u);

    QEL_MuxKey where = muxKey();
    where.setRestoreInfo(new QEL_RestoreInfo(rows[0].id, QEL_RestoreInfo::kDiskMedia, {0, 0, 0, 0, 0}));
    QEL_RestoreMessage restore;
    restore.addDataKey(dataKey);
    restore.addMuxKey(where);
    // The restore uses the object information of the backup. It is entered under the data key and
    // the full description of the very mux key that the restore asks for.
    auto* pDescription = new QEL_Object_Description();
    pDescription->mObjectInfo = backupInfo.getObjectInfo(0);
    mpcFactory->keepObjectDescription(QEL_SimpleSessionFactory::ObjDescKey(dataKey, where.getFullBackupDescription()),
                                      pDescription);
    QEL_CreationInfo restoreInfo(restore, *mpcFactory);
    restoreInfo.addServer(where);
    {
        QEL_CountedPointer<QEL_ZarnTask> pcTail(new QEL_ZarnTask(restoreInfo, mpPool, 0));
        QEL_CountedPointer<QEL_AsyncTask> pcHead = async(QEL_Task::RESTORE, QEL_CountedPointer<QEL_Task>(pcTail.get()));
        pcHead->start();
        QEL_DataBlock::resetPeak();
        EXPECT_EQ(QEL_FileDrain::drain(*pcHead, target), size);
        EXPECT_LE(QEL_DataBlock::getPeakLiveCount(), 52);
        pcHead->releaseResource();
        pcTail->releaseResource();
    }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole content of both files.
    EXPECT_TRUE(readFile(target) == readFile(source));
}

// The sizes cover a partly filled block, exactly one block, and 73 full blocks followed by 992
// bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, FileRoundTripTest, ::testing::Values(size_t(1), size_t(4096), size_t(300000)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "bytes_" + std::to_string(info.param);
                         });

TEST(FileFeederTest, MissingFileRaises)
{
    QEL_CountedPointer<QEL_ZarnTask> none;
    EXPECT_THROW(
        {
            struct Nothing : QEL_Task {
                // A minimal task that discards writes and returns empty reads. It has no queue or
                // thread, so the exception must come out of the feed call itself.
                Nothing() : QEL_Task(BACKUP, QEL_WString(u"n"), 0, 0) {}
                QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }
                void doWrite(QEL_OnlyPointer<QEL_DataMessage>) override {}
                QEL_OnlyPointer<QEL_DataMessage> doRead() override { return {}; }
                QEL_DataBlockAllocator::PropertyTable mTable;
            };
            QEL_CountedPointer<Nothing> pcTask(new Nothing());
            QEL_FileFeeder::feed("/nonexistent/korvane/file", *pcTask, 100);
        },
        QEL_Exception);
}

}  // namespace
