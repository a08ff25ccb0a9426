// The state operations: guarded mode changes, mounting, backup mode and the
// return to the original mode, against the stand-in sqlplus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/base/qel-system.h"
#include "common/dbcontrol/oraclectl-test-support.h"

namespace {

using namespace dbtest;

// Lists the tablespaces that have at least one data file in active backup. The tests compare it
// with the issued statement as one exact line, so the blank at the end of the first literal
// matters.
const char* const kBackupModeQuery =
    "SELECT t.name FROM V$DATAFILE d, V$TABLESPACE t, V$BACKUP b WHERE d.TS#=t.TS# AND b.FILE#=d.FILE# AND "
    "b.status='ACTIVE'";

// One guarded change: the mode query's answers before and after it, the result code and the
// commands in between. Code 0 means that the wanted mode was reached, 1 that nothing was due and 2
// that the command ran but the mode did not follow.
struct GuardCase {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    int (*run)(QEL_OracleCtl&);
    std::string before;
    std::string after;
    int32_t code;
    std::vector<std::string> statements;  // first line of every call after the first mode query
};

void PrintTo(const GuardCase& c, std::ostream* out)
{
    *out << c.name;
}

class GuardedChange : public OracleCtlTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardedChange, RunsOnlyWhenDueAndChecksTheMode)
{
    const GuardCase& c = GetParam();
    answer("sqlplus", 1, c.before);
    // Call 2 is the change itself and gets no answer: success is judged by the mode query in call
    // 3, not by what the command prints.
    answer("sqlplus", 3, c.after);
    EXPECT_EQ(c.run(ctl()), c.code);
    EXPECT_EQ(firstStatementLines(2), c.statements);
    // The flag drops as soon as a change has been issued, even if the wanted mode was not reached,
    // so that a later restore still acts.
    EXPECT_EQ(ctl().isDBinOriginalState(), c.code == QEL_OracleCtl::NOTHING_TO_DO);
}

const char* const kModeQuery = "select status, logins from v$instance";

// In ShutdownNotReached the database is open, shutdown is issued, the second query still says OPEN
// and the result is 2. NoMountWhenUp shows that a mounted database already counts as started, so
// the one mode query is all that runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardedChange,
    ::testing::Values(
        GuardCase{"ShutdownWhenDown", [](QEL_OracleCtl& c) { return c.dbShutdown(); }, downOutput(), "", 1, {}},
        GuardCase{"Shutdown",
                  [](QEL_OracleCtl& c) { return c.dbShutdown(); },
                  modeOutput("OPEN", "ALLOWED"),
                  downOutput(),
                  0,
                  {"shutdown", kModeQuery}},
        GuardCase{"ShutdownNotReached",
                  [](QEL_OracleCtl& c) { return c.dbShutdown(); },
                  modeOutput("OPEN", "ALLOWED"),
                  modeOutput("OPEN", "ALLOWED"),
                  2,
                  {"shutdown", kModeQuery}},
        GuardCase{"NoMountWhenUp",
                  [](QEL_OracleCtl& c) { return c.dbStartupNoMount(); },
                  modeOutput("MOUNTED", "ALLOWED"),
                  "",
                  1,
                  {}},
        GuardCase{"NoMount",
                  [](QEL_OracleCtl& c) { return c.dbStartupNoMount(); },
                  downOutput(),
                  modeOutput("STARTED", "ALLOWED"),
                  0,
                  {"startup nomount", kModeQuery}},
        GuardCase{"MountWhenMounted",
                  [](QEL_OracleCtl& c) { return c.dbAlterMount(); },
                  modeOutput("MOUNTED", "ALLOWED"),
                  "",
                  1,
                  {}},
        GuardCase{"Mount",
                  [](QEL_OracleCtl& c) { return c.dbAlterMount(); },
                  modeOutput("STARTED", "ALLOWED"),
                  modeOutput("MOUNTED", "ALLOWED"),
                  0,
                  {"alter database mount", kModeQuery}}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// An empty parameter file name means the default files under the Oracle home. With none there, the
// call must end after the mode query, before the start is logged or attempted.
TEST_F(OracleCtlTest, StartupMountWithoutDefaultFilesIs8510BeforeAnyStartup)
{
    answer("sqlplus", 1, downOutput());
    Caught caught = catchException([&] { ctl().dbStartupMount(""); });
    EXPECT_EQ(caught.number, 8510);
    EXPECT_NE(caught.text.find("ORCL"), std::string::npos);
    EXPECT_EQ(calls("sqlplus"), 1);
    EXPECT_TRUE(mpLog->numbers().empty());
}

TEST_F(OracleCtlTest, StartupMountThatDoesNotMountIs1062WithHostAndOutput)
{
    // An empty file will do, because only its existence lets the start go ahead.
    writeFile(home() + "/dbs/spfileORCL.ora", "");
    answer("sqlplus", 1, downOutput());
    answer("sqlplus", 2, "ORA-01078: failure in processing system parameters\n");
    // The second mode query still finds the instance down. That is what raises 1062, while the
    // text quoted in the error comes from call 2.
    answer("sqlplus", 3, downOutput());
    Caught caught = catchException([&] { ctl().dbStartupMount(""); });
    EXPECT_EQ(caught.number, 1062);
    EXPECT_NE(caught.text.find(str(QEL_System::getHostName())), std::string::npos);
    EXPECT_NE(caught.text.find("ORA-01078"), std::string::npos);
    EXPECT_EQ(firstStatementLines(1), (std::vector<std::string>{kModeQuery, "startup mount", kModeQuery}));
    // The message is logged before the outcome is known, so it appears although the start failed.
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{6205}));
    EXPECT_FALSE(ctl().isDBinOriginalState());
}

