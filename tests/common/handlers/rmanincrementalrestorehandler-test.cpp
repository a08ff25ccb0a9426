// The RMAN incremental restore on the database host: the catalogue query and
// its change number, the command rman reads, the result lines, and the
// control file that replaces the copy in the newest run directory. rman is
// the recording stand-in; sqlplus is a small script of the test that keeps
// the instance's state in a file and answers the catalogue query.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/handlers/qel-rmanincrementalrestorehandler.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "tests/common/handlers/rman-test-support.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

namespace fs = std::filesystem;
using zarntest::str;

using rmantest::readAll;

// Further queries: the database id, the control file list, and the
// catalogue query, whose input is kept and whose answer is the file
// "scnout".
const char* const kQueries = R"SH(*'v$database'*) echo "  4021983467" ;;
*'v$controlfile'*) printf '\nSTATUS\n-------\nNAME\n-------\n\n%s\n\n' "$(cat "$d/controlfile")" ;;
*DBMS_RCVMAN*) printf '%s\n' "$in" >"$d/catalog.stdin"; cat "$d/scnout" 2>/dev/null ;;
)SH";

// Builds the request that the tests share, with only the tag varying. The two datafiles and the
// temporary file sit in separate lists, and the results depend on this: a success gives a
// "#RESTORED" line for all three names, a failure "#ERROR" lines for the two datafiles only.
QEL_RMANIncrementalRestoreMessage makeRequest(const char* pTag)
{
    QEL_RMANIncrementalRestoreMessage message{QEL_CString(pTag)};
    // Two channels make two "allocate channel" lines, 'c1' and 'c2', each carrying the profile
    // path set below.
    message.setChannels(2);
    message.setProfilePath(QEL_CString("/sap/initTST.utl"));
    message.setCatalogUser(QEL_CString("rcat"));
    message.setCatalogPassword(QEL_CString("cat-secret"));
    message.setCatalogConnectString(QEL_CString("RCATDB"));
    message.addDatafile(QEL_CString("/ora/system.dbf"));
    message.addDatafile(QEL_CString("/ora/users.dbf"));
    message.addRestoredName(QEL_CString("/ora/temp.dbf"));
    return message;
}

// Sets up a host below mDir. The instance's control file holds "current" and the copies in run
// directories hold "old", so a test can tell from the contents alone which file was placed where.
// The files in mTools steer the scripts and record what they were given.
class RmanRestore : public zarntest::ZarnTest, protected rmantest::OracleHost {
protected:
    void SetUp() override
    {
        // The base set-up comes first because every path below is built from mDir.
        zarntest::ZarnTest::SetUp();
        installOracleHost(mDir, kQueries);
        mBackup = mDir + "/sapbackup";
        for (const std::string& d : {mBackup, mDir + "/ora"}) {
            fs::create_directories(d);
        }
        std::ofstream(mDir + "/oh/dbs/initTST.ora") << "db_name = TST\n";
        std::ofstream(mDir + "/ora/cntrl.ctl") << "current";
        // The script prints this path among column headings and blank lines, so the handler has to
        // pick it out of that answer. Its base name, cntrl.ctl, is also the name looked for in the
        // run directory.
        std::ofstream(mTools + "/controlfile") << mDir << "/ora/cntrl.ctl";
        // The default catalogue answer has the number after the line of the CALL, with blanks
        // around it. From 1234 the handler makes "set until scn 1235", one more, as RMAN's limit
        // itself is not included.
        std::ofstream(mTools + "/scnout") << "Call completed.\n\n              1234\n\n";
        setVariable("SAPBACKUP", mBackup);
    }

    // A run directory of the given age in hours, with a control file copy
    // when wanted.
    void runDirectory(const std::string& name, int hoursOld, bool withCopy)
    {
        const std::string path = mBackup + "/" + name;
        fs::create_directories(path);
        if (withCopy) {
            std::ofstream(path + "/cntrl.ctl") << "old";
        }
        // The time is set last, since creating the copy inside the directory would change the
        // directory's modification time and make it look new.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hoursOld));
    }

    // Sets the code that rman ends with: 0 for a successful restore, anything else for a failed
    // one.
    void rmanAnswers(int code) { std::ofstream(mTools + "/rman.rc") << code << "\n"; }

