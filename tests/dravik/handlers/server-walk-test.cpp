// Inquiries, deletions and password changes walk the servers one request at
// a time: the first request carries the proxy-node option (without the
// leading blank for an inquiry), later deletions only the ids, and the
// return code is the last reply's (a password change stops at its first
// failure).

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dravik/handlers/run-test-support.h"

namespace {

using handlerstest::RunTest;
using handlerstest::TestPara;

// Runs each row of a table as one backup-interface run and compares the requests the data mover
// received and the code the init was answered with. The fixture adds a temporary directory to the
// run fixture. The test scripts the data mover's replies first, lets startRun fill the planner on
// the daemon's side, confirms the configuration, then reads lines up to the stop and takes the
// answer last. In failures a true makes that reply fail, and a request beyond the end of the list
// succeeds.
struct WalkCase {
    const char* name;
    const char* function;
    int32_t servers;
    std::deque<bool> failures;
    std::vector<std::string> lines;
    int32_t rc;
};

// GoogleTest finds this overload through the parameter's namespace, so it has to stay beside
// WalkCase; without it a failing case is shown as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerWalk : public RunTest, public testing::WithParamInterface<WalkCase> {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-walk-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // buffer and mDirectory can be set only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
    }
    void TearDown() override
    {
        RunTest::TearDown();
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(mDirectory, ignored);
    }
    // Where a password run keeps the changed passwords.
    std::string mDirectory;
};

TEST_P(ServerWalk, OneRequestPerServerUntilNoneIsLeft)
{
    const WalkCase& c = GetParam();
    mMover->script(c.failures);
    const std::string vqmFile = mDirectory + "/servers.vqm";
    // The setup runs in the daemon's handler, yet may capture locals by reference: startRun waits
    // for a latch that is counted down after the setup has returned.
    startRun([&c, &vqmFile](TestPara& planner) {
        planner.set_bi_function(QEL_CString(c.function));
        planner.editParameters().config_file = QEL_WString(vqmFile.c_str());
        planner.editParameters().database_type = QEL_Para::DB_TREVLE;
        planner.editParameters().bid_prefix = QEL_WString("C11___");
        // Two files under one backup id, which the expected inquiry lines show as "files 2".
        planner.editParameters().input_text = QEL_CString("B123456789ABCDEF /db/a\nB123456789ABCDEF /db/b");
        if (planner.get_bi_function() != QEL_Para::DELETE) {
            planner.readinquirefile();
        }
        // Just the first server gets a proxy node, so the brackets of later requests are expected
        // empty. With 0 servers the loop adds none.
        const char* names[] = {"SRV1", "SRV2", "SRV3"};
        for (int32_t s = 0; s < c.servers; ++s) {
            planner.addBrevikserver(server(names[s], 1, false, s == 0 ? "PX" : nullptr));
        }
    });
    mMover->configOk();
    // Blocks until "stop" is the last line, so a request sent after a failed password change would
    // show up here as an extra line.
    EXPECT_EQ(linesUntilStop(), c.lines);
    EXPECT_EQ(answer(), c.rc);
}

// PasswordStopsAtTheFirstFailure scripts {false, true}: SRV1 succeeds, SRV2 fails, SRV3 gets no
// request and the code is 2. DeleteFailingFirstThenSucceeding scripts {true}: SRV1 fails, SRV2
// succeeds and the code is 0.
INSTANTIATE_TEST_SUITE_P(
    Walks, ServerWalk,
    testing::Values(
        WalkCase{"InquireOneServer", "inquire", 1, {}, {"inquire SRV1 files 2 [-asnode=PX]", "stop"}, 0},
        WalkCase{"InquireErrorOnFirstStillInquiresSecond",
                 "inquire",
                 2,
                 {true},
                 {"inquire SRV1 files 2 [-asnode=PX]", "inquire SRV2 files 2 []", "stop"},
                 0},
        WalkCase{
            "InquireErrorOnlyKeepsTheFailure", "inquire", 1, {true}, {"inquire SRV1 files 2 [-asnode=PX]", "stop"}, 2},
        WalkCase{"DeleteOverThreeServers",
                 "delete",
                 3,
                 {},
                 {"delete SRV1 named [ -asnode=PX]", "delete SRV2 ids []", "delete SRV3 ids []", "stop"},
                 0},
        WalkCase{"DeleteFailingFirstThenSucceeding",
                 "delete",
                 2,
                 {true},
                 {"delete SRV1 named [ -asnode=PX]", "delete SRV2 ids []", "stop"},
                 0},
        WalkCase{"DeleteFailingOnTheLast",
                 "delete",
                 2,
                 {false, true},
                 {"delete SRV1 named [ -asnode=PX]", "delete SRV2 ids []", "stop"},
                 2},
        WalkCase{"PasswordOverThreeServers",
                 "password",
                 3,
                 {},
                 {"password SRV1 [ -asnode=PX]", "password SRV2 []", "password SRV3 []", "stop"},
                 0},
        WalkCase{"PasswordStopsAtTheFirstFailure",
                 "password",
                 3,
                 {false, true},
                 {"password SRV1 [ -asnode=PX]", "password SRV2 []", "stop"},
                 2},
        WalkCase{"PasswordWithoutServerEndsAtOnce", "password", 0, {}, {"stop"}, 2}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

}  // namespace
