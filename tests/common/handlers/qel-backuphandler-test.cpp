// The backup road through the handlers: streams answered Backup_OK, 223 or
// 207 as their files end, the file access handler told of every file, files
// that cannot be opened or read, a missing head task, and a tree backed up
// whole with one object per file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/datamover/qel-trevlesessionfactory.h"
#include "common/datamover/qel-zarnsessionmanager.h"
#include "common/pipeline/qel-fakerestoredatablockallocator.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/vornobjectinfo.h"
#include "library/thread/qel-thread.h"
#include "tests/common/handlers/backup-road-test-support.h"

namespace roadtest {
namespace {

TEST_F(BackupRoad, ThreeGoodFilesGiveBackupOkAndTheAccessHandlerHearsOfEach)
{
    const std::string a = file("a", noise(10000, 1));
    const std::string b = file("b", noise(1, 2));
    const std::string c = file("c", noise(3 * 4096, 3));
    EXPECT_EQ(runBackup(), 0);
    EXPECT_EQ(lines("Backup_OK"), 3u);
    EXPECT_EQ(lines("Stop_OK"), 1u);
    // One stream per file: each session names its one file at its start.
    EXPECT_EQ(mpAccess->acquired(), (std::vector<std::string>{a, b, c}));
    const std::vector<RecordingAccess::Release> expected = {{{a, false}}, {{b, false}}, {{c, false}}};
    EXPECT_EQ(mpAccess->releases(), expected);
    // The file information reached the data mover and the process-wide slot.
    EXPECT_EQ(dataMover().getFileRecord(QEL_WString(QEL_CString(a.c_str()))).fileSize, 10000);
    // The daemon's "#SAVED" lines pass the log handler unchanged.
    EXPECT_EQ(logged("\n#SAVED KORVANEBACKUP001 " + a + "\n"), 1u);
    EXPECT_EQ(QEL_FakeRestoreDataBlockAllocator::getFileInformation(QEL_WString(QEL_CString(c.c_str()))).fileSize,
              3 * 4096);
}

class BackupThreadStarts : public BackupRoad, public ::testing::WithParamInterface<ThreadStartCase> {};

// A file's feeder and a stream's dispatcher are carried by parked workers:
// the whole run, with the data mover's own threads, starts fewer platform
// threads than it backs up files (before, at least one a file and one a
// stream).
TEST_P(BackupThreadStarts, AreFewerThanTheFiles)
{
    const ThreadStartCase& c = GetParam();
    mSettings.filesPerStream = c.filesPerStream;
    for (int i = 0; i < c.files; ++i) {
        file("f" + std::to_string(i), noise(5000 + i, i));
    }
    const int64_t before = QEL_Thread::getPlatformStartCount();
    EXPECT_EQ(runBackup(), 0);
    const int64_t started = QEL_Thread::getPlatformStartCount() - before;
    EXPECT_EQ(lines("Backup_OK"), static_cast<size_t>(c.files / c.filesPerStream));
    EXPECT_LT(started, c.files) << started << " platform threads for " << c.files << " files";
}

INSTANTIATE_TEST_SUITE_P(Streams, BackupThreadStarts,
                         ::testing::Values(ThreadStartCase{"one_file_a_stream", 1, 16},
                                           ThreadStartCase{"eight_files_a_stream", 8, 32}),
                         [](const ::testing::TestParamInfo<ThreadStartCase>& info) { return info.param.name; });

TEST_F(BackupRoad, ConcurrentStreamsAllEnd)
{
    mSettings.streams = 3;
    for (int i = 0; i < 6; ++i) {
        file("f" + std::to_string(i), noise(20000 + i, i));
    }
    EXPECT_EQ(runBackup(), 0);
    EXPECT_EQ(lines("Backup_OK"), 6u);
    EXPECT_EQ(mpAccess->releases().size(), 6u);
}

TEST_F(BackupRoad, FileFailingWhileReadGivesVqm4007AndErrorMessage)
{
    // Three files in one stream.
    mSettings.streams = 1;
    const std::string a = file("a", noise(5000, 1));
    const std::string bad = file("b-unreadable", noise(3 * 4096, 2));
    const std::string c = file("c", noise(5000, 3));
    mSettings.filesPerStream = 3;
    EXPECT_EQ(runBackup(), 2);
    EXPECT_EQ(lines("ErrorMessage ''"), 1u);
    EXPECT_EQ(lines("Backup_OK"), 0u);
    EXPECT_GE(logged("VQM4007E"), 1u);
    // The session's end tells which file failed; the daemon's 1204 for each
    // file of the failed stream then becomes an "#ERROR" line and a release
    // of that one file, not kept: its backup is over, and an online backup
    // ends its backup mode at once.
    const std::vector<RecordingAccess::Release> releases = mpAccess->releases();
    ASSERT_EQ(releases.size(), 4u);
    EXPECT_EQ(releases[0], (RecordingAccess::Release{{a, false}, {bad, true}, {c, false}}));
    EXPECT_EQ(releases[1], (RecordingAccess::Release{{a, false}}));
    EXPECT_EQ(logged("\n#ERROR " + bad + "\n"), 1u);
}

TEST_F(BackupRoad, FileThatCannotBeReadIsRefusedBeforeTheSessionIsBuilt)
{
    mSettings.filesPerStream = 2;
    file("a", noise(5000, 1));
    mSettings.files.push_back(mDir + "/missing");
    EXPECT_EQ(runBackup(), 2);
    EXPECT_EQ(lines("ErrorMessage ''"), 1u);
    EXPECT_EQ(logged("VQM0032E"), 1u);
    EXPECT_TRUE(WatchedFile::opened().empty());
}

struct AbortCase {
    const char* name;
    const char* second;  // the second of three files
    const char* logged;
};

void PrintTo(const AbortCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionAbort : public BackupRoad, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(SessionAbort, AbortsTheSessionAndStartsNoLaterFile)
{
    const AbortCase& c = GetParam();
    mSettings.filesPerStream = 3;
    const std::string a = file("a", noise(3 * 4096, 1));
    const std::string second = file(c.second, noise(100, 2));
    const std::string third = file("c", noise(100, 3));
    if (std::string(c.logged) == "VQM9203E") {
        mpTrevleCallback->mHeadless = second;
    }
    EXPECT_EQ(runBackup(), 2);
    EXPECT_EQ(logged(c.logged), 1u);
    const std::vector<std::string> opened = WatchedFile::opened();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), third), 0) << "the third file was started";
    // The session ended through its abort; the daemon heard of it.
    EXPECT_EQ(lines("Backup_OK"), 0u);
    EXPECT_EQ(lines("ErrorMessage") + lines("Backup_Err"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Causes, SessionAbort,
                         ::testing::Values(AbortCase{"FileCannotBeOpened", "b-unopenable", "VQM4008E"},
                                           AbortCase{"HeadTaskMissing", "b-headless", "VQM9203E"}),
                         [](const ::testing::TestParamInfo<AbortCase>& info) { return std::string(info.param.name); });

TEST_F(BackupRoad, SingleFailingFileWithContinueGivesBackupErrWithItsIndex)
{
    file("only-unreadable", noise(3 * 4096, 7));
    EXPECT_EQ(runBackup(), 2);
    EXPECT_EQ(lines("Backup_Err 0 0 0 0 0 ''"), 1u);
}

TEST_F(BackupRoad, StreamWithoutFilesIsAnsweredAtOnce)
{
    mSettings.emptyStream = true;
    file("a", noise(10, 1));
    EXPECT_EQ(runBackup(), 0);
    EXPECT_EQ(lines("Backup_OK 0"), 1u);
    EXPECT_EQ(lines("Backup_OK 1"), 1u);
}

}  // namespace
}  // namespace roadtest