    // Runs one request through a new handler that has an empty connector pointer. The message is
    // passed by reference because the handler changes it: after a success its list of datafiles is
    // empty.
    int32_t handle(QEL_RMANIncrementalRestoreMessage& message)
    {
        QEL_RMANIncrementalRestoreHandler handler{std::shared_ptr<QEL_DravikConnector>()};
        return handler.handleRequest(message);
    }

    // Collects the logged texts that start with "#", in the order of the log. With start position
    // 0, rfind matches at the beginning only, so a "#" further on does not count. The texts keep
    // their line end, which is why the expected lines finish with "\n".
    std::vector<std::string> resultLines()
    {
        std::vector<std::string> lines;
        for (const std::string& text : mpLog->texts(-1)) {
            if (text.rfind("#", 0) == 0) {
                lines.push_back(text);
            }
        }
        return lines;
    }
    // The directory that SAPBACKUP names; the run directories are created directly below it.
    std::string mBackup;
};

// The change number is used as given, so 1235 stays 1235: the one is added before this call. The
// temporary file is in neither list, although the request names it. The password comes from the
// argument "pw", not from the "cat-secret" in the message.
TEST(RmanRestoreText, CommandHasTheProfileOnlyAndTheChangeNumber)
{
    QEL_RMANIncrementalRestoreMessage message = makeRequest("KORVANEBACKUP001");
    EXPECT_EQ(QEL_RMANIncrementalRestoreHandler::commandText(message, 1235, "pw"),
              "connect target /\nconnect catalog rcat/\"pw\"@RCATDB\nrun {\n"
              "allocate channel 'c1' type SBT parms 'ENV=(VORN_PROFILE=/sap/initTST.utl)';\n"
              "allocate channel 'c2' type SBT parms 'ENV=(VORN_PROFILE=/sap/initTST.utl)';\n"
              "set until scn 1235;\n"
              "restore datafile \n'/ora/system.dbf'\n,'/ora/users.dbf'\n;\n"
              "recover datafile \n'/ora/system.dbf'\n,'/ora/users.dbf'\n noredo;\n}\n");
}

// The database id 4021983467 is above 2147483647, so it needs an unsigned type; as a signed 32-bit
// number it would appear as -272983829. In SQL*Plus, page size 0 suppresses the headings and the
// number width of 20 keeps long change numbers from being shown in exponent form, both of which
// parsing relies on.
TEST(RmanRestoreText, QuerySelectsTheDatabaseAndTheTag)
{
    QEL_RMANIncrementalRestoreMessage message = makeRequest("KORVANEBACKUP001");
    EXPECT_EQ(QEL_RMANIncrementalRestoreHandler::queryText(message, 4021983467u, "pw"),
              "connect rcat/\"pw\"@RCATDB\nset pagesize 0\nset numwidth 20\n"
              "CALL DBMS_RCVMAN.SETDATABASE(null,null,null,4021983467,null);\n"
              "select max(rc_backup_datafile.CHECKPOINT_CHANGE#)\n"
              "    from rc_backup_files INNER JOIN rc_backup_datafile\n"
              "    on rc_backup_files.bs_key = rc_backup_datafile.bs_key \n"
              "    where rc_backup_files.tag='KORVANEBACKUP001';\nquit\n");
}

// One output of the catalogue query and the change number that it has to yield.
struct ScnCase {
    const char* name;
    const char* output;
    int64_t expected;  // -1: SCN_NOT_FOUND
};

// GoogleTest finds this function by the argument's type and shows the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ScnCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChangeNumber : public ::testing::TestWithParam<ScnCase> {
protected:
    // The error's number comes from the catalogue; each case may run alone.
    void SetUp() override { cattest::openCatalogue(); }
};