TEST_F(OracleCtlTest, StartupMountWithAParameterFileNeverChecksTheDefaults)
{
    // No default file is created here, so a check of the defaults would end in 8510. Naming a
    // parameter file has to bypass it.
    answer("sqlplus", 1, downOutput());
    answer("sqlplus", 3, modeOutput("MOUNTED", "ALLOWED"));
    ctl().dbStartupMount("/p/initORCL.ora");
    EXPECT_EQ(firstStatementLines(1),
              (std::vector<std::string>{kModeQuery, "startup mount pfile=/p/initORCL.ora", kModeQuery}));
}

TEST_F(OracleCtlTest, StartupMountOfAMountedDatabaseDoesNothing)
{
    // The mode is looked at before the default files: none exist here, and still no 8510 is
    // raised.
    answer("sqlplus", 1, modeOutput("MOUNTED", "ALLOWED"));
    ctl().dbStartupMount("");
    EXPECT_EQ(calls("sqlplus"), 1);
    EXPECT_TRUE(mpLog->numbers().empty());
}

TEST_F(OracleCtlTest, NoMountWithAParameterFileAppendsTheOutputToItsMessage)
{
    answer("sqlplus", 1, downOutput());
    answer("sqlplus", 2, "LRM-00109: could not open parameter file\n");
    // The instance stays down, so the error is raised after this query and has to quote the output
    // of call 2.
    answer("sqlplus", 3, downOutput());
    Caught caught = catchException([&] { ctl().dbStartupNoMount(QEL_CString("/p/init.ora")); });
    EXPECT_EQ(caught.number, 1086);
    EXPECT_NE(caught.text.find("LRM-00109"), std::string::npos);
    // The list starts at call 2, so index 0 is the startup command. Both blanks before pfile
    // belong to the expected text.
    EXPECT_EQ(firstStatementLines(2)[0], "startup nomount  pfile=/p/init.ora");
}

TEST_F(OracleCtlTest, TransactionalShutdownFallsBackToAbort)
{
    // Call 1 is the transactional shutdown, issued without a mode query before it. The instance is
    // still open in call 2, so call 3 aborts and call 4 finds it down.
    answer("sqlplus", 2, modeOutput("OPEN", "ALLOWED"));
    answer("sqlplus", 4, downOutput());
    ctl().dbShutdownTransactional();
    EXPECT_EQ(firstStatementLines(1),
              (std::vector<std::string>{"shutdown transactional", kModeQuery, "shutdown abort", kModeQuery}));
    // One message covers both attempts: the fallback to abort logs nothing of its own.
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{6205}));
    // It leaves the original-state flag alone.
    EXPECT_TRUE(ctl().isDBinOriginalState());
}

