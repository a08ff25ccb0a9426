// Several files, each fed on a thread of its own, share one container on the
// stand-in server through a multiplexer in one session; a restore takes a
// subset of them back out, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-filedrain.h"
#include "common/pipeline/qel-filefeeder.h"
#include "common/pipeline/qel-muxintask.h"
#include "common/pipeline/qel-muxtask.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/qel-object-description.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "pipeline-test-support.h"
#include "session-test-support.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using namespace zarntest;

const char* const kBid = "2024010112000003";
constexpr uint32_t kBlockSize = 4096;

class KeepingFactory : public QEL_SimpleSessionFactory {
public:
    KeepingFactory() : QEL_SimpleSessionFactory(nullptr, QEL_WString("backup"), QEL_WString(""), QEL_FakeMode(), false)
    {}
    using QEL_SimpleSessionFactory::keepObjectDescription;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stage in front of a multiplexer input that passes everything on; it can
// fail its start before it starts the input.
class FrontTask : public QEL_Task {
public:
    FrontTask(const QEL_CountedPointer<QEL_Task>& pcInput, bool failStart)
        : QEL_Task(BACKUP, QEL_WString(u"pcFrontTask"), 0x400, 0x800),
          mpcInput(pcInput),
          mFailStart(failStart)
    {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }

protected:
    void doStart() override
    {
        if (mFailStart) {
            throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", "muxsession-test", 1, "start fails"));
        }
        mpcInput->start();
    }
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override { mpcInput->write(std::move(pMessage)); }
    QEL_OnlyPointer<QEL_DataMessage> doRead() override { return mpcInput->read(); }
    void doCloseBackup() override { mpcInput->closeBackup(); }
    void doAbort() override { mpcInput->abort(false); }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
    QEL_CountedPointer<QEL_Task> mpcInput;
    bool mFailStart;
};

class MuxSessionTest : public ZarnTest {
protected:
    void SetUp() override
    {
        ZarnTest::SetUp();
        mpPool = std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(mConfig.c_str()), 4, false,
                                                                    QEL_WString("SIMPLE"), 0);
    }
    void TearDown() override
    {
        mpcMux = QEL_CountedPointer<QEL_MuxTask>();
        mInputs.clear();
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

    QEL_DataKey dataKey(size_t file) const { return QEL_DataKey(QEL_WString(source(file).c_str()), QEL_WString(kBid)); }
    std::string source(size_t file) const { return path("/source", file); }
    std::string target(size_t file) const { return path("/target", file); }
    // Built by appending: the operator+ forms draw a false warning from
    // g++ 12 in Release builds.
    std::string path(const char* name, size_t file) const
    {
        std::string text(mDir);
        text.append(name).append(std::to_string(file)).append(".dat");
        return text;
    }

    // One session: the multiplexer's inputs are the head tasks of the lines,
    // the storage task its successor; every task registered.
    QEL_CountedPointer<QEL_SessionManager> session(QEL_CreationInfo* pInfo, const std::vector<uint64_t>& lines,
                                                   int64_t frontFailingAt = -1)
    {
        QEL_CountedPointer<QEL_SessionManager> pcManager(new QEL_SessionManager(QEL_FakeMode()));
        const QEL_Task::Mode mode = pInfo->isRestore() ? QEL_Task::RESTORE : QEL_Task::BACKUP;
        QEL_CountedPointer<QEL_ZarnTask> pcTail(new QEL_ZarnTask(*pInfo, mpPool, 0));
        QEL_CountedPointer<QEL_MuxTask> pcMux(new QEL_MuxTask(std::make_shared<QEL_ThreadServicePolicy>(),
                                                              pInfo->getMux(), mode, 1024, 2048,
                                                              QEL_WString(u"pcQEL_MuxTask")));
        pcMux->setSuccessor(QEL_CountedPointer<QEL_Task>(pcTail.get()));
        mpcMux = pcMux;
        // Registered before the lines, as the session factory does, so the
        // session releases the multiplexer before its inputs.
        pcManager->addTask(QEL_CountedPointer<QEL_Task>(pcMux.get()));
        mInputs.clear();
        for (uint64_t line : lines) {
            QEL_CountedPointer<QEL_MuxInTask> pcInput = pcMux->getInput(pInfo->getMuxIndex(line));
            mInputs.push_back(pcInput);
            QEL_CountedPointer<QEL_Task> pcHead(pcInput.get());
            if (frontFailingAt >= 0) {
                // Each line gets a stage in front of its input, as a
                // compressed line has; the one of the line named fails its
                // start before it starts the input.
                pcHead = new FrontTask(QEL_CountedPointer<QEL_Task>(pcInput.get()),
                                       static_cast<int64_t>(line) == frontFailingAt);
                pcManager->addTask(pInfo->getDataKey(line), QEL_CountedPointer<QEL_Task>(pcInput.get()));
            }
            pcManager->addHeadTask(pInfo->getDataKey(line), pcHead);
        }
        pcManager->addTailTask(pInfo->getMuxKey(0), QEL_CountedPointer<QEL_TailTask>(pcTail.get()));
        pcManager->addEventHandler(
            QEL_OnlyPointer<QEL_SessionManager::EventHandler>(new pipetest::LoggingHandler("h", mLog)));
        return pcManager;
    }

    // The backup of one stream of files, file n of bytes + n bytes of one
    // letter, a line each; the creation info for the session to own.
    QEL_CreationInfo* streamOf(size_t files, size_t bytes, QEL_BackupMessage& backup, std::vector<uint64_t>& lines)
    {
        for (size_t file = 0; file < files; ++file) {
            std::ofstream(source(file), std::ios::binary)
                << std::string(bytes + file, static_cast<char>('a' + file % 26));
            backup.addDataKey(dataKey(file));
            lines.push_back(file);
        }
        QEL_ServerInfo info = muxKey().getServerInfo();
        backup.addServer(info);
        auto* pInfo = new QEL_CreationInfo(backup, kBlockSize, *mpcFactory);
        pInfo->addServer(muxKey());
        return pInfo;
    }

    std::shared_ptr<QEL_ZARNSessionResouceController> mpPool;
    QEL_CountedPointer<KeepingFactory> mpcFactory{new KeepingFactory()};
    std::vector<QEL_CountedPointer<QEL_MuxInTask>> mInputs;
    QEL_CountedPointer<QEL_MuxTask> mpcMux;  // of the last session made
    pipetest::EventLog mLog;
};

TEST_F(MuxSessionTest, FourFilesShareOneContainerAndTwoComeBack)
{
    const std::vector<size_t> sizes{5000, 12288, 1, 30001};
    QEL_BackupMessage backup;
    for (size_t file = 0; file < sizes.size(); ++file) {
        std::string bytes(sizes[file], '\0');
        std::mt19937 random(static_cast<uint32_t>(file + 1));
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        std::ofstream(source(file), std::ios::binary) << bytes;
        backup.addDataKey(dataKey(file));
    }
    QEL_ServerInfo info = muxKey().getServerInfo();
    backup.addServer(info);
    auto* pBackupInfo = new QEL_CreationInfo(backup, kBlockSize, *mpcFactory);
    for (size_t file = 0; file < sizes.size(); ++file) {
        pBackupInfo->getObjectInfo(file).mFileAttributes.fl_size = int64_t(sizes[file]);
    }
    pBackupInfo->addServer(muxKey());
    std::vector<VornObjectInfo> storedInfo;
    for (size_t file = 0; file < sizes.size(); ++file) {
        storedInfo.push_back(pBackupInfo->getObjectInfo(file));
    }

    const int32_t threadsBefore = QEL_Thread::getRunningCount();
    {
        QEL_CountedPointer<QEL_SessionManager> pcManager = session(pBackupInfo, {0, 1, 2, 3});
        pcManager->startBackup(backup, QEL_OnlyPointer<QEL_CreationInfo>(pBackupInfo), {});
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcManager->start();
        std::vector<std::thread> feeders;
        for (size_t file = 0; file < sizes.size(); ++file) {
            feeders.emplace_back([this, file, &sizes] {
                EXPECT_EQ(QEL_FileFeeder::feed(source(file), *mInputs[file], kBlockSize), sizes[file]);
                mInputs[file]->closeBackup();
            });
        }
        for (std::thread& feeder : feeders) {
            feeder.join();
        }
        EXPECT_EQ(pcManager->getState(), QEL_SessionManager::DONE);
        // The session released its tasks: no dispatcher thread is left.
        EXPECT_EQ(QEL_Thread::getRunningCount(), threadsBefore);
    }
    const std::string done = mLog.lines().back();
    EXPECT_EQ(done.rfind("h done [", 0), 0u) << done;
    EXPECT_NE(done.find("] []"), std::string::npos) << done;
    const std::vector<BRV_Catalogue::ObjectRow> containers = objects("lumomux");
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(objects("lumo").size(), 4u);

    // Files 1 and 3 back out of the one container.
    QEL_MuxKey where = muxKey();
    where.setRestoreInfo(new QEL_RestoreInfo(containers[0].id, QEL_RestoreInfo::kDiskMedia, {0, 0, 0, 0, 0}));
    QEL_RestoreMessage restore;
    for (size_t file : {size_t(1), size_t(3)}) {
        restore.addDataKey(dataKey(file));
        auto* pDescription = new QEL_Object_Description();
        pDescription->mObjectInfo = storedInfo[file];
        mpcFactory->keepObjectDescription(
            QEL_SimpleSessionFactory::ObjDescKey(dataKey(file), where.getFullBackupDescription()), pDescription);
    }
    restore.addMuxKey(where);
    auto* pRestoreInfo = new QEL_CreationInfo(restore, *mpcFactory);
    pRestoreInfo->addServer(where);
    {
        QEL_CountedPointer<QEL_SessionManager> pcManager = session(pRestoreInfo, {0, 1});
        pcManager->startRestore(restore, QEL_OnlyPointer<QEL_CreationInfo>(pRestoreInfo), {});
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcManager->start();
        std::vector<std::thread> drains;
        const size_t files[] = {1, 3};
        for (size_t i = 0; i < 2; ++i) {
            drains.emplace_back([this, i, &files, &sizes] {
                EXPECT_EQ(QEL_FileDrain::drain(*mInputs[i], target(files[i])), sizes[files[i]]);
                // Read to its end, the line ends.
                mInputs[i]->abort(true);
            });
        }
        for (std::thread& drain : drains) {
            drain.join();
        }
        EXPECT_EQ(pcManager->getState(), QEL_SessionManager::DONE);
        EXPECT_EQ(QEL_Thread::getRunningCount(), threadsBefore);
    }
    EXPECT_TRUE(readFile(target(1)) == readFile(source(1)));
    EXPECT_TRUE(readFile(target(3)) == readFile(source(3)));
}

std::string lineOfThreeName(const ::testing::TestParamInfo<int64_t>& info)
{
    const char* const names[] = {"FirstOfThree", "SecondOfThree", "ThirdOfThree"};
    return names[info.param];
}

// The line of three whose start fails.
class MuxFailedStartTest : public MuxSessionTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(MuxFailedStartTest, EveryInputEndsAndTheSessionIsDone)
{
    QEL_BackupMessage backup;
    for (size_t file = 0; file < 3; ++file) {
        backup.addDataKey(dataKey(file));
    }
    QEL_ServerInfo info = muxKey().getServerInfo();
    backup.addServer(info);
    auto* pInfo = new QEL_CreationInfo(backup, kBlockSize, *mpcFactory);
    pInfo->addServer(muxKey());
    const int32_t threadsBefore = QEL_Thread::getRunningCount();
    {
        QEL_CountedPointer<QEL_SessionManager> pcManager = session(pInfo, {0, 1, 2}, GetParam());
        pcManager->startBackup(backup, QEL_OnlyPointer<QEL_CreationInfo>(pInfo), {});
        EXPECT_EQ(pipetest::numberOf([&] { pcManager->start(); }), 9211);
        EXPECT_EQ(pcManager->getState(), QEL_SessionManager::DONE);
        for (size_t line = 0; line < mInputs.size(); ++line) {
            EXPECT_EQ(mInputs[line]->getState(), QEL_Task::ABORTED) << "input " << line;
        }
        EXPECT_EQ(QEL_Thread::getRunningCount(), threadsBefore) << "the multiplexer's dispatcher ended";
    }
    for (size_t file = 0; file < 3; ++file) {
        EXPECT_EQ(mLog.count(pipetest::cat({"h failure ", source(file)})), 1) << file;
    }
    EXPECT_TRUE(objects("lumomux").empty()) << "no container was committed";
    EXPECT_TRUE(objects("lumo").empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, MuxFailedStartTest, ::testing::Values(0, 1, 2), lineOfThreeName);

// A stream of files closed on a thread each: how many of the inputs are
// still in the multiplexer's commit when the session tells its end. Lines
// headed by their input end on the committing thread, so the end is told
// before any waiting input is woken (every input is still in the commit);
// lines with a stage in front of their input end on their own threads, each
// after its wake-up.
struct StreamEndCase {
    const char* name;
    size_t files;
    bool staged;        // a stage in front of every input
    uint64_t inCommit;  // inputs in the commit when the session is done
};

void PrintTo(const StreamEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaitersAtEnd : public QEL_SessionManager::EventHandler {
public:
    WaitersAtEnd(QEL_MuxTask& mux, std::shared_ptr<int64_t> pWaiting) : mMux(mux), mpWaiting(std::move(pWaiting)) {}
    void onSessionDone(QEL_SessionManager& /*manager*/, const QEL_SessionManager::KeyList& /*succeeded*/,
                       const QEL_SessionManager::KeyList& /*pending*/) override
    {
        *mpWaiting = static_cast<int64_t>(mMux.getInputsInCommit());
    }

private:
    QEL_MuxTask& mMux;
    std::shared_ptr<int64_t> mpWaiting;
};

class MuxStreamEndTest : public MuxSessionTest, public ::testing::WithParamInterface<StreamEndCase> {};

TEST_P(MuxStreamEndTest, IsToldWithoutWakingTheWaitingInputs)
{
    const StreamEndCase& c = GetParam();
    QEL_BackupMessage backup;
    std::vector<uint64_t> lines;
    QEL_CreationInfo* pInfo = streamOf(c.files, 4096, backup, lines);
    auto pWaiting = std::make_shared<int64_t>(-1);
    {
        // No line's stage fails its start.
        QEL_CountedPointer<QEL_SessionManager> pcManager =
            session(pInfo, lines, c.staged ? static_cast<int64_t>(c.files) : -1);
        pcManager->addEventHandler(
            QEL_OnlyPointer<QEL_SessionManager::EventHandler>(new WaitersAtEnd(*mpcMux, pWaiting)));
        pcManager->startBackup(backup, QEL_OnlyPointer<QEL_CreationInfo>(pInfo), {});
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcManager->start();
        std::vector<QEL_CountedPointer<QEL_Task>> heads;
        for (size_t file = 0; file < c.files; ++file) {
            heads.push_back(pcManager->getTask(dataKey(file)));
        }
        std::vector<std::thread> feeders;
        for (size_t file = 0; file < c.files; ++file) {
            feeders.emplace_back([this, file, &heads] {
                EXPECT_EQ(pipetest::numberOf([&] {
                              QEL_FileFeeder::feed(source(file), *heads[file], kBlockSize);
                              heads[file]->closeBackup();
                          }),
                          0)
                    << file;
            });
        }
        for (std::thread& feeder : feeders) {
            feeder.join();
        }
        EXPECT_EQ(pcManager->getState(), QEL_SessionManager::DONE);
        for (size_t file = 0; file < c.files; ++file) {
            EXPECT_EQ(heads[file]->getState(), QEL_Task::CLOSED) << file;
        }
    }
    EXPECT_EQ(*pWaiting, static_cast<int64_t>(c.inCommit));
    for (size_t file = 0; file < c.files; ++file) {
        EXPECT_EQ(mLog.count(pipetest::cat({"h success ", source(file)})), 1) << file;
    }
    EXPECT_EQ(objects("lumo").size(), c.files);
    EXPECT_EQ(objects("lumomux").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Streams, MuxStreamEndTest,
                         ::testing::Values(StreamEndCase{"TwoFiles", 2, false, 2},
                                           StreamEndCase{"EightFiles", 8, false, 8},
                                           StreamEndCase{"ThirtyTwoFiles", 32, false, 32},
                                           StreamEndCase{"EightFilesBehindAStage", 8, true, 0}),
                         [](const ::testing::TestParamInfo<StreamEndCase>& info) {
                             return std::string(info.param.name);
                         });

// A stream of files whose stubs share one commit with the container: each
// file's success is told only when its stub is committed, and a batch whose
// commit fails reports every file of it as failed.
struct BatchCase {
    const char* name;
    const char* fault;                  // option-file lines
    void (*config)(BRV_ServerConfig&);  // server settings, or none
    size_t files;
    int32_t succeeded;
    size_t stubs;  // stored stubs
    size_t containers;
};

void PrintTo(const BatchCase& c, std::ostream* os)
{
    *os << c.name;
}

// The stub's low-level name is the path from its last delimiter on.
bool namesFile(const BRV_Catalogue::ObjectRow& stub, const std::string& file)
{
    return stub.ll.size() >= file.size() && stub.ll.compare(stub.ll.size() - file.size(), file.size(), file) == 0;
}

// What the successes told were, and how many of them came before the file's
// stub was committed (seen by another connection to the catalogue). The
// session manager owns the handler; the test keeps this.
struct SuccessSeen {
    std::mutex mutex;
    std::vector<std::string> succeeded;
    int32_t notYetStored = 0;
};

class DurableCheck : public QEL_SessionManager::EventHandler {
public:
    DurableCheck(std::shared_ptr<SuccessSeen> pSeen, std::function<std::vector<BRV_Catalogue::ObjectRow>()> stubs)
        : mpSeen(std::move(pSeen)),
          mStubs(std::move(stubs))
    {}
    void onSuccess(QEL_SessionManager& /*manager*/, const QEL_DataKey& key) override
    {
        const std::string file = pipetest::fileOf(key);
        bool stored = false;
        for (const BRV_Catalogue::ObjectRow& row : mStubs()) {
            stored = stored || namesFile(row, file);
        }
        std::lock_guard<std::mutex> lock(mpSeen->mutex);
        mpSeen->succeeded.push_back(file);
        mpSeen->notYetStored += stored ? 0 : 1;
    }

private:
    std::shared_ptr<SuccessSeen> mpSeen;
    std::function<std::vector<BRV_Catalogue::ObjectRow>()> mStubs;
};

class MuxBatchTest : public MuxSessionTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(MuxBatchTest, AFileCountsAsStoredOnlyOnceItsBatchIsCommitted)
{
    const BatchCase& c = GetParam();
    writeOptionFile(kServer, c.fault);
    if (c.config != nullptr) {
        changeConfig(c.config);
    }
    QEL_BackupMessage backup;
    std::vector<uint64_t> lines;
    QEL_CreationInfo* pInfo = streamOf(c.files, 100, backup, lines);
    auto pSeen = std::make_shared<SuccessSeen>();
    {
        QEL_CountedPointer<QEL_SessionManager> pcManager = session(pInfo, lines);
        pcManager->addEventHandler(QEL_OnlyPointer<QEL_SessionManager::EventHandler>(
            new DurableCheck(pSeen, [this] { return objects("lumo"); })));
        pcManager->startBackup(backup, QEL_OnlyPointer<QEL_CreationInfo>(pInfo), {});
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcManager->start();
        std::vector<std::thread> feeders;
        for (size_t file = 0; file < c.files; ++file) {
            feeders.emplace_back([this, file] {
                // A line whose stub fails raises from its close; the
                // session tells it as failed.
                pipetest::numberOf([&] {
                    QEL_FileFeeder::feed(source(file), *mInputs[file], kBlockSize);
                    mInputs[file]->closeBackup();
                });
            });
        }
        for (std::thread& feeder : feeders) {
            feeder.join();
        }
        EXPECT_EQ(pcManager->getState(), QEL_SessionManager::DONE);
    }
    int32_t failures = 0;
    for (size_t file = 0; file < c.files; ++file) {
        failures += mLog.count(pipetest::cat({"h failure ", source(file)}));
    }
    const std::vector<std::string> succeeded = pSeen->succeeded;
    EXPECT_EQ(static_cast<int32_t>(succeeded.size()), c.succeeded);
    EXPECT_EQ(failures, static_cast<int32_t>(c.files) - c.succeeded) << "every other file is told as failed";
    EXPECT_EQ(pSeen->notYetStored, 0) << "a success was told before its stub was committed";
    const std::vector<BRV_Catalogue::ObjectRow> stubs = objects("lumo");
    EXPECT_EQ(stubs.size(), c.stubs);
    EXPECT_EQ(objects("lumomux").size(), c.containers);
    for (const BRV_Catalogue::ObjectRow& row : stubs) {
        EXPECT_TRUE(std::any_of(succeeded.begin(), succeeded.end(),
                                [&](const std::string& file) { return namesFile(row, file); }))
            << row.ll << " is stored but was told as failed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MuxBatchTest,
    ::testing::Values(
        // Container and four stubs in one commit: a fault on a second
        // commit meets nothing.
        BatchCase{"one_commit_for_every_file", "FAULT brvEndTxn 2 2302 3014\n", nullptr, 4, 4, 4, 1},
        // The batch's commit fails: no file of it is stored or told as such.
        BatchCase{"failed_commit_saves_no_file", "FAULT brvEndTxn 1 2302 3014\n", nullptr, 4, 0, 0, 0},
        // Three objects a transaction: the container and two stubs are
        // committed before the third stub; the second batch fails alone.
        BatchCase{"a_full_batch_is_committed_first", "FAULT brvEndTxn 2 2302 3014\n",
                  [](BRV_ServerConfig& config) { config.maxObjPerTxn = 3; }, 4, 2, 2, 1},
        BatchCase{"one_file_one_commit", "FAULT brvEndTxn 2 2302 3014\n", nullptr, 1, 1, 1, 1},
        // The second file's stub is refused: that file alone fails, the
        // others' stubs are committed with the container.
        BatchCase{"a_refused_stub_fails_its_file_alone", "FAULT brvSendObj 3 2302 3014\n", nullptr, 4, 3, 3, 1}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

}  // namespace