TEST_P(ChangeNumber, IsTheLastLineWithoutCall)
{
    const ScnCase& c = GetParam();
    if (c.expected >= 0) {
        EXPECT_EQ(QEL_RMANIncrementalRestoreHandler::parseChangeNumber(c.output), c.expected);
        return;
    }
    // The first 15 characters looked for in the message are exactly "Call completed." in two of
    // the cases, so the line end plays no part.
    try {
        QEL_RMANIncrementalRestoreHandler::parseChangeNumber(c.output);
        ADD_FAILURE() << "no exception";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMessage().getNumber(), 7552);
        // The output goes with the message, so the administrator sees why.
        EXPECT_NE(str(e.getMessage().getText()).find(std::string(c.output).substr(0, 15)), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ChangeNumber,
                         ::testing::Values(ScnCase{"NumberAfterCall", "Call completed.\n\n     1234\n\n", 1234},
                                           ScnCase{"CallAfterNumber", "1234\nCall completed.\n", 1234},
                                           ScnCase{"Empty", "", -1}, ScnCase{"OnlyCall", "Call completed.\n", -1},
                                           ScnCase{"NoNumber", "Call completed.\nERROR at line 1:\n", -1}),
                         [](const ::testing::TestParamInfo<ScnCase>& info) { return std::string(info.param.name); });

// Success: the newest run directory gets the instance's control file (its
// copy kept as ".bkp"), every datafile and temporary file a "#RESTORED"
// line, and nothing of the request stays on disk.
TEST_F(RmanRestore, SuccessRestoresAndReplacesTheNewestCopy)
{
    runDirectory("older", 5, true);
    runDirectory("newest", 1, true);
    // This file is younger than both run directories, so choosing by time alone would pick it;
    // only directories may count.
    std::ofstream(mBackup + "/newer-file") << "not a directory";
    rmanAnswers(0);
    QEL_RMANIncrementalRestoreMessage message = makeRequest("KORVANEBACKUP001");
    EXPECT_EQ(handle(message), 0);
    // The datafiles come first, in the order of the request, and the temporary name follows.
    EXPECT_EQ(resultLines(), (std::vector<std::string>{"#RESTORED KORVANEBACKUP001 /ora/system.dbf\n",
                                                       "#RESTORED KORVANEBACKUP001 /ora/users.dbf\n",
                                                       "#RESTORED KORVANEBACKUP001 /ora/temp.dbf\n"}));
    EXPECT_EQ(message.getDatafiles().size(), 0);
    // The line ends on both sides pin the whole line, so a longer number such as 12350 would not
    // match.
    EXPECT_NE(readAll(mTools + "/rman.1.stdin").find("\nset until scn 1235;\n"), std::string::npos);
    // rman gets no arguments at all: the commands, with the catalogue password in them, go through
    // its standard input and stay out of the process list.
    EXPECT_EQ(readAll(mTools + "/rman.1.argv"), "");
    EXPECT_NE(readAll(mTools + "/catalog.stdin").find("connect rcat/\"cat-secret\"@RCATDB\n"), std::string::npos);
    // Each sqlplus run leaves a numbered argument file starting at 1; the first missing number
    // ends the loop.
    for (int n = 1; exists("sqlplus." + std::to_string(n) + ".argv"); ++n) {
        EXPECT_EQ(readAll(mTools + "/sqlplus." + std::to_string(n) + ".argv").find("cat-secret"), std::string::npos);
    }
    EXPECT_EQ(readAll(mBackup + "/newest/cntrl.ctl"), "current");
    EXPECT_EQ(readAll(mBackup + "/newest/cntrl.ctl.bkp"), "old");
    EXPECT_EQ(readAll(mBackup + "/older/cntrl.ctl"), "old");
    EXPECT_FALSE(fs::exists(mBackup + "/older/cntrl.ctl.bkp"));
    EXPECT_EQ(state(), "down\n");
    EXPECT_TRUE(fs::is_empty(mTmp));
}

TEST_F(RmanRestore, NewestDirectoryWithoutTheBaseNameIsLeftAlone)
{
    runDirectory("older", 5, true);
    runDirectory("newest", 1, false);
    rmanAnswers(0);
    QEL_RMANIncrementalRestoreMessage message = makeRequest("KORVANEBACKUP001");
    EXPECT_EQ(handle(message), 0);
    EXPECT_TRUE(fs::is_empty(mBackup + "/newest"));
    EXPECT_EQ(readAll(mBackup + "/older/cntrl.ctl"), "old");
    EXPECT_FALSE(fs::exists(mBackup + "/older/cntrl.ctl.bkp"));
}

// The datafiles are back once rman succeeded: a control file that cannot
// be placed is logged, but takes neither the lines nor the answer back.
TEST_F(RmanRestore, NoSapBackupAfterSuccessKeepsTheRestoredLines)
{
    QEL_System::setenv("SAPBACKUP", "");
    rmanAnswers(0);
    QEL_RMANIncrementalRestoreMessage message = makeRequest("KORVANEBACKUP001");
    EXPECT_EQ(handle(message), 0);
    EXPECT_EQ(resultLines().size(), 3u);
    EXPECT_EQ(resultLines()[0], "#RESTORED KORVANEBACKUP001 /ora/system.dbf\n");
    // The failure to place the control file is logged exactly once, as message 8.
    EXPECT_EQ(mpLog->texts(8).size(), 1u);
    EXPECT_EQ(state(), "down\n");
}

// rman's code 1 becomes the answer 2. The control file copy is untouched, as it is replaced only
// after a successful restore, but the instance is still shut down and the temporary files are
// removed.
TEST_F(RmanRestore, FailedRmanGivesErrorLinesForDatafilesOnly)
{
    runDirectory("newest", 1, true);
    rmanAnswers(1);
    QEL_RMANIncrementalRestoreMessage message = makeRequest("KORVANEBACKUP001");
    EXPECT_EQ(handle(message), 2);
    EXPECT_EQ(resultLines(), (std::vector<std::string>{"#ERROR /ora/system.dbf\n", "#ERROR /ora/users.dbf\n"}));
    EXPECT_EQ(readAll(mBackup + "/newest/cntrl.ctl"), "old");
    EXPECT_EQ(state(), "down\n");
    EXPECT_TRUE(fs::is_empty(mTmp));
}

// Once the instance is mounted, a missing change number leaves the handler as an exception,
// without "#ERROR" lines. The shutdown and the removal of temporary files must happen on this path
// too.
TEST_F(RmanRestore, NoChangeNumberShutsDownAndPassesTheFailureOn)
{
    std::ofstream(mTools + "/scnout") << "Call completed.\n";
    QEL_RMANIncrementalRestoreMessage message = makeRequest("KORVANEBACKUP001");
    try {
        handle(message);
        ADD_FAILURE() << "no exception";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMessage().getNumber(), 7552);
    }
    EXPECT_TRUE(resultLines().empty());
    // rman must not have been started, since its command cannot be written without a change
    // number.
    EXPECT_FALSE(exists("rman.count"));
    EXPECT_EQ(state(), "down\n");
    EXPECT_TRUE(fs::is_empty(mTmp));
}