TEST_F(OracleCtlTest, InstanceStillUpAfterAbortIsVQM6209E)
{
    // Each mode query reports an open instance, the one after the abort included, so there is no
    // further step to fall back on.
    answerAll("sqlplus", modeOutput("OPEN", "ALLOWED"));
    EXPECT_EQ(catchException([&] { ctl().dbShutdownTransactional(); }).number, 6209);
}

// Loads the three tablespace lists in calls 1 to 3, so a test's own statements start at call 4.
// Answers go by call number, so the order of the three init methods must match the order of the
// answers.
class TablespaceTest : public OracleCtlTest {
protected:
    // SYSTEM and USERS, TEMP (temporary) and ARCH (read only).
    void readTablespaces()
    {
        // The full list comes with a heading and a trailing prompt, which must not be taken for
        // names. The other two answers are bare names.
        answer("sqlplus", 1, "\nNAME\n------------------------------\nSYSTEM\nTEMP\nARCH\nUSERS\n\nSQL> ");
        answer("sqlplus", 2, "TEMP\n");
        answer("sqlplus", 3, "ARCH\n");
        ctl().InitTableSpaces();
        ctl().initTempTableSpaces();
        ctl().initReadOnlyTableSpaces();
    }
};

TEST_F(TablespaceTest, OnlineQuiesceRunsBeginBackupForTheWritableTablespaces)
{
    // A shorter list than the fixture's: without TEMP and ARCH only SYSTEM is left, so exactly one
    // begin backup line is expected.
    answer("sqlplus", 1, "\nNAME\n------------------------------\nSYSTEM\nTEMP\nARCH\n\nSQL> ");
    answer("sqlplus", 2, "TEMP\n");
    answer("sqlplus", 3, "ARCH\n");
    ctl().InitTableSpaces();
    ctl().initTempTableSpaces();
    ctl().initReadOnlyTableSpaces();
    ctl().dbQuiesce();
    // All begin backup lines share one call. The first line makes sqlplus exit with 2 at the first
    // SQL error, which turns a failed statement into a failed call.
    EXPECT_EQ(statementLines(4),
              (std::vector<std::string>{"whenever sqlerror exit 2;", "alter tablespace \"SYSTEM\" begin backup;"}));
    EXPECT_FALSE(ctl().isDBinOriginalState());
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{6230}));
}

TEST_F(TablespaceTest, FailedBeginBackupIsVQM6243E)
{
    readTablespaces();
    // The trailing 2 matches the exit code that the "whenever sqlerror" line asks for, so the
    // runner reports the failure as its usual 6243.
    answer("sqlplus", 4, "ORA-01123: cannot start online backup\n", 2);
    EXPECT_EQ(catchException([&] { ctl().dbQuiesce(); }).number, 6243);
}

TEST_F(TablespaceTest, EndBackupOnlyForTablespacesInBackupMode)
{
    readTablespaces();
    // Only USERS qualifies: TEMP is reported too but is on the temporary list, and SYSTEM is
    // writable but not in backup mode.
    answer("sqlplus", 4, "USERS\nTEMP\n");
    ctl().EndTableBackup();
    EXPECT_EQ(statementLines(4), (std::vector<std::string>{kBackupModeQuery}));
    EXPECT_EQ(statementLines(5), (std::vector<std::string>{"alter tablespace \"USERS\" end backup;"}));
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{6231}));
}

// The statement is put together from the matching tablespaces and issued even when there are none,
// so call 5 takes place with one empty line. The restore cases below count on this call as well.
TEST_F(TablespaceTest, EndBackupWithNothingInBackupModeStillRunsAnEmptyStatement)
{
    readTablespaces();
    answer("sqlplus", 4, "");
    ctl().EndTableBackup();
    EXPECT_EQ(calls("sqlplus"), 5);
    EXPECT_EQ(statementLines(5), (std::vector<std::string>{""}));
}

// One row of the restore table: the kind of backup, the mode at the start, the mode now, and the
// commands, messages and error that must follow. Error 0 means that no exception was thrown.
struct RestoreCase {
    const char* name;
    bool online;
    std::string original;
    std::string current;
    std::vector<std::string> statements;  // first line of every call after the two mode queries
    std::vector<int32_t> messages;
    int32_t error;
};

void PrintTo(const RestoreCase& c, std::ostream* out)
{
    *out << c.name;
}

