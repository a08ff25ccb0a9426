// Pruning a plain log by the date at the start of its lines: what is kept,
// what goes to the save file, and that a failure part-way leaves the log as
// it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "clientlib/ut/logutils.h"
#include "ut-testsupport.h"

namespace {
namespace fs = std::filesystem;
using clientlibtest::readAll;
using clientlibtest::ScratchDir;
using clientlibtest::writeAll;

// A line stamped `daysAgo` days before today ("-1": no date at all).
std::string line(int daysAgo, const std::string& text)
{
    if (daysAgo < 0)
        return text + "\n";
    // One moment for every line of the run: a line built again for the
    // comparison must match the one written, also across a second's turn.
    static const utDate today = [] {
        utDate now;
        utGetLocalDate(&now);
        return now;
    }();
    utDate then;
    utAddDays(&today, -daysAgo, &then);
    char dateText[UT_DATE_TEXT_SIZE];
    char timeText[UT_DATE_TEXT_SIZE];
    // Stamps follow the current locale formats, so the fixture's formats must be in place before a
    // line is built.
    utFormatDate(&then, dateText, timeText);
    return std::string(dateText) + " " + timeText + " " + text + "\n";
}

// Names of the temporary files still in the directory; rfind with position 0 matches only at the
// start of a name.
std::vector<std::string> leftovers(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("brvprune", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// Age and text of one log line, turned into its full form by line().
struct Line {
    int daysAgo;
    const char* text;
};

struct PruneCase {
    const char* name;
    uint32_t retention;
    std::vector<Line> lines;
    size_t firstKept;  // index of the first kept line; lines.size(): all pruned
};

void PrintTo(const PruneCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each test gets its own directory and log record. The order of the members matters: path is built
// from dir, so dir has to be declared before it.
class LogPruneTest : public ::testing::TestWithParam<PruneCase> {
protected:
    void SetUp() override
    {
        // Cleared before utInitLogRec so that the record never starts out with stray memory.
        std::memset(&rec, 0, sizeof rec);
        utInitLogRec(&rec, 0, nullptr, 0, 'S', 0, 0);
    }
    void TearDown() override { utClearLogRec(&rec); }

    clientlibtest::DefaultFormats formats;
    ScratchDir dir;
    std::string path = dir.file("plain.log");
    utLogRec rec;
};

TEST_P(LogPruneTest, LinesBeforeTheFirstYoungOneGoToTheSaveFile)
{
    const PruneCase& c = GetParam();
    std::string kept;
    std::string pruned;
    std::string all;
    // Builds the log and both expected halves in one pass, so their lines are identical to those
    // written.
    for (size_t i = 0; i < c.lines.size(); ++i) {
        std::string text = line(c.lines[i].daysAgo, c.lines[i].text);
        all += text;
        (i < c.firstKept ? pruned : kept) += text;
    }
    writeAll(path, all);
    // The existing line proves that pruned lines are appended and do not replace the save file.
    writeAll(dir.file("plain.sav"), "earlier\n");
    std::FILE* pHolder = nullptr;
    ASSERT_EQ(0, utPruneFile(&rec, path.c_str(), "plain.sav", &pHolder, c.retention));
    EXPECT_EQ(0, rec.pruneFailed);
    EXPECT_EQ(kept, readAll(path));
    EXPECT_EQ("earlier\n" + pruned, readAll(dir.file("plain.sav")));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// The table keeps pointers into this string, so it must be defined before the table and live as
// long as the tests.
const std::string kLong(700, 'x');

INSTANTIATE_TEST_SUITE_P(
    Retention, LogPruneTest,
    ::testing::Values(PruneCase{"keepForever", UT_KEEP_FOREVER, {{400, "old"}, {1, "new"}}, 0},
                      PruneCase{"oldLinesGo", 30, {{100, "a"}, {40, "b"}, {30, "c"}, {29, "d"}, {0, "e"}}, 3},
                      PruneCase{"laterOldLinesStay", 30, {{100, "a"}, {5, "b"}, {200, "c"}, {-1, "no date"}}, 1},
                      PruneCase{"undatedLinesBeforeGo", 7, {{-1, "header"}, {-1, "more"}, {1, "dated"}}, 2},
                      PruneCase{"firstLineYoung", 7, {{1, "a"}, {100, "b"}}, 0},
                      PruneCase{"everythingOld", 7, {{10, "a"}, {20, "b"}}, 2},
                      PruneCase{"longLinesInPieces", 7, {{50, kLong.c_str()}, {2, kLong.c_str()}, {60, "z"}}, 1}),
    [](const ::testing::TestParamInfo<PruneCase>& info) { return std::string(info.param.name); });

// Shares the setup but takes no parameters; the tests below never call GetParam.
class LogPruneFailureTest : public LogPruneTest {};

// A failed prune returns -1, sets pruneFailed, leaves the log's content alone and removes its
// temporary file.
TEST_F(LogPruneFailureTest, SaveFileThatCannotBeOpenedLeavesTheLog)
{
    std::string content = line(100, "old") + line(1, "new");
    writeAll(path, content);
    fs::create_directory(dir.file("plain.sav"));  // a directory where the save file should go
    std::FILE* pHolder = nullptr;
    EXPECT_EQ(-1, utPruneFile(&rec, path.c_str(), "plain.sav", &pHolder, 30));
    EXPECT_EQ(1, rec.pruneFailed);
    EXPECT_EQ(content, readAll(path));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_F(LogPruneFailureTest, WriteThatFailsPartWayLeavesEveryLine)
{
    // The kept part is bigger than the files this process may write, so
    // the temporary file fills up part-way through.
    std::string content = line(100, "old");
    // At some 40 bytes a line this makes about 8000 bytes, well over the limit of 4096 set below.
    for (int i = 0; i < 200; ++i)
        content += line(1, "new line number " + std::to_string(i));
    writeAll(path, content);
    writeAll(dir.file("plain.sav"), "");
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // By default this signal ends the process; ignored, it lets the write fail with an error that
    // the pruning code can see.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Lowers just the soft limit, because a process without privileges could not raise a lowered
    // hard limit again.
    limited.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    std::FILE* pHolder = nullptr;
    int32_t rc = utPruneFile(&rec, path.c_str(), "plain.sav", &pHolder, 30);
    // Limit and handler are restored before the checks, so that a failing check cannot leave them
    // in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(1, rec.pruneFailed);
    EXPECT_EQ(content, readAll(path));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_F(LogPruneFailureTest, PrunedLogKeepsItsFileMode)
{
    writeAll(path, line(100, "old") + line(1, "new"));
    // Mode 0640 differs from the 0600 of a fresh temporary file, so the check fails unless the
    // mode is carried over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::FILE* pHolder = nullptr;
    // Without a save file name the old lines are simply dropped.
    ASSERT_EQ(0, utPruneFile(&rec, path.c_str(), nullptr, &pHolder, 30));
    EXPECT_EQ(line(1, "new"), readAll(path));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(path).permissions() & fs::perms::all);
}

TEST_F(LogPruneFailureTest, TemporaryFilesAreNewFilesNextToTheLog)
{
    char first[UT_LOG_PATH_SIZE + 64];
    char second[UT_LOG_PATH_SIZE + 64];
    // Both files exist at the same time, so the second call has to find a different name.
    std::FILE* pFirst = openTemp(&rec, path.c_str(), first, sizeof first);
    std::FILE* pSecond = openTemp(&rec, path.c_str(), second, sizeof second);
    ASSERT_NE(nullptr, pFirst);
    ASSERT_NE(nullptr, pSecond);
    EXPECT_STRNE(first, second);  // never an existing file
    EXPECT_EQ(dir.path(), fs::path(first).parent_path());
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(first).permissions() & fs::perms::all);
    std::fclose(pFirst);
    std::fclose(pSecond);
    // openTemp leaves removal to its caller.
    fs::remove(first);
    fs::remove(second);
}

TEST_F(LogPruneFailureTest, OpeningAPlainLogPrunesItAndAppends)
{
    writeAll(path, line(100, "old") + line(1, "new"));
    // SetUp prepared the record without a save file, so it is cleared and initialized again with
    // one and a retention of 30 days.
    utClearLogRec(&rec);
    utInitLogRec(&rec, 0, "plain.sav", 30, 'S', 0, 0);
    std::FILE* pFile = utOpenLog(&rec, path.c_str());
    ASSERT_NE(nullptr, pFile);
    std::fputs("appended\n", pFile);
    // The text must leave the stream's buffer before readAll opens the file separately.
    std::fflush(pFile);
    EXPECT_EQ(line(1, "new") + "appended\n", readAll(path));
    EXPECT_EQ(line(100, "old"), readAll(dir.file("plain.sav")));
}
}  // namespace
