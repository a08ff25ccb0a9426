// The front-end and back-end command lines of a run: what they see of the
// operation, what the log says around them, and what a failure answers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/datamover/qel-runfrontendbackend.h"
#include "common/messages/qel-configmessage.h"
#include "common/profiles/qel-sorminitmessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace dmtest {
namespace {

namespace fs = std::filesystem;

// Runs real command lines through QEL_RunFrontendBackend and judges them by the files the commands
// write, the answers of onEntry and onExit, and the message numbers a recording log captures. Each
// test builds the object from an init message and passes both command lines to onEntry. It then
// calls onExit, which is given no configuration, so the back-end line has to be kept from entry.
// The environment and the default log are process-wide, so the fixture sets both before a test and
// resets them afterwards.
class RunFrontendBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        std::string pattern = (fs::temp_directory_path() / "korvane-frontend-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable string, and the
        // directory name may be copied only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        // The fixture keeps its own share of the log, so a test can read the numbers after the
        // default log has been given it.
        mpLog = std::make_shared<zarntest::RecordingLog>();
        QEL_DefaultLog::clear();
        QEL_DefaultLog::create(mpLog);
        // A value left by an earlier run must not reach this one.
        QEL_System::setenv("BACK_FILELIST", "stale-list");
        QEL_System::setenv("BACK_RUNID", "stale-id");
    }
    void TearDown() override
    {
        QEL_DefaultLog::clear();
        // The variables are set to empty strings, since a value left here would reach later tests
        // in the same process.
        QEL_System::setenv("BACK_FILELIST", "");
        QEL_System::setenv("BACK_RUNID", "");
        fs::remove_all(mDir);
    }

    // BACK_FILELIST is expected to hold the path returned here, not the line inside the file.
    std::string inputList()
    {
        const std::string path = (mDir / "input.lis").string();
        // The temporary stream closes at the end of the statement, so the list is on disk before
        // its path is handed out.
        std::ofstream(path) << "/oracle/C11/sapdata1/system.data1\n";
        return path;
    }
    // A command line that writes what it sees of the two variables to a file.
    std::string recorder(const std::string& name) const
    {
        // The shell expands the variables when the command runs, so the file shows the command's
        // own environment. No newline is written, which lets tests compare the text exactly, as in
        // "|bid4711" for an empty list.
        return "printf '%s|%s' \"$BACK_FILELIST\" \"$BACK_RUNID\" > '" + (mDir / name).string() + "'";
    }
    // A file that was never written gives an empty string, so a command that did not run fails the
    // comparison.
    std::string recorded(const std::string& name) const
    {
        std::ifstream in(mDir / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static QEL_ConfigMessage config(const std::string& frontend, const std::string& backend)
    {
        QEL_ConfigMessage message;
        message.setBid(QEL_WString("bid4711"));
        message.setFrontend(QEL_WString(frontend.c_str()));
        message.setBackend(QEL_WString(backend.c_str()));
        return message;
    }

    fs::path mDir;
    std::shared_ptr<zarntest::RecordingLog> mpLog;
};

// Both answers are true although nothing runs. The values planted by SetUp must be gone, which
// shows that the variables are set even without a command to see them.
TEST_F(RunFrontendBackendTest, EmptyCommandsLogNothingButSetBothVariables)
{
    QEL_TrevleInitMessage init;
    const std::string list = inputList();
    init.setInputFile(QEL_WString(list.c_str()));
    QEL_RunFrontendBackend programs(init);
    EXPECT_TRUE(programs.onEntry(config("", "")));
    EXPECT_EQ(zarntest::str(QEL_System::getenv("BACK_FILELIST")), list);
    EXPECT_EQ(zarntest::str(QEL_System::getenv("BACK_RUNID")), "bid4711");
    EXPECT_TRUE(programs.onExit(0));
    EXPECT_TRUE(mpLog->numbers().empty());
}

TEST_F(RunFrontendBackendTest, LibraryClientGivesAnEmptyFileList)
{
    QEL_SormiInitMessage init;
    QEL_RunFrontendBackend programs(init);
    EXPECT_TRUE(programs.onEntry(config(recorder("front"), recorder("back"))));
    // Nothing precedes the bar, so the planted "stale-list" was overwritten with an empty value
    // and not merely left alone.
    EXPECT_EQ(recorded("front"), "|bid4711");
    EXPECT_TRUE(programs.onExit(0));
    EXPECT_EQ(recorded("back"), "|bid4711");
}

// The messages are the complete log in order, so an extra, missing or misplaced number fails the
// row.
struct ProgramCase {
    const char* name;
    const char* frontend;
    const char* backend;
    bool entryAnswer;
    bool exitAnswer;
    std::vector<int32_t> messages;
};

void PrintTo(const ProgramCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramOutcome : public RunFrontendBackendTest, public ::testing::WithParamInterface<ProgramCase> {};

// The back end always writes what it saw, so each row also shows that it ran
// after whatever the front end did.
TEST_P(ProgramOutcome, LogsAndAnswers)
{
    const ProgramCase& c = GetParam();
    QEL_TrevleInitMessage init;
    const std::string list = inputList();
    init.setInputFile(QEL_WString(list.c_str()));
    QEL_RunFrontendBackend programs(init);
    // The recording comes before the exit so that a failing back end still leaves its file. With
    // "rc=3" the line runs as "rc=0; rc=3; printf ...; exit $rc" and exits 3; with "true" rc stays
    // 0.
    const std::string backend = std::string(c.backend) + "; " + recorder("back") + "; exit $rc";
    EXPECT_EQ(programs.onEntry(config(c.frontend, "rc=0; " + backend)), c.entryAnswer);
    // The answer of the first command does not keep the second from running.
    EXPECT_EQ(programs.onExit(0), c.exitAnswer);
    EXPECT_EQ(recorded("back"), list + "|bid4711");
    EXPECT_EQ(mpLog->numbers(), c.messages);
}

// 2013 and 2014 belong to the front end, 2015 and 2016 to the back end. A failure adds its number
// after its own pair: 2010 before the back end's messages, 2011 at the very end. A command that
// cannot be found is expected to look just like one that exits 1.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramOutcome,
    ::testing::Values(ProgramCase{"BothSucceed", "true", "true", true, true, {2013, 2014, 2015, 2016}},
                      ProgramCase{"FrontendExitsOne", "exit 1", "true", false, true, {2013, 2014, 2010, 2015, 2016}},
                      ProgramCase{"FrontendCannotBeFound",
                                  "/nonexistent/korvane-frontend",
                                  "true",
                                  false,
                                  true,
                                  {2013, 2014, 2010, 2015, 2016}},
                      ProgramCase{"BackendExitsThree", "true", "rc=3", true, false, {2013, 2014, 2015, 2016, 2011}}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

TEST_F(RunFrontendBackendTest, FrontendSeesBothVariables)
{
    QEL_TrevleInitMessage init;
    const std::string list = inputList();
    init.setInputFile(QEL_WString(list.c_str()));
    QEL_RunFrontendBackend programs(init);
    EXPECT_TRUE(programs.onEntry(config(recorder("front"), "")));
    EXPECT_EQ(recorded("front"), list + "|bid4711");
    EXPECT_TRUE(programs.onExit(0));
    // The empty back end adds neither 2015 nor 2016, even though a front end ran before it.
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{2013, 2014}));
}

}  // namespace
}  // namespace dmtest