namespace roadtest {
namespace {

TEST_F(BackupRoad, TreeIsStoredWithOneObjectPerFile)
{
    mSettings.streams = 2;
    std::filesystem::create_directories(mDir + "/tree/sub");
    const std::vector<std::string> names = {
        file("tree/empty", ""),
        file("tree/one", "x"),
        file("tree/sub/three-blocks", noise(3 * 4096, 5)),
        file("tree/sub/five-mib", noise(5 * 1024 * 1024, 6)),
        file("tree/gr\xc3\xbc\xc3\x9f"
             "e-\xe2\x82\xac.dat",
             noise(777, 7)),
    };
    EXPECT_EQ(runBackup(), 0);
    EXPECT_EQ(lines("Backup_OK"), names.size());
    // One stub per file, named by the file, whose object information holds
    // the file's attributes as the data file read them.
    const std::vector<BRV_Catalogue::ObjectRow> rows = admin().objects(zarntest::kNode, "", true);
    size_t stubs = 0;
    for (const BRV_Catalogue::ObjectRow& row : rows) {
        stubs += row.fs == "lumo" ? 1 : 0;
    }
    EXPECT_EQ(stubs, names.size());
    for (const std::string& name : names) {
        size_t matching = 0;
        for (const BRV_Catalogue::ObjectRow& row : rows) {
            if (row.fs != "lumo" || row.ll != "\\" + name) {
                continue;
            }
            ++matching;
            ASSERT_GE(row.objInfo.size(), sizeof(ObjInfo));
            const VornObjectInfo info = readObjInfo(row.objInfo.data());
            struct stat status {};
            ASSERT_EQ(::stat(name.c_str(), &status), 0);
            EXPECT_EQ(info.mFileAttributes.fl_size, static_cast<int64_t>(status.st_size)) << name;
            EXPECT_EQ(info.mFileAttributes.fl_mode, static_cast<uint64_t>(status.st_mode)) << name;
            EXPECT_EQ(info.mFileAttributes.fl_mtime, static_cast<int64_t>(status.st_mtime)) << name;
        }
        EXPECT_EQ(matching, 1u) << name;
    }
}

}  // namespace
}  // namespace roadtest
