// The Oracle control object's statement runner, mode detection, suspend and
// resume, and the checks of outside texts, against the stand-in sqlplus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "platform/korvane-toolrunner.h"
#include "common/dbcontrol/oraclectl-test-support.h"

namespace {

using namespace dbtest;

// The third argument of dbIssueSQLCmd is the line size and 0 leaves its line out. The fourth asks
// for quiet mode, which adds the pagesize and feedback lines where the other mode sets a prompt.
// The whole input is compared, so an added, missing or reordered line fails the test.
TEST_F(OracleCtlTest, QuietStatementFileIsExactlySevenLines)
{
    QEL_TemporaryFile output;
    // The runner is given only the file's name, so the test's own handle is closed beforehand.
    output.close();
    ctl().dbIssueSQLCmd("select 1 from dual", output.getFileName(), 0, true, "sysdba");
    ASSERT_EQ(calls("sqlplus"), 1);
    // With /nolog sqlplus starts without logging in, which is why the statement file has to open
    // with its own conn line.
    EXPECT_EQ(argv("sqlplus", 1), (std::vector<std::string>{"-s", "/nolog"}));
    EXPECT_EQ(
        input("sqlplus", 1),
        "conn / as sysdba;\nset sqlcase MIXED\nset pagesize 0;\nset feedback off;\nselect 1 from dual\n;\nexit\n");
}

TEST_F(OracleCtlTest, PromptStatementWithLineSize)
{
    QEL_TemporaryFile output;
    output.close();
    // Answers are keyed by tool and call number, counted from 1. This text is what the first
    // sqlplus call prints.
    answer("sqlplus", 1, "the answer\n");
    // The line feed inside the statement must pass through unchanged, and the closing semicolon
    // gets a line of its own after it.
    ctl().dbIssueSQLCmd("select a,\nb from t", output.getFileName(), 128, false, "sysdba");
    EXPECT_EQ(
        input("sqlplus", 1),
        "conn / as sysdba;\nset sqlcase MIXED\nset linesize 128;\nset sqlp \"SQL> \";\nselect a,\nb from t\n;\nexit\n");
    EXPECT_EQ(readFile(str(output.getFileName())), "the answer\n");
}

// Unlike dbIssueSQLCmd, runscript logs in on the command line and feeds the script's bytes to
// sqlplus with nothing put around them.
TEST_F(OracleCtlTest, ScriptRunsAsSysdbaAndAnswersItsOutput)
{
    std::string script = dir() + "/script.sql";
    writeFile(script, "select 1 from dual;\nexit\n");
    answer("sqlplus", 1, "         1\n");
    answer("sqlplus", 2, "ORA-00942: table or view does not exist\n", 1);
    EXPECT_EQ(str(ctl().runscript(script.c_str())), "         1\n");
    EXPECT_EQ(argv("sqlplus", 1), (std::vector<std::string>{"-s", "/", "as", "sysdba"}));
    EXPECT_EQ(input("sqlplus", 1), "select 1 from dual;\nexit\n");
    // The same script is run again and takes the second answer, whose trailing 1 marks the call as
    // failed. The error has to carry both the script's path and what sqlplus printed.
    Caught caught = catchException([&] { ctl().runscript(script.c_str()); });
    EXPECT_EQ(caught.number, 6243);
    EXPECT_NE(caught.text.find(script), std::string::npos);
    EXPECT_NE(caught.text.find("ORA-00942"), std::string::npos);
}

// One case of how much of a failed statement and of its output the error text repeats. The lengths
// sit on both sides of the 1000 character limits.
struct FailureCase {
    const char* name;
    size_t statementLength;
    size_t outputLength;  // bytes sqlplus prints; the reported text has a line feed before them
    bool statementCut;
    bool outputCut;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name. Without it, a
// failing parameter would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailedStatement : public OracleCtlTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedStatement, ReportsStatementHostAndOutput)
{
    const FailureCase& c = GetParam();
    std::string statement(c.statementLength, 's');
    std::string printed(c.outputLength, 'o');
    // Marks the head of the output, so a report that keeps only the tail visibly loses it. The
    // replacement is as long as what it replaces, so the length stays as the case states, provided
    // the output has at least five characters.
    printed.replace(0, 5, "start");
    // The printed text holds no Oracle error, so the trailing 1 alone makes this call a failure.
    answer("sqlplus", 1, printed, 1);
    QEL_TemporaryFile output;
    output.close();
    Caught caught =
        catchException([&] { ctl().dbIssueSQLCmd(statement.c_str(), output.getFileName(), 0, false, "sysdba"); });
    std::string shownStatement = c.statementCut ? statement.substr(0, 1000) + "..." : statement;
    std::string text = "\n" + printed;
    // For 1000 printed bytes the text with its line feed has 1001, and only the part from position
    // 701 on is expected.
    std::string shownOutput = c.outputCut ? text.substr(text.size() - 300) : text;
    EXPECT_EQ(caught.number, 6243);
    // An uncut output begins with its own line feed, so an empty line follows the colon. A cut one
    // starts directly on the next line.
    EXPECT_EQ(caught.text, "VQM6243E: The database command failed: " + shownStatement + " on host " +
                               str(QEL_System::getHostName()) + ":\n" + shownOutput);
}

// A statement of 1000 characters is shown whole and one of 1001 is cut to 1000 plus three dots.
// The output limit applies only once the statement was cut: 3001 characters stay whole beside a
// short statement, while beside a long one 1000 stay whole and 1001 shrink to the last 300.
INSTANTIATE_TEST_SUITE_P(Cases, FailedStatement,
                         ::testing::Values(FailureCase{"Statement1000OutputLong", 1000, 3000, false, false},
                                           FailureCase{"Statement1001Cut", 1001, 10, true, false},
                                           FailureCase{"LongStatementOutput1000Whole", 1001, 999, true, false},
                                           FailureCase{"LongStatementOutput1001Tail", 1001, 1000, true, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// Pairs what sqlplus prints for the instance query with the command that would bring the database
// back to that mode. An empty mode means that the output decided nothing.
struct ModeCase {
    const char* name;
    std::string output;
    const char* mode;
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModeDetection : public OracleCtlTest, public ::testing::WithParamInterface<ModeCase> {};

// This is the object's first detection, so the original mode must be set along with the current
// one.
TEST_P(ModeDetection, RecordsTheModeAsItsStartupCommand)
{
    answer("sqlplus", 1, GetParam().output);
    ctl().dbGetMode();
    EXPECT_EQ(str(ctl().getCurrMode()), GetParam().mode);
    EXPECT_EQ(str(ctl().getOrigMode()), GetParam().mode);
    EXPECT_EQ(statementLines(1), (std::vector<std::string>{"select status, logins from v$instance"}));
}

// The status picks the startup command and RESTRICTED puts "restrict" right after "startup", so
// MOUNTED with RESTRICTED gives "startup restrict mount". A logins value that is neither of the
// two known ones leaves the mode empty even when the status is OPEN, as does a heading without a
// data line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeDetection,
    ::testing::Values(ModeCase{"Down", downOutput(), "shutdown"},
                      ModeCase{"StartedAllowed", modeOutput("STARTED", "ALLOWED"), "startup nomount"},
                      ModeCase{"StartedRestricted", modeOutput("STARTED", "RESTRICTED"), "startup restrict nomount"},
                      ModeCase{"MountedAllowed", modeOutput("MOUNTED", "ALLOWED"), "startup mount"},
                      ModeCase{"MountedRestricted", modeOutput("MOUNTED", "RESTRICTED"), "startup restrict mount"},
                      ModeCase{"OpenAllowed", modeOutput("OPEN", "ALLOWED"), "startup"},
                      ModeCase{"OpenRestricted", modeOutput("OPEN", "RESTRICTED"), "startup restrict"},
                      ModeCase{"OpenOtherLogins", modeOutput("OPEN", "BLOCKED"), ""},
                      ModeCase{"NoDecidingLine", "\nSTATUS       LOGINS\n------------ ----------\n\nSQL> ", ""},
                      ModeCase{"NoOutput", "", ""}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(OracleCtlTest, FirstDetectionSetsBothModesAndASecondOnlyTheCurrent)
{
    answer("sqlplus", 1, modeOutput("OPEN", "ALLOWED"));
    answer("sqlplus", 2, downOutput());
    // Each of these two questions runs its own mode query, so their order decides which answer
    // each one sees.
    EXPECT_TRUE(ctl().isOpen());
    EXPECT_FALSE(ctl().isRunning());
    EXPECT_EQ(str(ctl().getOrigMode()), "startup");
    EXPECT_EQ(str(ctl().getCurrMode()), "shutdown");
}

TEST_F(OracleCtlTest, OutputThatCannotBeOpenedIsVQM6210E)
{
    // The test directory exists but this file does not, so it is the opening that fails.
    QEL_CString missing = QEL_CString(dir().c_str()) + "/missing";
    EXPECT_EQ(catchException([&] { QEL_OracleCtl::readTokenLines(missing); }).number, 6210);
}

// ---- Suspend and resume -------------------------------------------------------

int findCall(const StandinTest& test, int count, const std::vector<std::string>& wanted,
             std::vector<std::string> (StandinTest::*argvOf)(const std::string&, int) const)
{
    // Calls are looked up by their arguments, so the tests need not know which of the two sqlplus
    // processes was recorded first.
    for (int call = 1; call <= count; ++call) {
        // The inner parentheses are required, because a function call binds tighter than the
        // member pointer operator.
        if ((test.*argvOf)("sqlplus", call) == wanted) {
            return call;
        }
    }
    // Call numbers start at 1, which leaves 0 free to mean that no such call was recorded.
    return 0;
}

// Suspending involves two sqlplus processes: a session that stays open and logs in on its command
// line, and a separate runner call for the statement. They are told apart by their arguments.
class SuspendTest : public OracleCtlTest {
protected:
    int keptSession() { return findCall(*this, calls("sqlplus"), {"/", "as", "sysdba"}, &SuspendTest::argv); }
    int statementCall() { return findCall(*this, calls("sqlplus"), {"-s", "/nolog"}, &SuspendTest::argv); }
};

TEST_F(SuspendTest, SuspendAndResumeRunOverTheKeptSession)
{
    answerAll("sqlplus", "System altered.\n");
    ctl().dbSuspend();
    EXPECT_TRUE(ctl().isSuspended());
    ctl().dbResume();
    EXPECT_FALSE(ctl().isSuspended());
    // Two calls in total prove that resuming opened no further session: the resume statement went
    // into the one already running.
    ASSERT_EQ(calls("sqlplus"), 2);
    // A lookup that found nothing gives 0, which is no valid call number, so the test stops here
    // before reading that call's input.
    ASSERT_NE(keptSession(), 0);
    ASSERT_NE(statementCall(), 0);
    EXPECT_EQ(input("sqlplus", keptSession()), "commit;\nalter system resume;\nquit\n");
    EXPECT_EQ(statementLines(statementCall()), (std::vector<std::string>{"alter system suspend"}));
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{6212, 6214}));
}

TEST_F(SuspendTest, SuspendNotConfirmedIsVQM6213EAndTheSessionEndsWithTheObject)
{
    // The text alone decides here: no failure mark is given, yet the missing "System altered."
    // leads to 6213 and not to the runner's 6243.
    answerAll("sqlplus", "ORA-01031: insufficient privileges\n");
    Caught caught = catchException([&] { ctl().dbSuspend(); });
    EXPECT_EQ(caught.number, 6213);
    EXPECT_NE(caught.text.find("ORA-01031"), std::string::npos);
    EXPECT_FALSE(ctl().isSuspended());
    mpCtl.reset();
    // The kept session got "quit" from the destructor; its end is not
    // awaited, so only the statement's record is certain here.
    EXPECT_EQ(statementLines(statementCall()), (std::vector<std::string>{"alter system suspend"}));
}

TEST_F(SuspendTest, InjectedFailureLeavesTheDatabaseSuspendedUntilTheObjectGoes)
{
    // The injected error strikes after the suspend statement has been confirmed, so the object
    // still counts as suspended when the exception arrives.
    envtest::ScopedVariable inject("QXM_XXX_FAIL_SUSPEND", "1");
    answerAll("sqlplus", "System altered.\n");
    Caught caught = catchException([&] { ctl().dbSuspend(); });
    EXPECT_EQ(caught.text, "*** injected error: suspend failed");
    EXPECT_TRUE(ctl().isSuspended());
    // Destroying the object is what sends the resume here, since the test never calls dbResume.
    mpCtl.reset();
    EXPECT_EQ(input("sqlplus", keptSession()), "commit;\nalter system resume;\nquit\n");
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{6212, 6214}));
}

TEST_F(SuspendTest, OfflineBackupDoesNotSuspend)
{
    ctl().setOnlineBackup(false);
    ctl().dbSuspend();
    EXPECT_FALSE(ctl().isSuspended());
    EXPECT_EQ(calls("sqlplus"), 0);
    // The destructor must not start sqlplus either when nothing was suspended, hence the second
    // count.
    mpCtl.reset();
    EXPECT_EQ(calls("sqlplus"), 0);
}

// ---- Outside texts --------------------------------------------------------------

struct RefusedCase {
    const char* name;
    // Takes the object by reference, so that one test body can drive several different operations.
    std::function<void(QEL_OracleCtl&)> call;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedText : public OracleCtlTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedText, NeverReachesATool)
{
    // Every call would get a usable answer, so a text that slipped through would show up in the
    // call count.
    answerAll("sqlplus", "\nVALUE\n----------\n/oracle/dbs/spfileORCL.ora\n");
    Caught caught = catchException([&] { GetParam().call(ctl()); });
    // The check comes before the first sqlplus call, even before the mode query with which
    // dbStartupMount otherwise begins.
    EXPECT_EQ(caught.number, 9206);
    EXPECT_EQ(calls("sqlplus"), 0);
}

// A parameter file path goes unquoted into the startup command, so blanks, tabs, quotes and
// semicolons are refused too. Parameter names and trace targets stand inside single quotes. A line
// end would begin a new sqlplus command, and an ampersand would start a substitution variable.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedText,
    ::testing::Values(
        RefusedCase{"PfileLineEnd", [](QEL_OracleCtl& c) { c.dbStartupMount("/p/init.ora\nhost rm -rf /"); }},
        RefusedCase{"PfileAmpersand", [](QEL_OracleCtl& c) { c.dbStartupMount("/p/&x.ora"); }},
        RefusedCase{"PfileBlank", [](QEL_OracleCtl& c) { c.dbStartupMount("/p/init x.ora"); }},
        RefusedCase{"PfileSingleQuote", [](QEL_OracleCtl& c) { c.dbStartupMount("/p/in'it.ora"); }},
        RefusedCase{"PfileDoubleQuote", [](QEL_OracleCtl& c) { c.dbStartupMount("/p/in\"it.ora"); }},
        RefusedCase{"PfileSemicolon", [](QEL_OracleCtl& c) { c.dbStartupMount("/p/init.ora;"); }},
        RefusedCase{"NoMountPfileTab", [](QEL_OracleCtl& c) { c.dbStartupNoMount(QEL_CString("/p/a\tb")); }},
        RefusedCase{"ParameterLineEnd", [](QEL_OracleCtl& c) { c.getParameter("db_name'\nhost id\n"); }},
        RefusedCase{"ParameterAmpersand", [](QEL_OracleCtl& c) { c.getParameter("&name"); }},
        RefusedCase{"TraceTargetLineEnd", [](QEL_OracleCtl& c) { c.dbBackupControlFileToTrace("/t/a\nb"); }},
        RefusedCase{"TraceTargetControl", [](QEL_OracleCtl& c) { c.dbBackupControlFileToTrace("/t/a\rb"); }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(OracleCtlTest, ParameterFileCopyTargetIsCheckedBeforeTheCopy)
{
    answer("sqlplus", 1, "\nVALUE\n----------\n/oracle/dbs/spfileORCL.ora\n");
    // This has to come first: createSPFileCopy refuses with 9202 until a server parameter file is
    // known to be in use. It also accounts for the single call counted below.
    ASSERT_TRUE(ctl().isUsingSPFile());
    EXPECT_EQ(catchException([&] { ctl().createSPFileCopy("/t/x.ora\nhost id"); }).number, 9206);
    EXPECT_EQ(calls("sqlplus"), 1);
}

// Inside a literal a single quote is not refused but doubled, so it's becomes 'it''s' and reaches
// the database as one quote.
TEST_F(OracleCtlTest, SingleQuoteInALiteralArrivesDoubled)
{
    answer("sqlplus", 1, "\nVALUE\n----------\nx\n");
    ctl().getParameter("it's");
    ctl().dbBackupControlFileToTrace("/t/o'k.trc");
    EXPECT_EQ(statementLines(1),
              (std::vector<std::string>{"set pagesize 512", "select value from v$parameter where name='it''s'"}));
    EXPECT_EQ(statementLines(2),
              (std::vector<std::string>{"alter database backup controlfile to trace as '/t/o''k.trc' resetlogs"}));
}

TEST_F(OracleCtlTest, TablespaceNameWithADoubleQuoteIsRefusedBeforeBeginBackup)
{
    // The name would end the quoted identifier early in the begin backup statement. SYSTEM
    // precedes it in the list, yet the count stays at 1, so all names are checked before anything
    // is put into backup mode.
    answer("sqlplus", 1, "\nNAME\n------------------------------\nSYSTEM\nBAD\"NAME\n\nSQL> ");
    ctl().InitTableSpaces();
    EXPECT_EQ(catchException([&] { ctl().dbQuiesce(); }).number, 9206);
    EXPECT_EQ(calls("sqlplus"), 1);
}

// ---- Running as another user -------------------------------------------------------

TEST_F(OracleCtlTest, AsRootToolsRunAsTheObjectsUserWhileThisProcessKeepsItsIds)
{
    korvane::platform::UserIdentity nobody;
    // Only the superuser can switch to another user. The lookup fills in nobody's data, so it has
    // to succeed before the rest may use it.
    if (korvane::platform::effectiveUserId() != 0 || !korvane::platform::lookupUser("nobody", nobody)) {
        GTEST_SKIP() << "needs the superuser and the user nobody";
    }
    // The stand-ins write their records as that user.
    chmod(dir().c_str(), 0777);
    // The user id is fixed at construction, so the fixture's own object cannot be used here.
    QEL_OracleCtl asNobody(static_cast<int32_t>(nobody.uid), "ORCL", false, home().c_str());
    EXPECT_TRUE(asNobody.isSwitchingUser());
    answer("sqlplus", 1, modeOutput("OPEN", "ALLOWED"));
    chmod((dir() + "/sqlplus.1.out").c_str(), 0644);
    asNobody.dbGetMode();
    EXPECT_EQ(str(asNobody.getCurrMode()), "startup");
    std::vector<std::string> env = environment("sqlplus", 1);
    EXPECT_NE(std::find(env.begin(), env.end(), "uid=" + std::to_string(nobody.uid)), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "HOME=" + nobody.home), env.end());
    // Both ids of the test process must still be 0, so the switch may not leak out of the child.
    EXPECT_EQ(korvane::platform::effectiveUserId(), 0u);
    EXPECT_EQ(korvane::platform::realUserId(), 0u);
}

}  // namespace
