// The catalogue queries and their parsers, and the cluster commands, against
// the stand-in sqlplus, srvctl and olsnodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/base/qel-system.h"
#include "common/dbcontrol/oraclectl-test-support.h"
#include "common/dbcontrol/qel-oracleutilfunctions.h"

namespace {

using namespace dbtest;

// Both file queries print this two-column heading, with NAME wrapped beneath FILE#. A record after
// it is a line with the file number, then one or more lines with the name, then an empty line.
const char* const kFileHeading =
    "\n     "
    "FILE#\n----------\nNAME\n--------------------------------------------------------------------------------\n";

// dbInitDataFiles runs two queries, data files first and temp files second, and collects both
// results in one list. Numbers restart at 1 in the second result, so the file number cannot serve
// as a key across the list.
TEST_F(OracleCtlTest, DataFilesWrappedNamesAndAsm)
{
    // The second name is broken in the middle of a word: "/u01/oradata/ORCL/very/long/na" and
    // "me/users01.dbf" must be joined with nothing between them, and the empty line ends the name.
    answer("sqlplus", 1,
           std::string(kFileHeading) +
               "         1\n/u01/oradata/ORCL/system01.dbf\n\n         2\n"
               "/u01/oradata/ORCL/very/long/na\nme/users01.dbf\n\nSQL> ");
    answer("sqlplus", 2, std::string(kFileHeading) + "         1\n+DATA/orcl/temp01.dbf\n\nSQL> ");
    ctl().dbInitDataFiles();
    EXPECT_EQ(items(ctl().getDataFiles()),
              (std::vector<std::string>{"/u01/oradata/ORCL/system01.dbf",
                                        "/u01/oradata/ORCL/very/long/name/users01.dbf", "+DATA/orcl/temp01.dbf"}));
    // The temp file name starting with "+" is enough to turn this on; the next test has only plain
    // paths and expects false.
    EXPECT_TRUE(ctl().isAsmUsed());
    std::vector<std::string> statement = statementLines(1);
    // An ASSERT, because the lines below index into the vector and must not run when the statement
    // has another length.
    ASSERT_EQ(statement.size(), 5u);
    EXPECT_EQ(statement[0], "column FILE# format 99999");
    EXPECT_EQ(statement[4], "select file#, name from v$datafile");
    EXPECT_EQ(statementLines(2)[4], "select file#, name from v$tempfile");
}

TEST_F(OracleCtlTest, DataFilesWithoutTempFilesAndANumberLineWithTwoTokensEndsTheParse)
{
    // "2 junk" is not a lone number, so parsing stops there without an exception: /u01/a.dbf is
    // kept and /u01/b.dbf is never reached.
    answer("sqlplus", 1, std::string(kFileHeading) + "         1\n/u01/a.dbf\n\n         2 junk\n/u01/b.dbf\n\n");
    // An empty temp file result is accepted as long as the first query delivered a data file.
    answer("sqlplus", 2, "\nno rows selected\n\nSQL> ");
    ctl().dbInitDataFiles();
    EXPECT_EQ(items(ctl().getDataFiles()), (std::vector<std::string>{"/u01/a.dbf"}));
    EXPECT_FALSE(ctl().isAsmUsed());
}

TEST_F(OracleCtlTest, NoDataFileIsVQM6207EWithTheOutput)
{
    // The same output goes to every call, so the test does not depend on how many queries run
    // before the error is raised.
    answerAll("sqlplus", downOutput());
    Caught caught = catchException([&] { ctl().dbInitDataFiles(); });
    EXPECT_EQ(caught.number, 6207);
    EXPECT_NE(caught.text.find("ORA-01034"), std::string::npos);
}

TEST_F(OracleCtlTest, ControlFilesTablespacesAndRedoLogMembers)
{
    // The STATUS value is empty here and shows up as a blank line before each name, so a blank
    // line ahead of a name must not end the list. The second name is wrapped as "cont" and
    // "rol02.ctl" and has to be joined again.
    answer(
        "sqlplus", 1,
        "\nSTATUS\n-------\nNAME\n--------------------------------------------------------------------------------\n\n"
        "/u01/oradata/ORCL/control01.ctl\n\n\n/u02/oradata/ORCL/cont\nrol02.ctl\n\nSQL> ");
    answer("sqlplus", 2, "\nNAME\n------------------------------\nSYSTEM\nSYSAUX\nUSERS\n\nSQL> ");
    // A blank inside a name belongs to the name, so "/u01/redo 01.log" stays one entry. The empty
    // line after the members ends the list, which is why /u01/after.log is not expected.
    answer("sqlplus", 3,
           "\nMEMBER\n--------------------------------------------------\n/u01/redo 01.log\n/u01/redo02.log\n\n"
           "/u01/after.log\n");
    {
        // Asking for the iterator is what triggers the query; no init call comes before it. The
        // iterator starts ahead of the first entry, so next() has to succeed before current() is
        // read.
        QEL_OracleCtl::NameIterator it = ctl().getControlFileIterator();
        ASSERT_TRUE(it.next());
        EXPECT_EQ(str(it.current()), "/u01/oradata/ORCL/control01.ctl");
    }
    // The list is read once and reused.
    ctl().getControlFileIterator();
    EXPECT_EQ(items(ctl().getControlFiles()),
              (std::vector<std::string>{"/u01/oradata/ORCL/control01.ctl", "/u02/oradata/ORCL/control02.ctl"}));
    ctl().InitTableSpaces();
    EXPECT_EQ(items(ctl().getTableSpaces()), (std::vector<std::string>{"SYSTEM", "SYSAUX", "USERS"}));
    ctl().initRedoLogFileNames();
    EXPECT_EQ(items(ctl().getRedoLogFiles()), (std::vector<std::string>{"/u01/redo 01.log", "/u01/redo02.log"}));
    // One call each for control files, tablespaces and redo logs. A higher count would mean that
    // one of the later control file accesses had queried again.
    EXPECT_EQ(calls("sqlplus"), 3);
}

TEST_F(OracleCtlTest, RedoLogDashesShorterThanNineCollectNothing)
{
    // Eight dashes are not taken as the line under the heading, so the name below is not
    // collected. The empty result raises 1162, and the exception text carries the raw output.
    answer("sqlplus", 1, "\nMEMBER\n--------\n/u01/redo01.log\n");
    Caught caught = catchException([&] { ctl().initRedoLogFileNames(); });
    EXPECT_EQ(caught.number, 1162);
    EXPECT_NE(caught.text.find("/u01/redo01.log"), std::string::npos);
}

TEST_F(OracleCtlTest, MissingControlFilesAndTablespacesAreReported)
{
    answerAll("sqlplus", downOutput());
    EXPECT_EQ(catchException([&] { ctl().InitControlFileInfo(); }).number, 6208);
    EXPECT_EQ(catchException([&] { ctl().InitTableSpaces(); }).number, 6206);
}

// A failed query must not be remembered as an empty list. The first call raises 6207, the second
// queries again and stores its result, and the third is served from that result, which makes two
// sqlplus calls in total.
TEST_F(OracleCtlTest, TempFilesAreQueriedOnceAndAgainAfterAnError)
{
    answer("sqlplus", 1, "ERROR at line 1:\nORA-01219: database not open\n");
    // Blanks around a name are trimmed, blanks inside it are kept, and empty lines are skipped.
    answer("sqlplus", 2, "  /u01/temp01.dbf  \n\n/u01/temp 02.dbf\n");
    Caught caught = catchException([&] { ctl().getTempFileNames(); });
    EXPECT_EQ(caught.number, 6207);
    EXPECT_EQ(items(ctl().getTempFileNames()), (std::vector<std::string>{"/u01/temp01.dbf", "/u01/temp 02.dbf"}));
    EXPECT_EQ(items(ctl().getTempFileNames()), (std::vector<std::string>{"/u01/temp01.dbf", "/u01/temp 02.dbf"}));
    EXPECT_EQ(calls("sqlplus"), 2);
    EXPECT_EQ(statementLines(2), (std::vector<std::string>{"select name from v$tempfile"}));
}

// One answer of sqlplus with the expected outcome. An error of 0 means that no exception is
// expected; in the failing cases value is 0, because the test's variable keeps its initial value.
struct NumberCase {
    const char* name;
    std::string output;
    int32_t error;
    uint64_t value;
};

// GoogleTest finds this overload through the namespace of the type, so it must stay beside the
// struct. Failure messages then show the case name.
void PrintTo(const NumberCase& c, std::ostream* out)
{
    *out << c.name;
}

class DbIdQuery : public OracleCtlTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(DbIdQuery, ReadsTheLastLine)
{
    answer("sqlplus", 1, GetParam().output);
    uint64_t value = 0;
    Caught caught = catchException([&] { value = ctl().getDbId(); });
    EXPECT_EQ(caught.number, GetParam().error);
    EXPECT_EQ(value, GetParam().value);
}

// "12", an empty line and "34" give 34. The largest unsigned 64-bit number must pass unchanged, so
// the value cannot go through a signed type. An id of 0 is refused with 1123, just like an error
// text or empty output.
INSTANTIATE_TEST_SUITE_P(Cases, DbIdQuery,
                         ::testing::Values(NumberCase{"TwoBlanks", "  1234567890\n", 0, 1234567890u},
                                           NumberCase{"Full64Bits", "18446744073709551615\n", 0, 18446744073709551615u},
                                           NumberCase{"LastLineWins", "12\n\n34\n", 0, 34u},
                                           NumberCase{"ErrorText", "ERROR:\nORA-01034: ORACLE not available\n", 1123,
                                                      0},
                                           NumberCase{"Zero", "0\n", 1123, 0}, NumberCase{"Empty", "", 1123, 0}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

class ProtectSizeQuery : public OracleCtlTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ProtectSizeQuery, ReadsTheFirstLineAndRefusesAnErrorText)
{
    answer("sqlplus", 1, GetParam().output);
    uint64_t value = 0;
    Caught caught = catchException([&] { value = ctl().getProtectSize(); });
    EXPECT_EQ(caught.number, GetParam().error);
    EXPECT_EQ(value, GetParam().value);
    // The wider number format matters for large sums, which SQL*Plus prints in exponent form when
    // they do not fit its default width.
    EXPECT_EQ(statementLines(1), (std::vector<std::string>{"set numw 25", "select sum(bytes) from dba_data_files"}));
    // A failure must name both the statement and the host it ran on.
    if (caught.number != 0) {
        EXPECT_NE(caught.text.find("select sum(bytes) from dba_data_files"), std::string::npos);
        EXPECT_NE(caught.text.find(str(QEL_System::getHostName())), std::string::npos);
    }
}

// Leading blanks are skipped. Empty output raises 6243 and is not reported as a size of 0.
INSTANTIATE_TEST_SUITE_P(Cases, ProtectSizeQuery,
                         ::testing::Values(NumberCase{"SixBlanks", "      52428800\n", 0, 52428800u},
                                           NumberCase{"ErrorText", downOutput(), 6243, 0},
                                           NumberCase{"Empty", "", 6243, 0}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

struct VersionCase {
    const char* name;
    const char* output;
    std::vector<int> numbers;
};

void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << c.name;
}

class VersionQuery : public OracleCtlTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionQuery, StoresTheFirstFourPieces)
{
    answer("sqlplus", 1, GetParam().output);
    ctl().initVersion("sysdba");
    QEL_Version version = ctl().getVersion();
    std::string expected;
    for (int n : GetParam().numbers) {
        if (!expected.empty()) {
            expected += ".";
        }
        expected += std::to_string(n);
    }
    EXPECT_EQ(str(version.toString()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionQuery,
                         ::testing::Values(VersionCase{"Plain", "19.0.0.0.0\n", {19, 0, 0, 0}},
                                           VersionCase{"LastWord", "Oracle Database 12.2.0.1.0 \n", {12, 2, 0, 1}},
                                           VersionCase{"ThreePieces", "11.2.0\n", {11, 2, 0, 0}},
                                           VersionCase{"ErrorText", "ORA-01034: ORACLE not available\n", {0, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OracleCtlTest, VersionBeforeItWasReadIsANullPointer)
{
    EXPECT_EQ(catchException([&] { ctl().getVersion(); }).number, 9203);
}

struct RoleCase {
    const char* name;
    const char* output;
    int32_t error;
    bool primary;
};

void PrintTo(const RoleCase& c, std::ostream* out)
{
    *out << c.name;
}

class RoleQuery : public OracleCtlTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(RoleQuery, KnowsPrimaryAndStandby)
{
    answer("sqlplus", 1, GetParam().output);
    bool primary = false;
    Caught caught = catchException([&] { primary = ctl().isPrimaryDatabase(); });
    EXPECT_EQ(caught.number, GetParam().error);
    EXPECT_EQ(primary, GetParam().primary);
}

// The role is found with or without a heading. A snapshot standby is neither of the known answers
// and raises 6243; it does not count as a plain "not primary".
INSTANTIATE_TEST_SUITE_P(Cases, RoleQuery,
                         ::testing::Values(RoleCase{"Primary", "\nDATABASE_ROLE\n----------------\nPRIMARY\n", 0, true},
                                           RoleCase{"Physical", "\nDATABASE_ROLE\n----------------\nPHYSICAL STANDBY\n",
                                                    0, false},
                                           RoleCase{"Logical", "LOGICAL STANDBY\n", 0, false},
                                           RoleCase{"Snapshot", "SNAPSHOT STANDBY\n", 6243, false}),
                         [](const ::testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

// The answers are numbered by sqlplus call, so their order must follow the calls below. Answer 2
// serves an extra query that runs after the log_archive_dest one and before the db_name one, which
// is therefore call 3. A query added or removed in the class shifts all later answers.
TEST_F(OracleCtlTest, ParametersNamesAndLogMode)
{
    answer("sqlplus", 1, "\nVALUE\n--------------------------------------------------\n\n\nSQL> ");
    answer("sqlplus", 2, modeOutput("OPEN", "ALLOWED"));
    answer("sqlplus", 3, "\nVALUE\n-----\n  ORCL  \n\nSQL> ");
    answer("sqlplus", 4, "\nLOG_MODE\n------------\nNOARCHIVELOG\n");
    answer("sqlplus", 5, "\nLOG_MODE\n------------\nARCHIVELOG\n");
    answer("sqlplus", 6, "orcl_site1\n");
    answer("sqlplus", 7, "\n");
    answer("sqlplus", 8, "ORCL1\n");
    EXPECT_EQ(str(ctl().getParameter("log_archive_dest")), "");
    EXPECT_EQ(str(ctl().getDatabaseName()), "ORCL");
    // The name is read once.
    EXPECT_EQ(str(ctl().getDatabaseName()), "ORCL");
    // The log mode is not remembered: two calls in a row use answers 4 and 5 and differ. The
    // unique name is also queried each time, and a blank one raises an exception.
    EXPECT_FALSE(ctl().isArchiveLogMode());
    EXPECT_TRUE(ctl().isArchiveLogMode());
    EXPECT_EQ(str(ctl().getDatabaseUniqueName()), "orcl_site1");
    EXPECT_EQ(catchException([&] { ctl().getDatabaseUniqueName(); }).text, "ERROR: DB_UNIQUE_NAME is NULL\n");
    EXPECT_EQ(str(ctl().getInstanceName()), "ORCL1");
    EXPECT_EQ(calls("sqlplus"), 8);
    EXPECT_EQ(statementLines(3),
              (std::vector<std::string>{"set pagesize 512", "select value from v$parameter where name='db_name'"}));
}

// ---- Cluster commands ------------------------------------------------------------

TEST(SrvctlStatusParse, SortsNodesByRunningState)
{
    QEL_OracleCtl::NameList running;
    QEL_OracleCtl::NameList notRunning;
    QEL_OracleCtl::parseSrvctlStatus(
        "Instance ORCL1 is running on node dbnode1\n"
        "Instance ORCL2 is not running on node dbnode2\n\nsomething else x\n",
        running, notRunning);
    EXPECT_EQ(items(running), (std::vector<std::string>{"dbnode1"}));
    EXPECT_EQ(items(notRunning), (std::vector<std::string>{"dbnode2"}));
    // Text without any instance line leaves both lists as they were; it neither adds to them nor
    // empties them.
    QEL_OracleCtl::parseSrvctlStatus("PRCD-1120 : The resource for database x could not be found.\n", running,
                                     notRunning);
    EXPECT_EQ(items(running), (std::vector<std::string>{"dbnode1"}));
    EXPECT_EQ(items(notRunning), (std::vector<std::string>{"dbnode2"}));
}

TEST_F(OracleCtlTest, SrvctlGetsTheDatabaseNameAsOneArgumentAndLangC)
{
    answer("srvctl", 1, "Instance A is running on node n1\n");
    answer("srvctl", 3, "PRCD-1120 : no such database\n", 1);
    QEL_OracleCtl::NameList running;
    QEL_OracleCtl::NameList notRunning;
    ctl().srvctlStatus("my data base", running, notRunning);
    EXPECT_EQ(items(running), (std::vector<std::string>{"n1"}));
    EXPECT_EQ(argv("srvctl", 1), (std::vector<std::string>{"status", "database", "-d", "my data base"}));
    std::vector<std::string> env = environment("srvctl", 1);
    // The parser looks for English phrases such as "is running on node", so srvctl must not answer
    // in the language of the caller's environment.
    EXPECT_NE(std::find(env.begin(), env.end(), "LANG=C"), env.end());
    ctl().srvctlStop("my data base", "abort");
    EXPECT_EQ(argv("srvctl", 2), (std::vector<std::string>{"stop", "database", "-d", "my data base", "-o", "abort"}));
    // This is the third srvctl call, the one prepared to fail. No answer is prepared for the
    // second, because only the arguments of the stop command are checked there.
    EXPECT_EQ(catchException([&] { ctl().srvctlStatus("x", running, notRunning); }).number, 1220);
}

TEST_F(OracleCtlTest, PolicyManagedIsWhatSrvctlSays)
{
    // This answer carries the same trailing 1 as the failing runs in the other tests, yet the
    // result is true: the text decides.
    answer("srvctl", 1, "Database name: my db\nDatabase is policy managed\n", 1);
    answer("srvctl", 2, "Database is administrator managed\n");
    EXPECT_TRUE(QEL_OracleUtilFunctions::isPolicyManaged("my db"));
    EXPECT_EQ(argv("srvctl", 1), (std::vector<std::string>{"config", "database", "-d", "my db"}));
    EXPECT_FALSE(QEL_OracleUtilFunctions::isPolicyManaged("my db"));
    // An empty name gives false without starting srvctl, so the count below stays at 2.
    EXPECT_FALSE(QEL_OracleUtilFunctions::isPolicyManaged(""));
    EXPECT_EQ(calls("srvctl"), 2);
}

// The remote query uses two olsnodes calls: "-s" for the active nodes and "-l" for the local name.
// The local name is trimmed before it is compared, or " dbnode1 " would not match and the node
// would stay in the list.
TEST_F(OracleCtlTest, ActiveClusterNodes)
{
    answer("olsnodes", 1, "dbnode1\tActive\ndbnode2\tInactive\n");
    answer("olsnodes", 2, "dbnode1\tActive\n");
    answer("olsnodes", 3, " dbnode1 \n");
    QEL_OracleCtl::NameList nodes;
    EXPECT_TRUE(ctl().getActiveClusterNodes(nodes, true));
    EXPECT_EQ(items(nodes), (std::vector<std::string>{"dbnode1"}));
    EXPECT_EQ(argv("olsnodes", 1), (std::vector<std::string>{"-s"}));
    // One node: the local one is removed, and the answer stays true.
    QEL_OracleCtl::NameList remote;
    EXPECT_TRUE(ctl().getRemoteActiveClusterNodes(remote));
    EXPECT_TRUE(remote.isEmpty());
    EXPECT_EQ(argv("olsnodes", 3), (std::vector<std::string>{"-l"}));
}

// The flag only controls logging; the result is false either way. The single 1220 in the log comes
// from the second call, since the log was still empty after the first. getLocalNodeName has no
// such flag and raises the same number as an exception.
TEST_F(OracleCtlTest, FailingOlsnodesCountsAsNoNodeAndIsLoggedWhenAsked)
{
    answerAll("olsnodes", "PRCO-19: failure\n", 1);
    QEL_OracleCtl::NameList nodes;
    EXPECT_FALSE(ctl().getActiveClusterNodes(nodes, false));
    EXPECT_TRUE(mpLog->numbers().empty());
    EXPECT_FALSE(ctl().getActiveClusterNodes(nodes, true));
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{1220}));
    EXPECT_EQ(catchException([&] { ctl().getLocalNodeName(); }).number, 1220);
}

}  // namespace
