// A SAP HANA restore through the reply handlers: the planner hands out one
// file at a time, a file that waits for a session goes out with the answer
// that frees one, restored names are quoted, and a request short of sessions
// for its copies with nothing in flight ends the run instead of hanging.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/dravik/handlers/run-test-support.h"
#include "tests/dravik/restore/restore-test-support.h"

namespace {

using handlerstest::RunTest;
using handlerstest::TestPara;

const QEL_WString kBid(u"C11___A0K1ABCDEF");

struct Stored {
    const char* file;
    int32_t copy;
    const char* object;
};

class HanaRestoreRun : public RunTest {
protected:
    void store(const std::vector<Stored>& objects)
    {
        for (const Stored& object : objects) {
            mMover->store(object.file, restoretest::key(restoretest::server("SRVA"), object.copy, 1, object.object, {},
                                                        QEL_RestoreInfo::kDiskMedia, kBid));
        }
    }
    void startRestore(const std::string& list, int32_t sessions, int32_t retries = 3)
    {
        startRun([list, sessions, retries](TestPara& planner) {
            planner.set_bi_function("restore");
            planner.editParameters().retries = retries;
            planner.editParameters().database_type = QEL_Para::DB_HANA;
            planner.editParameters().sessions = sessions;
            planner.editParameters().input_text = QEL_CString(list.c_str());
            planner.readrestorefile();
            planner.addBrevikserver(server("SRVA", sessions));
        });
    }
};

struct HanaCase {
    const char* name;
    std::vector<Stored> stored;
    const char* list;
    // The data mover's verdicts on the restore requests (true fails one).
    std::deque<bool> verdicts;
    int32_t retries;
    std::vector<std::string> lines;
    std::vector<std::string> results;
};

void PrintTo(const HanaCase& c, std::ostream* os)
{
    *os << c.name;
}

class HanaRestore : public HanaRestoreRun, public testing::WithParamInterface<HanaCase> {};

TEST_P(HanaRestore, FileByFile)
{
    const HanaCase& c = GetParam();
    store(c.stored);
    mMover->script(c.verdicts);
    startRestore(c.list, 1, c.retries);
    mMover->configOk();
    EXPECT_EQ(linesUntilStop(), c.lines) << testing::PrintToString(mClientLog->mEvents.get());
    // A HANA run reports each file in its result lines and always ends with 0.
    EXPECT_EQ(answer(), 0);
    EXPECT_EQ(resultLines(), c.results);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HanaRestore,
    testing::Values(
        // With one session the second file waits for the first one's
        // answer; the request that found no session used up index 1.
        HanaCase{"TwoFilesOverOneSession",
                 {{"/db/a", 1, "obj-a"}, {"/db/b", 1, "obj-b"}},
                 "C11___A0K1ABCDEF /db/a\nC11___A0K1ABCDEF /db/b",
                 {},
                 3,
                 {"inquiry files 2", "file information", "restore session 0 /db/a", "restore session 2 /db/b", "stop"},
                 {"\n#RESTORED C11___A0K1ABCDEF \"/db/a\"\n", "\n#RESTORED C11___A0K1ABCDEF \"/db/b\"\n"}},
        HanaCase{"AFileNeverStored",
                 {{"/db/a", 1, "obj-a"}},
                 "C11___A0K1ABCDEF /db/a\nC11___A0K1ABCDEF /db/missing",
                 {},
                 3,
                 {"inquiry files 2", "file information", "restore session 0 /db/a", "stop"},
                 {"\n#NOTFOUND /db/missing\n", "\n#RESTORED C11___A0K1ABCDEF \"/db/a\"\n"}},
        HanaCase{"NothingStored",
                 {},
                 "C11___A0K1ABCDEF /db/missing",
                 {},
                 3,
                 {"inquiry files 1", "file information", "stop"},
                 {"\n#NOTFOUND /db/missing\n"}},
        // A failed read is asked for again file by file, not for its session.
        HanaCase{"AFailedFileIsTriedAgain",
                 {{"/db/a", 1, "obj-a"}},
                 "C11___A0K1ABCDEF /db/a",
                 {true},
                 3,
                 {"inquiry files 1", "file information", "restore session 0 /db/a", "restore session 1 /db/a", "stop"},
                 {"\n#RESTORED C11___A0K1ABCDEF \"/db/a\"\n"}},
        HanaCase{"AFileFailedBeyondItsRetries",
                 {{"/db/a", 1, "obj-a"}},
                 "C11___A0K1ABCDEF /db/a",
                 {true},
                 0,
                 {"inquiry files 1", "file information", "restore session 0 /db/a", "stop"},
                 {"\n#ERROR /db/a\n"}}),
    [](const testing::TestParamInfo<HanaCase>& info) { return std::string(info.param.name); });

TEST_F(HanaRestoreRun, TwoCopiesWithOneSessionAndNothingInFlightEndTheRun)
{
    store({{"/db/a", 1, "obj-a"}, {"/db/a", 2, "obj-a"}});
    startRestore("C11___A0K1ABCDEF /db/a", 1);
    mMover->configOk();
    // The refusal reaches the client's log; the connection then closes, and
    // no restore message went out.
    ASSERT_TRUE(mClientLog->mEvents.waitForCount(1));
    EXPECT_EQ(mClientLog->mEvents.get()[0].substr(0, 8), "VQM8650E")
        << testing::PrintToString(mClientLog->mEvents.get());
    mServer->join();
    EXPECT_EQ(answer(), kNoAnswer);
    EXPECT_EQ(mMover->mLines.get(), (std::vector<std::string>{"inquiry files 1", "file information"}));
}

}  // namespace