class RestoreOriginalMode : public OracleCtlTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreOriginalMode, FollowsTheTable)
{
    const RestoreCase& c = GetParam();
    answer("sqlplus", 1, c.original);
    answer("sqlplus", 2, c.current);
    // Two detections are needed: the first sets the original and the current mode, the second
    // changes only the current one. That is how the two come to differ.
    ctl().dbGetMode();
    ctl().dbGetMode();
    ctl().setOnlineBackup(c.online);
    Caught caught = catchException([&] {
        if (c.online) {
            ctl().RestoreStateforOnlineDB();
        } else {
            ctl().RestoreStateforOfflineDB();
        }
    });
    EXPECT_EQ(caught.number, c.error);
    EXPECT_EQ(firstStatementLines(3), c.statements);
    EXPECT_EQ(mpLog->numbers(), c.messages);
    // This holds for each row, also for the one that ends in 9202.
    EXPECT_TRUE(ctl().isDBinOriginalState());
}

// An online restore to open or mounted only ends the backup, seen as the query and an empty
// statement. To reach restricted nomount it goes on with a shutdown and the recorded startup
// command. An original mode of down needs just the shutdown. An offline restore shuts down first
// only if the instance is up, so OfflineNoMountWhileUp takes two commands and OfflineOpenWhileDown
// one. A mode never recognised gives 9202 before any command.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreOriginalMode,
    ::testing::Values(
        RestoreCase{"OnlineOpenOnlyEndsBackup",
                    true,
                    modeOutput("OPEN", "ALLOWED"),
                    modeOutput("OPEN", "ALLOWED"),
                    {kBackupModeQuery, ""},
                    {6231},
                    0},
        RestoreCase{"OnlineRestrictNoMountRestarts",
                    true,
                    modeOutput("STARTED", "RESTRICTED"),
                    modeOutput("MOUNTED", "ALLOWED"),
                    {kBackupModeQuery, "", "shutdown", "startup restrict nomount"},
                    {6231},
                    0},
        RestoreCase{"OnlineShutdown", true, downOutput(), modeOutput("MOUNTED", "ALLOWED"), {"shutdown"}, {}, 0},
        RestoreCase{"OnlineMountOnlyEndsBackup",
                    true,
                    modeOutput("MOUNTED", "ALLOWED"),
                    modeOutput("MOUNTED", "ALLOWED"),
                    {kBackupModeQuery, ""},
                    {6231},
                    0},
        RestoreCase{
            "OnlineUnknownModeIsIllegalState", true, "nothing known\n", modeOutput("OPEN", "ALLOWED"), {}, {}, 9202},
        RestoreCase{"OfflineOpenWhileDown", false, modeOutput("OPEN", "ALLOWED"), downOutput(), {"startup"}, {6205}, 0},
        RestoreCase{"OfflineNoMountWhileUp",
                    false,
                    modeOutput("STARTED", "ALLOWED"),
                    modeOutput("MOUNTED", "ALLOWED"),
                    {"shutdown", "startup nomount"},
                    {6205},
                    0},
        RestoreCase{"OfflineRestrictMountWhileDown",
                    false,
                    modeOutput("MOUNTED", "RESTRICTED"),
                    downOutput(),
                    {"startup restrict mount"},
                    {6205},
                    0}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST_F(OracleCtlTest, OfflineRestoreLogsAndSwallowsAFailure)
{
    answer("sqlplus", 1, modeOutput("OPEN", "ALLOWED"));
    answer("sqlplus", 2, downOutput());
    // The trailing 1 fails the startup command. The runner's 6243 must then end up in the log and
    // not reach the caller.
    answer("sqlplus", 3, "ORA-01081: cannot start already-running ORACLE\n", 1);
    ctl().dbGetMode();
    ctl().dbGetMode();
    ctl().setOnlineBackup(false);
    EXPECT_NO_THROW(ctl().RestoreStateforOfflineDB());
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{6205, 6243}));
    // Back in the original state: a second call does nothing.
    ctl().dbRestoreOriginalState();
    // Calls 1 and 2 were the detections and 3 the failed startup. An unchanged count shows that
    // the failed restore is not tried again.
    EXPECT_EQ(calls("sqlplus"), 3);
}