// A request that is refused before the mount, with the number of the message that has to be
// logged.
struct RefusedCase {
    const char* name;
    const char* tag;
    bool running;  // the instance runs already
    int32_t number;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one RmanRestore already has.
class RmanRestoreRefused : public RmanRestore, public ::testing::WithParamInterface<RefusedCase> {};

// Before the mount a failure is answered: the message logged, "#ERROR" for
// every datafile, code 2, and the instance left as it was.
TEST_P(RmanRestoreRefused, AnswersTwoWithErrorLines)
{
    const RefusedCase& c = GetParam();
    if (c.running) {
        // The sqlplus script reads this file, so the handler finds the instance mounted before it
        // has done anything.
        std::ofstream(mTools + "/state") << "mounted\n";
    }
    QEL_RMANIncrementalRestoreMessage message = makeRequest(c.tag);
    EXPECT_EQ(handle(message), 2);
    EXPECT_EQ(resultLines(), (std::vector<std::string>{"#ERROR /ora/system.dbf\n", "#ERROR /ora/users.dbf\n"}));
    EXPECT_EQ(mpLog->texts(c.number).size(), 1u);
    // A bad tag is refused before sqlplus is started; only the case with the running instance has
    // to ask it.
    EXPECT_EQ(exists("sqlplus.count"), c.running);
    EXPECT_FALSE(exists("rman.count"));
    EXPECT_EQ(state(), c.running ? "mounted\n" : "down\n");
}

// A quote would end the SQL literal that the tag is put into. The long tag has 31 characters, one
// more than the 30 that RMAN accepts.
INSTANTIATE_TEST_SUITE_P(Requests, RmanRestoreRefused,
                         ::testing::Values(RefusedCase{"TagWithQuote", "KORVANE'001", false, 9206},
                                           RefusedCase{"TagTooLong", "A234567890123456789012345678901", false, 9206},
                                           RefusedCase{"EmptyTag", "", false, 9206},
                                           RefusedCase{"InstanceRunning", "KORVANEBACKUP001", true, 7549}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
