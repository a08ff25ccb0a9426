// Whole pipelines built by the session factory over stand-in roots: files go
// through feeders, the factory's tasks and the storage tasks onto one or two
// servers and come back through drains byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/pipeline/qel-filefeeder.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "library/thread/qel-thread.h"
#include "tools/pipedrive/pipe-driver.h"
#include "two-server-test-support.h"

namespace {

using zarntest::str;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Random bytes with every other 4 KiB page zero, so compression has runs.
std::string sample(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (size_t i = 0; i < size; ++i) {
        if ((i / 4096) % 2 == 0) {
            bytes[i] = static_cast<char>(random());
        }
    }
    return bytes;
}

constexpr uint32_t kBlock = 4096;

struct RoundTrip {
    const char* name;
    size_t files;
    int32_t copies;
    int32_t compression;
    std::vector<size_t> restored;  // file indexes
    std::vector<size_t> copyOrder;
};

void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class PipeDriverTest : public pipetest::TwoServerTest {
protected:
    void SetUp() override
    {
        TwoServerTest::SetUp();
        mpDriver = std::make_unique<pipedrive::Driver>(mConfig, kBlock);
        std::filesystem::create_directory(mDir + "/back");
    }
    void TearDown() override
    {
        mpDriver.reset();
        QEL_Thread::joinAllThreads();
        TwoServerTest::TearDown();
    }
    pipedrive::BackupSpec spec(size_t files, int32_t copies, int32_t compression)
    {
        pipedrive::BackupSpec result;
        result.backupId = "2026122700000001";
        result.blockSize = kBlock;
        result.compression = compression;
        result.servers.push_back(pipedrive::Server{zarntest::kServer, zarntest::kNode, zarntest::kPassword});
        if (copies > 1) {
            result.servers.push_back(pipedrive::Server{kSecondServer, zarntest::kNode, zarntest::kPassword});
        }
        for (size_t i = 0; i < files; ++i) {
            const std::string path = mDir + "/file" + std::to_string(i) + ".dat";
            // Sizes around block boundaries, one empty file among many.
            const size_t size = (files > 1 && i == 2) ? 0 : 3 * kBlock + 17 * i + 1000 * (i % 3);
            std::ofstream(path, std::ios::binary) << sample(size, static_cast<uint32_t>(i + 1));
            result.files.push_back(path);
        }
        return result;
    }
    std::vector<std::string> targets(const std::vector<size_t>& files)
    {
        std::vector<std::string> result;
        for (size_t file : files) {
            result.push_back(mDir + "/back/file" + std::to_string(file) + ".dat");
        }
        return result;
    }
    // The stored container of a copy, cut to the given length.
    void cutContainer(const std::string& root, const std::vector<BRV_Catalogue::ObjectRow>& rows, uint64_t length)
    {
        ASSERT_EQ(rows.size(), 1u);
        std::filesystem::resize_file(root + "/data/" + std::to_string(rows[0].id), length);
    }

    // Sessions that ended: each writes its counts to the stand-in's log.
    size_t sessionsEnded() const
    {
        const std::string log = standinLog();
        size_t count = 0;
        for (size_t at = log.find(": syncs: "); at != std::string::npos; at = log.find(": syncs: ", at + 1)) {
            ++count;
        }
        return count;
    }

    std::unique_ptr<pipedrive::Driver> mpDriver;
};

class PipeDriverRoundTrip : public PipeDriverTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(PipeDriverRoundTrip, RestoresEveryFileByteForByte)
{
    const RoundTrip& c = GetParam();
    const int32_t threadsBefore = QEL_Thread::getRunningCount();
    const pipedrive::BackupSpec backup = spec(c.files, c.copies, c.compression);
    const pipedrive::BackupResult stored = mpDriver->backup(backup);
    ASSERT_TRUE(stored.succeeded) << stored.failure;
    EXPECT_EQ(QEL_Thread::getRunningCount(), threadsBefore);
    // One container per copy, one stub per file on every copy.
    EXPECT_EQ(objects("lumomux").size(), 1u);
    EXPECT_EQ(objects("lumo").size(), c.files);
    EXPECT_EQ(secondObjects("lumomux").size(), c.copies > 1 ? 1u : 0u);