TEST_F(OracleCtlTest, OpenRecoverAndResetlogsSettingCheckTheirConfirmation)
{
    // None of the seven answers is marked as failed, so each operation has to tell success from
    // failure by the printed text. Answer 3 feeds a mode query that is made only once: the second
    // dbRecover goes straight to call 5.
    answer("sqlplus", 1, "Database altered.\n");
    answer("sqlplus", 2, "ORA-01113: file 1 needs media recovery\n");
    answer("sqlplus", 3, modeOutput("MOUNTED", "ALLOWED"));
    answer("sqlplus", 4, "Media recovery complete.\n");
    answer("sqlplus", 5, "ORA-00283: recovery session canceled\n");
    answer("sqlplus", 6, "System altered.\n");
    answer("sqlplus", 7, "ORA-02095: specified initialization parameter cannot be modified\n");
    ctl().dbOpen(true);
    EXPECT_EQ(statementLines(1), (std::vector<std::string>{"alter database open resetlogs"}));
    Caught caught = catchException([&] { ctl().dbOpen(false); });
    EXPECT_EQ(caught.number, 1123);
    EXPECT_NE(caught.text.find("ORA-01113"), std::string::npos);
    ctl().dbRecover();
    caught = catchException([&] { ctl().dbRecover(); });
    EXPECT_EQ(caught.number, 1161);
    EXPECT_NE(caught.text.find("ORA-00283"), std::string::npos);
    ctl().setNoRecoveryThroughResetlogs(true);
    EXPECT_EQ(statementLines(6),
              (std::vector<std::string>{"alter system set \"_no_recovery_through_resetlogs\"=TRUE scope=MEMORY"}));
    // This failure carries a plain text and not a numbered message, so the text is what gets
    // compared.
    EXPECT_EQ(catchException([&] { ctl().setNoRecoveryThroughResetlogs(false); }).text,
              "ERROR: alter system command is failed\n");
}

// One check run against an open database, with the output of its query and the expected error
// number, where 0 means that the check passes.
struct CheckCase {
    const char* name;
    void (*run)(QEL_OracleCtl&);
    std::string output;
    int32_t error;
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModeChecks : public OracleCtlTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ModeChecks, OfAnOpenDatabase)
{
    answer("sqlplus", 1, modeOutput("OPEN", "ALLOWED"));
    answer("sqlplus", 2, GetParam().output);
    // The mode is detected first, in call 1, so that the check's own query is call 2 and gets the
    // output under test.
    ctl().dbGetMode();
    EXPECT_EQ(catchException([&] { GetParam().run(ctl()); }).number, GetParam().error);
}

// A named function converts to the table's function pointer just as a lambda would, and several
// rows can share it.
void readMode(QEL_OracleCtl& c)
{
    c.CheckReadMode();
}
void cdb(QEL_OracleCtl& c)
{
    c.CheckIsCDB();
}

// Both an unknown READ value and an output without any known mode give 6239, while READ ONLY has
// its own 6203. A database without the CDB column answers with an invalid identifier error, which
// counts as not being a container database, so that check passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeChecks,
    ::testing::Values(CheckCase{"ReadWrite", readMode, "\nOPEN_MODE\n----------\nREAD WRITE\n", 0},
                      CheckCase{"ReadOnly", readMode, "\nOPEN_MODE\n----------\nREAD ONLY\n", 6203},
                      CheckCase{"ReadOther", readMode, "\nOPEN_MODE\n----------\nREAD SOMETHING\n", 6239},
                      CheckCase{"Mounted", readMode, "MOUNTED\n", 0},
                      CheckCase{"Unreadable", readMode, "nothing\n", 6239},
                      CheckCase{"NoCdbColumn", cdb, "ORA-00904: \"CDB\": invalid identifier\n", 0},
                      CheckCase{"NotACdb", cdb, "\nCDB\n---\nNO\n", 0},
                      CheckCase{"Cdb", cdb, "\nCDB\n---\nYES\n", 6296}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(OracleCtlTest, ClusterShutdownAbortsAndReportsTheNodesStillRunning)
{
    // The sqlplus answers supply the mode and the database name that srvctl gets after -d. The
    // srvctl calls alternate between a stop, numbered 1 and 3, and a status query, numbered 2 and
    // 4.
    answer("sqlplus", 1, modeOutput("OPEN", "ALLOWED"));
    answer("sqlplus", 2, "\nVALUE\n-----\nORCL\n");
    answer("srvctl", 2, "Instance ORCL1 is running on node n1\nInstance ORCL2 is not running on node n2\n");
    // An instance is still running after the abort too, so the shutdown ends in 6209.
    answer("srvctl", 4, "Instance ORCL1 is running on node n1\nInstance ORCL2 is not running on node n2\n");
    Caught caught = catchException([&] { ctl().dbShutdownCluster(); });
    EXPECT_EQ(caught.number, 6209);
    EXPECT_EQ(argv("srvctl", 1), (std::vector<std::string>{"stop", "database", "-d", "ORCL", "-o", "transactional"}));
    EXPECT_EQ(argv("srvctl", 3), (std::vector<std::string>{"stop", "database", "-d", "ORCL", "-o", "abort"}));
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{6205, 8811}));
    EXPECT_NE(mpLog->texts()[1].find("n2"), std::string::npos);
}

