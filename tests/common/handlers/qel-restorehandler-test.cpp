// The restore road through the handlers: a tree backed up, found by the
// class-named inquiry and restored to another directory byte for byte with
// its mode and times, and the answers of the restore handler.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/thread/qel-thread.h"
#include "tests/common/handlers/backup-road-test-support.h"

namespace roadtest {
namespace {

using Line = standin::Settings::RestoreLine;

class RestoreRoad : public BackupRoad {
protected:
    // Backs the files up, then restores each into <dir>/back/<its name>.
    std::vector<Line> backUpTree(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // Both directories must exist before the files are written and restored; only the
        // uncreatable case of RestoreAnswer points a target elsewhere.
        std::filesystem::create_directories(mDir + "/tree");
        std::filesystem::create_directories(mDir + "/back");
        std::vector<Line> lines;
        for (const auto& [name, bytes] : files) {
            const std::string path = file("tree/" + name, bytes);
            // The backup id is copied into the line now, so a test that wants another id has to
            // set it before calling this method.
            lines.push_back(Line{mSettings.backupId, path, mDir + "/back/" + name});
        }
        // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_EQ(runBackup(), 0);
        return lines;
    }
};

TEST_F(RestoreRoad, TreeComesBackByteForByteWithModeAndTimes)
{
    mSettings.streams = 2;
    // The sizes cover no data, less than a block, an exact multiple of 4096 and a file of many
    // blocks. The last name is UTF-8; its literal is split after \x9f because a hex escape
    // swallows every hex digit that follows, and the "e" would become part of it.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one", "x"},
        {"three-blocks", noise(3 * 4096, 5)},
        {"five-mib", noise(5 * 1024 * 1024, 6)},
        {"gr\xc3\xbc\xc3\x9f"
         "e-\xe2\x82\xac.dat",
         noise(777, 7)},
    };
    std::filesystem::create_directories(mDir + "/tree");
    const std::vector<Line> list = backUpTree(files);
    // The originals change mode after the backup: the stored one comes back.
    std::vector<uint32_t> storedModes;
    for (const Line& line : list) {
        struct stat status {};
        ASSERT_EQ(::stat(line.file.c_str(), &status), 0);
        // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file
        // type, which is not part of what chmod sets.
        storedModes.push_back(status.st_mode & 07777u);
        // chmod leaves the modification time alone, so the original can still serve as the
        // reference for st_mtime below, while its mode can come only from storedModes.
        ASSERT_EQ(::chmod(line.file.c_str(), 0600), 0);
    }
    EXPECT_EQ(runRestore(list), 0);
    const std::vector<Line>& lines = list;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(readFile(lines[i].target), files[i].second) << lines[i].target;
        // The leading and trailing line ends belong to the logged text, and the count of one also
        // catches a file reported twice.
        EXPECT_EQ(logged("\n#RESTORED " + lines[i].backupId + " " + lines[i].file + "\n"), 1u) << lines[i].file;
        struct stat original {};
        struct stat restored {};
        ASSERT_EQ(::stat(lines[i].file.c_str(), &original), 0);
        ASSERT_EQ(::stat(lines[i].target.c_str(), &restored), 0);
        EXPECT_EQ(restored.st_mtime, original.st_mtime) << lines[i].target;
        EXPECT_EQ(restored.st_mode & 07777u, storedModes[i]) << lines[i].target;
    }
    // filesPerStream keeps its default here, and the five files bring five responses, while a
    // single inquiry covers the whole list. The call is qualified because the local variable
    // "lines" hides the fixture's function.
    EXPECT_EQ(BackupRoad::lines("QEL_RestoreResponseMessage"), files.size());
    EXPECT_EQ(BackupRoad::lines("QEL_InquiredMessage"), 1u);
}

class RestoreThreadStarts : public RestoreRoad, public ::testing::WithParamInterface<ThreadStartCase> {};

// Each restored file's writer is carried by a parked worker: the restore
// starts fewer platform threads than it restores files (before, one a file).
TEST_P(RestoreThreadStarts, AreFewerThanTheFiles)
{
    const ThreadStartCase& c = GetParam();
    mSettings.filesPerStream = c.filesPerStream;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < c.files; ++i) {
        // Length and content both depend on i, so a file restored to another one's target would
        // fail the comparison.
        files.emplace_back("f" + std::to_string(i), noise(5000 + i, i));
    }
    const std::vector<Line> list = backUpTree(files);
    // Read after the backup, so that only threads started by the restore enter the difference; the
    // counter itself runs on from whatever was started earlier.
    const int64_t before = QEL_Thread::getPlatformStartCount();
    EXPECT_EQ(runRestore(list), 0);
    const int64_t started = QEL_Thread::getPlatformStartCount() - before;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(readFile(list[i].target), files[i].second) << list[i].target;
    }
    // The bound is strict: 16 files allow at most 15 new platform threads and 32 files at most 31.
    EXPECT_LT(started, c.files) << started << " platform threads for " << c.files << " files";
}