    const pipedrive::RestoreResult restored = mpDriver->restore(stored, c.restored, targets(c.restored), c.copyOrder);
    ASSERT_TRUE(restored.succeeded) << restored.failure;
    const std::vector<std::string> back = targets(c.restored);
    for (size_t i = 0; i < c.restored.size(); ++i) {
        EXPECT_TRUE(readFile(back[i]) == readFile(backup.files[c.restored[i]])) << back[i];
        EXPECT_EQ(restored.bytes[i], stored.bytes[c.restored[i]]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipeDriverRoundTrip,
    ::testing::Values(RoundTrip{"OneFileOneServer", 1, 1, 0, {0}, {0}},
                      RoundTrip{"OneFileOneServerRlz32", 1, 1, 4, {0}, {0}},
                      RoundTrip{"EightFilesTwoCopiesPlain", 8, 2, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}},
                      RoundTrip{"EightFilesTwoCopiesRlz8", 8, 2, 1, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}},
                      RoundTrip{"EightFilesTwoCopiesRlz32", 8, 2, 4, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}},
                      RoundTrip{"SubsetOfAMultiplexedObject", 8, 1, 4, {1, 3, 6}, {0}},
                      RoundTrip{"FromTheSecondCopy", 8, 2, 0, {0, 5}, {1, 0}}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST_F(PipeDriverTest, ACopyFailingAtBlockKIsReplacedByTheNextCopy)
{
    const pipedrive::BackupSpec backup = spec(8, 2, 4);
    const pipedrive::BackupResult stored = mpDriver->backup(backup);
    ASSERT_TRUE(stored.succeeded) << stored.failure;
    // Copy 1 breaks off inside its fifth stored block.
    cutContainer(mRoot, objects("lumomux"), 4 * (kBlock + 20) + 100);
    const std::vector<size_t> all{0, 1, 2, 3, 4, 5, 6, 7};
    const pipedrive::RestoreResult restored = mpDriver->restore(stored, all, targets(all), {0, 1});
    ASSERT_TRUE(restored.succeeded) << restored.failure;
    const std::vector<std::string> back = targets(all);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(readFile(back[i]) == readFile(backup.files[i])) << back[i];
    }
    // The switch was logged.
    EXPECT_FALSE(mpLog->texts(7061).empty());
}

TEST_F(PipeDriverTest, ASecondCopyEndingBeforeTheFailedBlockFailsTheRestore)
{
    const pipedrive::BackupSpec backup = spec(8, 2, 0);
    const pipedrive::BackupResult stored = mpDriver->backup(backup);
    ASSERT_TRUE(stored.succeeded) << stored.failure;
    cutContainer(mRoot, objects("lumomux"), 6 * (kBlock + 20) + 100);
    // Copy 2 holds whole blocks, but fewer than copy 1 delivered.
    cutContainer(mSecondRoot, secondObjects("lumomux"), 3 * (kBlock + 20));
    const std::vector<size_t> all{0, 1, 2, 3, 4, 5, 6, 7};
    const pipedrive::RestoreResult restored = mpDriver->restore(stored, all, targets(all), {0, 1});
    EXPECT_FALSE(restored.succeeded);
}

TEST_F(PipeDriverTest, AnAbortInMidBackupLeavesNoCommittedContainer)
{
    const pipedrive::BackupSpec backup = spec(2, 2, 4);
    QEL_BackupMessage message;
    for (const std::string& file : backup.files) {
        message.addDataKey(QEL_DataKey(QEL_WString(file.c_str()), QEL_WString(backup.backupId.c_str())));
    }
    for (QEL_ServerInfo info : {first(), second()}) {
        message.addServer(info);
    }
    message.setCompression(backup.compression);
    {
        QEL_CountedPointer<QEL_SessionManager> pcSession = mpDriver->factory().createBackupSession(message);
        QEL_CountedPointer<QEL_Task> pcHead = pcSession->getTask(pcSession->getCreationInfo().getDataKey(0));
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcSession->start();
        // The first file is handed over whole but never closed; then a stop
        // aborts every session of the factory.
        QEL_FileFeeder::feed(backup.files[0], *pcHead, backup.blockSize);
        mpDriver->factory().abortSessions();
        EXPECT_EQ(pcSession->getState(), QEL_SessionManager::DONE);
    }
    EXPECT_TRUE(objects("lumomux").empty());
    EXPECT_TRUE(objects("lumo").empty());
    EXPECT_TRUE(secondObjects("lumomux").empty());
}

TEST_F(PipeDriverTest, NoTraceOfTheRunsShowsTheNodePassword)
{
    zarntest::TraceCapture trace;
    const pipedrive::BackupSpec backup = spec(3, 2, 1);
    const pipedrive::BackupResult stored = mpDriver->backup(backup);
    ASSERT_TRUE(stored.succeeded) << stored.failure;
    const std::vector<size_t> all{0, 1, 2};
    ASSERT_TRUE(mpDriver->restore(stored, all, targets(all), {0, 1}).succeeded);
    const std::string text = trace.text();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(zarntest::kPassword), std::string::npos);
}

}  // namespace

namespace {

TEST_F(PipeDriverTest, AFileTheServersDoNotHoldIsNotFoundAndNothingIsRestored)
{
    const pipedrive::BackupSpec backup = spec(2, 1, 0);
    const pipedrive::BackupResult stored = mpDriver->backup(backup);
    ASSERT_TRUE(stored.succeeded) << stored.failure;
    const std::string missing = mDir + "/never-stored.dat";
    const std::vector<std::string> names{backup.files[0], missing};
    QEL_OnlyPointer<QEL_InquiredMessage> pFound = mpDriver->inquire(names, backup.backupId, {first()});
    const pipedrive::RestoreResult restored =
        mpDriver->restore(*pFound, names, backup.backupId, {mDir + "/back/a", mDir + "/back/b"});
    EXPECT_FALSE(restored.succeeded);
    EXPECT_EQ(restored.failure, "not found: " + missing);
    EXPECT_FALSE(std::filesystem::exists(mDir + "/back/a"));
}

}  // namespace