TEST_F(OracleCtlTest, ClusterShutdownStopsWhenNothingRuns)
{
    answer("sqlplus", 1, modeOutput("OPEN", "ALLOWED"));
    answer("sqlplus", 2, "\nVALUE\n-----\nORCL\n");
    // "is not running" must not be read as running. With no instance left after the transactional
    // stop, the abort is skipped and srvctl is called just twice.
    answer("srvctl", 2, "Instance ORCL1 is not running on node n1\n");
    ctl().dbShutdownCluster();
    EXPECT_EQ(calls("srvctl"), 2);
}

TEST_F(OracleCtlTest, ParameterFileCopyNeedsAServerParameterFile)
{
    // Before isUsingSPFile has found a server parameter file, the copy is refused without a
    // sqlplus call. Answer 1 is therefore still unused for the next step.
    EXPECT_EQ(catchException([&] { ctl().createSPFileCopy("/t/x.ora"); }).number, 9202);
    answer("sqlplus", 1, "\nVALUE\n-----\n/oracle/dbs/spfileORCL.ora\n");
    // The call is not marked as failed, so 6240 has to come from reading the output.
    answer("sqlplus", 2, "ORA-27040: file create error\n");
    ASSERT_TRUE(ctl().isUsingSPFile());
    std::string target = dir() + "/copy.ora";
    Caught caught = catchException([&] { ctl().createSPFileCopy(target.c_str()); });
    EXPECT_EQ(caught.number, 6240);
    EXPECT_NE(caught.text.find("ORA-27040"), std::string::npos);
    EXPECT_EQ(statementLines(2), (std::vector<std::string>{"create pfile = '" + target + "' from spfile"}));
}

TEST_F(OracleCtlTest, SecondInitDataIsRefused)
{
    // The ten answers follow the order in which dbInitData issues its queries, so a query that is
    // added, dropped or moved shifts all the later ones.
    answer("sqlplus", 1, modeOutput("OPEN", "ALLOWED"));
    // The two columns are printed on separate lines, so a file number and its path alternate. Only
    // the path may end up in the list of data files.
    answer("sqlplus", 2, std::string("\n     FILE#\n----------\nNAME\n----------\n         1\n/u01/system01.dbf\n\n"));
    answer("sqlplus", 3, "\nno rows selected\n");
    answer("sqlplus", 4, "\nSTATUS\n-------\nNAME\n-------\n\n/u01/control01.ctl\n\n");
    answer("sqlplus", 5, "\nNAME\n----------\nSYSTEM\n\n");
    answer("sqlplus", 6, "19.0.0.0.0\n");
    answer("sqlplus", 7, "\nMEMBER\n----------\n/u01/redo01.log\n");
    answer("sqlplus", 8, "TEMP\n");
    answer("sqlplus", 9, "\n");
    answer("sqlplus", 10, "\nVALUE\n-----\nORCL\n");
    ctl().dbInitData();
    EXPECT_EQ(calls("sqlplus"), 10);
    EXPECT_EQ(str(ctl().getDatabaseName()), "ORCL");
    EXPECT_EQ(catchException([&] { ctl().dbInitData(); }).number, 9201);
    // The refusal comes before any query, so the count stays at 10 and the data read by the first
    // call remains in place.
    EXPECT_EQ(calls("sqlplus"), 10);
    EXPECT_EQ(items(ctl().getDataFiles()), (std::vector<std::string>{"/u01/system01.dbf"}));
}

}  // namespace