INSTANTIATE_TEST_SUITE_P(Streams, RestoreThreadStarts,
                         ::testing::Values(ThreadStartCase{"one_file_a_stream", 1, 16},
                                           ThreadStartCase{"eight_files_a_stream", 8, 32}),
                         [](const ::testing::TestParamInfo<ThreadStartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace roadtest

namespace roadtest {
namespace {

struct AnswerCase {
    const char* name;
    bool dontRestoreAttributes;
    // An index into the five files, so 2 means the third. It must stay -1 when neverSaved is set,
    // because the list then holds one line and the size check at the end would index past it.
    int32_t uncreatable;  // the file whose target cannot be created; -1 none
    bool continueAnswer;
    bool neverSaved;  // restore a file that no backup holds instead
    // The code that runRestore returns, which is separate from the response: a row can expect 2
    // here although its response line begins with 0.
    int32_t code;
    const char* answer;  // the stand-in's line for the one response
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreAnswer : public RestoreRoad, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RestoreAnswer, TellsTheDaemonWhatCameBack)
{
    const AnswerCase& c = GetParam();
    Environment environment;
    environment.set("QEL_RESTORE_CREATE_WAIT", "0");
    if (c.dontRestoreAttributes) {
        environment.set("VORN_DONT_RESTORE_FILE_ATTRIBS", "1");
    }
    // Five files to a stream put the whole list into one response, which the two counts of one
    // below depend on.
    mSettings.filesPerStream = 5;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 5; ++i) {
        files.emplace_back("f" + std::to_string(i), noise(10000 + i, i));
    }
    std::vector<Line> list = backUpTree(files);
    if (c.uncreatable >= 0) {
        // Only the target changes, after the backup has run, so the file is still found in the
        // backup and the failure comes from creating f in a directory that does not exist.
        list[c.uncreatable].target = mDir + "/no-such-directory/f";
    }
    if (c.neverSaved) {
        // Replaces the whole list: the five files were backed up, but the restore asks for a sixth
        // path that never existed.
        list = {Line{mSettings.backupId, mDir + "/tree/never-saved", mDir + "/back/never-saved"}};
        mSettings.restoreUnfound = true;
    }
    // The callback's answer shows up in the response: with the third file not creatable, false
    // gives stop=1 and true gives stop=0.
    mpTrevleCallback->mContinue = c.continueAnswer;
    EXPECT_EQ(runRestore(list), c.code);
    // The expected text must match one transcript line in full. The lambda that joins the
    // transcript runs only on failure, since gtest evaluates streamed text only then.
    EXPECT_EQ(BackupRoad::lines(c.answer), 1u) << [&] {
        std::string all;
        for (const std::string& line : mpStandin->transcript())
            all += line + "\n";
        return all;
    }();
    EXPECT_EQ(BackupRoad::lines("QEL_RestoreResponseMessage"), 1u);
    if (c.uncreatable >= 0) {
        // Created by their services, never written: no service started.
        for (int32_t i = 0; i < c.uncreatable; ++i) {
            // file_size throws for a missing file, so this also proves that the targets before the
            // failing one were created; with uncreatable = 2 these are f0 and f1.
            EXPECT_EQ(std::filesystem::file_size(list[i].target), 0u) << list[i].target;
        }
        EXPECT_GE(logged("VQM4001E"), 1u);
    }
}

// One target that cannot be created takes the whole group with it: all five files get a result,
// yet restored is 0 and the code is 2, whether the user continues or declines. In the last row no
// session comes about, so results and locations are 0 too.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreAnswer,
    ::testing::Values(AnswerCase{"NoFailure", false, -1, true, false, 0,
                                 "QEL_RestoreResponseMessage 0 stop=0 restored=5 results=5 attributes=5 locations=1 "
                                 "failedLocations=0"},
                      AnswerCase{"AttributesLeftOutWhenAsked", true, -1, true, false, 0,
                                 "QEL_RestoreResponseMessage 0 stop=0 restored=5 results=5 attributes=0 locations=1 "
                                 "failedLocations=0"},
                      AnswerCase{"ThirdOfFiveNotCreatableAndDeclined", false, 2, false, false, 2,
                                 "QEL_RestoreResponseMessage 0 stop=1 restored=0 results=5 attributes=0 locations=1 "
                                 "failedLocations=1"},
                      AnswerCase{"ThirdOfFiveNotCreatableAndContinued", false, 2, true, false, 2,
                                 "QEL_RestoreResponseMessage 0 stop=0 restored=0 results=5 attributes=0 locations=1 "
                                 "failedLocations=1"},
                      AnswerCase{"SessionThatCannotBeBuilt", false, -1, true, true, 2,
                                 "QEL_RestoreResponseMessage 0 stop=1 restored=0 results=0 attributes=0 locations=0 "
                                 "failedLocations=0"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace roadtest