namespace {

// What one backup run costs in storage sessions: each is opened, logged on to
// and ended once per server, and the marks of the file spaces at the start
// and at the end of the run go through the stream's session, not through
// sessions of their own.
struct SessionCase {
    const char* name;
    size_t files;
    int32_t copies;
    int32_t streams;  // backup messages of the run, each to every server
};

void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PipeDriverSessions : public PipeDriverTest, public ::testing::WithParamInterface<SessionCase> {
protected:
    static void expectMarked(const std::vector<BRV_Catalogue::FsRow>& filespaces, const char* server)
    {
        size_t marked = 0;
        for (const BRV_Catalogue::FsRow& row : filespaces) {
            if (row.name == "lumo" || row.name == "lumomux" || row.name == "lumometa") {
                EXPECT_NE(row.backupStart, 0) << server << " " << row.name;
                EXPECT_NE(row.backupEnd, 0) << server << " " << row.name;
                ++marked;
            }
        }
        EXPECT_EQ(marked, 3u) << server;
    }
};

TEST_P(PipeDriverSessions, OneSessionPerServerAndRunMarksTheFileSpaces)
{
    const SessionCase& c = GetParam();
    for (int32_t stream = 0; stream < c.streams; ++stream) {
        pipedrive::BackupSpec backup = spec(c.files, c.copies, 0);
        backup.backupId = "202612270000000" + std::to_string(stream + 1);
        const pipedrive::BackupResult stored = mpDriver->backup(backup);
        ASSERT_TRUE(stored.succeeded) << stored.failure;
    }
    // The end marks come with the factory's end, then the pool's sessions end.
    mpDriver.reset();
    QEL_Thread::joinAllThreads();
    EXPECT_EQ(sessionsEnded(), static_cast<size_t>(c.copies)) << standinLog();
    expectMarked(mpAdmin->filespaces(zarntest::kNode), zarntest::kServer);
    if (c.copies > 1) {
        expectMarked(mpSecondAdmin->filespaces(zarntest::kNode), kSecondServer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipeDriverSessions,
    ::testing::Values(SessionCase{"OneFileOneServer", 1, 1, 1}, SessionCase{"EightFilesOneServer", 8, 1, 1},
                      SessionCase{"OneFileTwoCopies", 1, 2, 1}, SessionCase{"TwoStreamsOneServer", 2, 1, 2},
                      SessionCase{"TwoStreamsTwoCopies", 2, 2, 2}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What one restore costs in storage sessions: the inquiry logs on to the
// pool's session of each server it asks, and the stream reads through that
// same session instead of opening one more after it. Only the sessions the
// stream reads through are announced (VQM5016I), as before.
struct RestoreSessionCase {
    const char* name;
    size_t files;
    int32_t copies;
    std::vector<size_t> copyOrder;  // the servers the inquiry asks, in order
    size_t sessions;                // sessions the restore opened and ended
    size_t announced;               // the stream's sessions
};

void PrintTo(const RestoreSessionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PipeDriverRestoreSessions : public PipeDriverTest, public ::testing::WithParamInterface<RestoreSessionCase> {};

TEST_P(PipeDriverRestoreSessions, TheInquiryLogsOnToTheSessionTheStreamReadsThrough)
{
    const RestoreSessionCase& c = GetParam();
    const pipedrive::BackupSpec backup = spec(c.files, c.copies, 0);
    const pipedrive::BackupResult stored = mpDriver->backup(backup);
    ASSERT_TRUE(stored.succeeded) << stored.failure;
    // The restore runs in a data mover of its own, as a restore run's does.
    mpDriver = std::make_unique<pipedrive::Driver>(mConfig, kBlock);
    QEL_Thread::joinAllThreads();
    const size_t endedBefore = sessionsEnded();
    const size_t announcedBefore = mpLog->texts(5016).size();

    std::vector<size_t> files;
    for (size_t i = 0; i < c.files; ++i) {
        files.push_back(i);
    }
    const pipedrive::RestoreResult restored = mpDriver->restore(stored, files, targets(files), c.copyOrder);
    ASSERT_TRUE(restored.succeeded) << restored.failure;
    mpDriver.reset();
    QEL_Thread::joinAllThreads();
    EXPECT_EQ(sessionsEnded() - endedBefore, c.sessions) << standinLog();
    EXPECT_EQ(mpLog->texts(5016).size() - announcedBefore, c.announced);
    const std::vector<std::string> back = targets(files);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(readFile(back[i]) == readFile(backup.files[i])) << back[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PipeDriverRestoreSessions,
                         ::testing::Values(RestoreSessionCase{"OneFileOneServer", 1, 1, {0}, 1, 1},
                                           RestoreSessionCase{"EightFilesOneServer", 8, 1, {0}, 1, 1},
                                           RestoreSessionCase{"OneFileTwoCopies", 1, 2, {0, 1}, 2, 2},
                                           RestoreSessionCase{"EightFilesTwoCopiesSecondFirst", 8, 2, {1, 0}, 2, 2}),
                         [](const ::testing::TestParamInfo<RestoreSessionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
