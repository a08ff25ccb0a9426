// The SAP HANA control object against the stand-in hdbsql: the argument
// vectors, the connection probe and its warning, the checks of outside texts
// before any tool starts, the statements and how their rows are read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/base/qel-unsafemapiterator.h"
#include "platform/korvane-toolrunner.h"
#include "common/dbcontrol/dbcontrol-test-support.h"
#include "common/dbcontrol/oraclectl-test-support.h"
#include "common/dbcontrol/qel-hanactl.h"

namespace {

using dbtest::catchException;
using dbtest::items;
using dbtest::str;

// The constructor runs this statement as its probe, and isMDC() uses the same one to count the
// databases.
const std::string kProbe = "select DATABASE_NAME from M_DATABASES";

// The vector with the temporary file after -o shown as <file>.
std::vector<std::string> shownArguments(std::vector<std::string> arguments)
{
    // The temporary file's name differs from run to run, so it is masked before vectors are
    // compared. The bound leaves out the last element, which keeps the write to i + 1 in range.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-o") {
            arguments[i + 1] = "<file>";
        }
    }
    return arguments;
}

class HanaCtlTest : public dbtest::StandinTest {
protected:
    // Call 1 is the probe: answered as asked, every later call from the
    // per-call answers.
    QEL_HanaCtl& ctl(int probeRc = 0, const char* pKey = "KEY")
    {
        // The object is made once, so the arguments count only on the first call within a test.
        if (!mpCtl) {
            // The answer has to be in place before the constructor runs, because the probe is sent
            // from there.
            answer("hdbsql", 1, "\"HDB\"\n", probeRc);
            mpCtl = std::make_unique<QEL_HanaCtl>(QEL_CString(pKey), QEL_CString());
        }
        return *mpCtl;
    }
    // The single-container answer of the container question as call n.
    void single(int call) { answer("hdbsql", call, "\"HDB\"\n"); }
    // Two rows stand for several databases, which makes isMDC() true; the single row above makes
    // it false.
    void multiple(int call) { answer("hdbsql", call, "\"SYSTEMDB\"\n\"HDB\"\n"); }
    // The statement (the last argument) of call n.
    std::string statement(int call) const
    {
        const std::vector<std::string> arguments = argv("hdbsql", call);
        // A call that never took place has no recorded arguments and gives an empty string instead
        // of reading past the vector.
        return arguments.empty() ? std::string() : arguments.back();
    }

    std::unique_ptr<QEL_HanaCtl> mpCtl;
};

// ---- Argument vectors ------------------------------------------------------------

struct VectorCase {
    const char* name;
    const char* key;
    int probeRc;
    std::function<void(QEL_HanaCtl&)> action;  // runs call 2, or nothing
    std::vector<std::string> expected;         // of the last call
};

void PrintTo(const VectorCase& vector, std::ostream* out)
{
    *out << vector.name;
}

class HanaCtlVectorTest : public HanaCtlTest, public ::testing::WithParamInterface<VectorCase> {};

const std::string kIds =
    "select distinct EXTERNAL_BACKUP_ID from M_BACKUP_CATALOG_FILES inner join (select "
    "ENTRY_ID from M_BACKUP_CATALOG where STATE_NAME='successful') backups on "
    "M_BACKUP_CATALOG_FILES.ENTRY_ID=backups.ENTRY_ID";

// Checks the whole vector, so an added, lost or reordered option fails the case.
TEST_P(HanaCtlVectorTest, ExactArguments)
{
    const VectorCase& vector = GetParam();
    QEL_HanaCtl& hana = ctl(vector.probeRc, vector.key);
    // Without an action the probe is the last call, and its own vector is the one compared below.
    if (vector.action) {
        answer("hdbsql", 2, "");
        vector.action(hana);
    }
    // The number of calls is also the number of the last one, as they count from 1.
    EXPECT_EQ(shownArguments(argv("hdbsql", calls("hdbsql"))), vector.expected);
}

// A failed probe puts "-e -ssltrustcert" before the options of later commands, while the probe
// itself is sent without them. A database name adds "-d" and the name before "-o", and an empty
// name adds neither. Blanks, tabs and line ends around the key are dropped before it is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, HanaCtlVectorTest,
    ::testing::Values(
        VectorCase{"Probe", "KEY", 0, nullptr, {"-x", "-U", "KEY", "-a", "-o", "<file>", kProbe}},
        VectorCase{"KeyTrimmed", " \tKEY \n", 0, nullptr, {"-x", "-U", "KEY", "-a", "-o", "<file>", kProbe}},
        VectorCase{"WithDatabaseName",
                   "KEY",
                   0,
                   [](QEL_HanaCtl& hana) { hana.getSuccessfulBackupIds(QEL_CString("HDB")); },
                   {"-x", "-U", "KEY", "-a", "-d", "HDB", "-o", "<file>", kIds}},
        VectorCase{"WithoutDatabaseName",
                   "KEY",
                   0,
                   [](QEL_HanaCtl& hana) { hana.getSuccessfulBackupIds(QEL_CString()); },
                   {"-x", "-U", "KEY", "-a", "-o", "<file>", kIds}},
        VectorCase{"AfterAFailedProbe",
                   "KEY",
                   1,
                   [](QEL_HanaCtl& hana) { hana.getSuccessfulBackupIds(QEL_CString("HDB")); },
                   {"-e", "-ssltrustcert", "-x", "-U", "KEY", "-a", "-d", "HDB", "-o", "<file>", kIds}},
        VectorCase{"ProbeItselfHasNoFallBack", "KEY", 1, nullptr, {"-x", "-U", "KEY", "-a", "-o", "<file>", kProbe}}),
    [](const ::testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.name); });

TEST_F(HanaCtlTest, FailedProbeIsLoggedAsAWarningNamingTheKey)
{
    ctl(1, "PROBEKEY");
    // The closing blank is part of the value that getHdbsqlOptions() returns.
    EXPECT_EQ(str(mpCtl->getHdbsqlOptions()), "-e -ssltrustcert ");
    const std::vector<std::string> texts = mpLog->texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("PROBEKEY"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("-ssltrustcert"), std::string::npos) << texts[0];
}

TEST_F(HanaCtlTest, GoodProbeLogsNothingAndOutputFilesArePrivateAndRemoved)
{
    ctl();
    EXPECT_TRUE(mpLog->texts().empty());
    EXPECT_EQ(dbtest::readFile(dir() + "/hdbsql.1.file"), "600 " + str(QEL_System::getUserNameNarrow()) + "\n");
    // Without a database name the vector is -x, -U, KEY, -a, -o and the file, which puts the file
    // at index 5.
    const std::string file = argv("hdbsql", 1)[5];
    EXPECT_FALSE(std::filesystem::exists(file)) << "the temporary output file goes with the operation";
}

// ---- Texts from outside -------------------------------------------------------

struct RefusedKeyCase {
    const char* name;
    std::string key;
};

void PrintTo(const RefusedKeyCase& refused, std::ostream* out)
{
    *out << refused.name;
}

class HanaCtlRefusedKeyTest : public HanaCtlTest, public ::testing::WithParamInterface<RefusedKeyCase> {};

TEST_P(HanaCtlRefusedKeyTest, NeverStartsTheTool)
{
    // The key is passed with its length, as a plain C string would end at the zero byte and hide
    // it from the check.
    const dbtest::Caught caught = catchException(
        [&] { QEL_HanaCtl hana(QEL_CString(GetParam().key.data(), GetParam().key.size()), QEL_CString()); });
    EXPECT_EQ(caught.number, 9206);
    EXPECT_NE(caught.text.find("name of entry in keystore"), std::string::npos) << caught.text;
    // The refusal comes from the constructor before its probe, so there is not even a first call.
    EXPECT_EQ(calls("hdbsql"), 0);
}

// The control character and the "B" are separate literals because a hex escape takes in all the
// hex digits that follow, and B is one. The zero byte needs the explicit length of 3, otherwise
// the string would be just "A".
INSTANTIATE_TEST_SUITE_P(Cases, HanaCtlRefusedKeyTest,
                         ::testing::Values(RefusedKeyCase{"Empty", ""}, RefusedKeyCase{"Blanks", "   "},
                                           RefusedKeyCase{"Option", "-x"}, RefusedKeyCase{"InnerBlank", "A B"},
                                           RefusedKeyCase{"Tab", "A\tB"}, RefusedKeyCase{"LineEnd", "A\nB"},
                                           RefusedKeyCase{"Control", std::string("A\x01"
                                                                                 "B")},
                                           RefusedKeyCase{"ZeroByte", std::string("A\0B", 3)}),
                         [](const ::testing::TestParamInfo<RefusedKeyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HanaCtlTest, EmptyKeyIsNamedAsEmpty)
{
    // A key of blanks only is empty after trimming, and the message has to show that visibly.
    const dbtest::Caught caught = catchException([] { QEL_HanaCtl hana(QEL_CString(" "), QEL_CString()); });
    EXPECT_NE(caught.text.find("<empty>"), std::string::npos) << caught.text;
}

// One call with an argument that the object must refuse without running the tool.
struct RefusedCallCase {
    const char* name;
    std::function<void(QEL_HanaCtl&)> call;
};

void PrintTo(const RefusedCallCase& refused, std::ostream* out)
{
    *out << refused.name;
}

class HanaCtlRefusedCallTest : public HanaCtlTest, public ::testing::WithParamInterface<RefusedCallCase> {};

// Refused before the container question too, so nothing after the probe runs.
TEST_P(HanaCtlRefusedCallTest, RaisesAndRunsNothing)
{
    QEL_HanaCtl& hana = ctl();
    EXPECT_EQ(catchException([&] { GetParam().call(hana); }).number, 9206);
    // The one call is the probe made by the constructor.
    EXPECT_EQ(calls("hdbsql"), 1);
}

// Line ends are refused in ids, names and comments, since they would break up the one-line
// statement. A database name may also not begin like an option or contain a blank. The number 4 is
// not one of the backup types for which a query can be built.
INSTANTIATE_TEST_SUITE_P(
    Cases, HanaCtlRefusedCallTest,
    ::testing::Values(
        RefusedCallCase{"BackupIdWithLineEnd",
                        [](QEL_HanaCtl& hana) { hana.getBackupState(QEL_CString("A\nB"), QEL_CString()); }},
        RefusedCallCase{"BackupIdWithCarriageReturn",
                        [](QEL_HanaCtl& hana) { hana.getBackupState(QEL_CString("A\rB"), QEL_CString()); }},
        RefusedCallCase{"DatabaseNameAsOption",
                        [](QEL_HanaCtl& hana) { hana.getSuccessfulBackupIds(QEL_CString("-n")); }},
        RefusedCallCase{"DatabaseNameWithBlank",
                        [](QEL_HanaCtl& hana) { hana.getBackupState(QEL_CString("ID"), QEL_CString("H DB")); }},
        RefusedCallCase{"DatabaseNameWithLineEnd",
                        [](QEL_HanaCtl& hana) { hana.queryHanaParameter(QEL_CString("k"), QEL_CString("HDB\n")); }},
        RefusedCallCase{"SnapshotCommentWithLineEnd",
                        [](QEL_HanaCtl& hana) { hana.prepareSnapshot(QEL_CString("nightly\nBACKUP DATA")); }},
        RefusedCallCase{"IniKeyWithTab",
                        [](QEL_HanaCtl& hana) { hana.queryHanaParameter(QEL_CString("a\tb"), QEL_CString()); }},
        RefusedCallCase{"UnknownBackupType", [](QEL_HanaCtl& hana) { hana.buildSizeEstimationQuery(4); }}),
    [](const ::testing::TestParamInfo<RefusedCallCase>& info) { return std::string(info.param.name); });

TEST_F(HanaCtlTest, QuotesInLiteralsArriveDoubled)
{
    QEL_HanaCtl& hana = ctl();
    answer("hdbsql", 2, "");
    hana.getBackupState(QEL_CString("B'; delete from x; --"), QEL_CString());
    // The quote after B is doubled, so the rest of the text stays inside the literal and is not
    // read as a second statement.
    EXPECT_NE(statement(2).find("foo.EXTERNAL_BACKUP_ID='B''; delete from x; --' "), std::string::npos) << statement(2);
    // Answers are tied to call numbers: the probe was 1, the state query 2, and the parameter
    // query will be 3.
    answer("hdbsql", 3, "");
    hana.queryHanaParameter(QEL_CString("it's"), QEL_CString());
    EXPECT_EQ(statement(3), "select LAYER_NAME,VALUE from SYS.M_INIFILE_CONTENTS where KEY='it''s'");
}

// ---- Statements and their rows ----------------------------------------------

TEST_F(HanaCtlTest, ContainerAnswerIsAskedOnce)
{
    QEL_HanaCtl& hana = ctl();
    single(2);
    EXPECT_FALSE(hana.isMDC());
    EXPECT_FALSE(hana.isMDC());
    // The probe and one question make two calls; the second isMDC() is answered from the stored
    // result.
    EXPECT_EQ(calls("hdbsql"), 2);
    EXPECT_EQ(statement(2), kProbe);

    // The count of calls belongs to the directory and not to the object. The next object's probe
    // is therefore call 3 and its own question call 4.
    mpCtl.reset();
    answer("hdbsql", 3, "\"HDB\"\n");
    QEL_HanaCtl other(QEL_CString("KEY"), QEL_CString());
    // The empty row and the row of blanks are no databases, which leaves two.
    answer("hdbsql", 4, "\"SYSTEMDB\"\n\n  \n\"HDB\"\n");
    EXPECT_TRUE(other.isMDC());
    EXPECT_TRUE(other.isMDC());
    EXPECT_EQ(calls("hdbsql"), 4);
}

TEST_F(HanaCtlTest, ContainerCountSkipsBlankRows)
{
    QEL_HanaCtl& hana = ctl();
    // Three rows but only one name, so this still counts as a single database.
    answer("hdbsql", 2, "\"HDB\"\n\n \t\n");
    EXPECT_FALSE(hana.isMDC());
}

struct SizeCase {
    const char* name;
    bool mdc;
    std::string rows;
    int64_t expected;  // -1: VQM6243E
    const char* statement;
};

void PrintTo(const SizeCase& size, std::ostream* out)
{
    *out << size.name;
}

// Runs each case with one or several databases, as the statement depends on which it is.
class HanaCtlProtectSizeTest : public HanaCtlTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HanaCtlProtectSizeTest, FirstRowIsTheSize)
{
    const SizeCase& size = GetParam();
    QEL_HanaCtl& hana = ctl();
    size.mdc ? multiple(2) : single(2);
    // Call 1 was the probe and call 2 asks for the databases, so the size query is call 3.
    answer("hdbsql", 3, size.rows);
    const dbtest::Caught caught = catchException([&] {
        // For a case that must fail, the exception leaves the lambda here and the comparison of
        // sizes is skipped. The number checked below then decides.
        const uint64_t bytes = hana.getProtectSize();
        EXPECT_EQ(static_cast<int64_t>(bytes), size.expected);
    });
    EXPECT_EQ(caught.number, size.expected < 0 ? 6243 : 0) << caught.text;
    // Checked for failing cases too: the right statement went out even when its answer was no
    // size.
    EXPECT_EQ(statement(3), size.statement);
}

const char* const kSingleSize = "select sum(allocated_page_size) from M_CONVERTER_STATISTICS";
const char* const kMultipleSize = "select sum(allocated_page_size) from SYS_DATABASES.M_CONVERTER_STATISTICS";

// The first size is beyond 32 bits, so it would not survive a narrower type. In the second case
// the blanks before 42 are ignored, and so is the row after it. An error text, the "?" of a null
// value and an empty answer all raise 6243 instead of passing for a size of 0.
INSTANTIATE_TEST_SUITE_P(Cases, HanaCtlProtectSizeTest,
                         ::testing::Values(SizeCase{"Single", false, "123456789012\n", 123456789012, kSingleSize},
                                           SizeCase{"Multiple", true, "  42\n7\n", 42, kMultipleSize},
                                           SizeCase{"OnlyTheFirstRowCounts", false, "5\n99999\n", 5, kSingleSize},
                                           SizeCase{"ErrorTextIsNoSize", false, "* 258: insufficient privilege\n", -1,
                                                    kSingleSize},
                                           SizeCase{"NullIsNoSize", false, "?\n", -1, kSingleSize},
                                           SizeCase{"NoRowIsNoSize", false, "", -1, kSingleSize}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(HanaCtlTest, FailingStatementRaisesWithCommandHostAndOutput)
{
    QEL_HanaCtl& hana = ctl();
    answer("hdbsql", 2, "partial row\n", 3);
    // answer() writes only output and exit code, so the error text of call 2 is put beside them by
    // hand.
    dbtest::writeFile(dir() + "/hdbsql.2.err", "* 10: authentication failed\n");
    const dbtest::Caught caught = catchException([&] { hana.getSuccessfulBackupIds(QEL_CString("HDB")); });
    EXPECT_EQ(caught.number, 6243);
    // The comparison ends after "-o " because the name of the temporary file is not known.
    EXPECT_NE(caught.text.find("hdbsql -x -U KEY -a -d HDB -o "), std::string::npos) << caught.text;
    EXPECT_NE(caught.text.find(str(QEL_System::getHostName())), std::string::npos) << caught.text;
    EXPECT_NE(caught.text.find("partial row"), std::string::npos) << caught.text;
    EXPECT_NE(caught.text.find("authentication failed"), std::string::npos) << caught.text;
}

// Rows of the state query and the single state that they must be reduced to.
struct StateCase {
    const char* name;
    std::string rows;
    int32_t expected;
};

void PrintTo(const StateCase& state, std::ostream* out)
{
    *out << state.name;
}

class HanaCtlBackupStateTest : public HanaCtlTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(HanaCtlBackupStateTest, Table)
{
    QEL_HanaCtl& hana = ctl();
    answer("hdbsql", 2, GetParam().rows);
    EXPECT_EQ(hana.getBackupState(QEL_CString("KVN123A0000000"), QEL_CString("HDB")), GetParam().expected);
    // With "-d" in the vector, index 5 holds the database name and not the output file.
    EXPECT_EQ(argv("hdbsql", 2)[5], "HDB");
    EXPECT_EQ(statement(2),
              "select distinct STATE_NAME from M_BACKUP_CATALOG inner join (select EXTERNAL_BACKUP_ID,ENTRY_ID from "
              "M_BACKUP_CATALOG_FILES ) foo on M_BACKUP_CATALOG.ENTRY_ID=foo.ENTRY_ID where "
              "foo.EXTERNAL_BACKUP_ID='KVN123A0000000' ");
}

// The first row that says running or failed decides, whatever the order around it: running then
// failed gives RUNNING, failed then running gives FAILED. A successful row does not end the
// search, so successful then failed gives FAILED. SUCCESSFUL needs that state alone, as a canceled
// row beside it already gives UNKNOWN, and so does an empty answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, HanaCtlBackupStateTest,
    ::testing::Values(StateCase{"SuccessfulAndFailed", "\"successful\"\n\"failed\"\n", QEL_HanaCtl::FAILED},
                      StateCase{"SuccessfulAndRunning", "\"successful\"\n\"running\"\n", QEL_HanaCtl::RUNNING},
                      StateCase{"RunningBeforeFailed", "\"running\"\n\"failed\"\n", QEL_HanaCtl::RUNNING},
                      StateCase{"FailedBeforeRunning", "\"failed\"\n\"running\"\n", QEL_HanaCtl::FAILED},
                      StateCase{"OnlySuccessful", "\n \"successful\" \n\n", QEL_HanaCtl::SUCCESSFUL},
                      StateCase{"TwoOtherStates", "\"successful\"\n\"canceled\"\n", QEL_HanaCtl::UNKNOWN},
                      StateCase{"OnlyAnotherState", "\"canceled\"\n", QEL_HanaCtl::UNKNOWN},
                      StateCase{"NoRows", "", QEL_HanaCtl::UNKNOWN}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// Asks for one volume of one database; the rows may hold others that must not be taken.
struct EstimateCase {
    const char* name;
    bool mdc;
    const char* database;
    int32_t volume;
    int32_t type;
    std::string rows;
    // 0 where no row fits, which is an ordinary result and not an error.
    int64_t expected;
};

void PrintTo(const EstimateCase& estimate, std::ostream* out)
{
    *out << estimate.name;
}

class HanaCtlEstimateTest : public HanaCtlTest, public ::testing::WithParamInterface<EstimateCase> {};

TEST_P(HanaCtlEstimateTest, SizeOfOneVolume)
{
    const EstimateCase& estimate = GetParam();
    QEL_HanaCtl& hana = ctl();
    estimate.mdc ? multiple(2) : single(2);
    answer("hdbsql", 3, estimate.rows);
    EXPECT_EQ(hana.getEstimatedSizeForService(QEL_CString(estimate.database), estimate.volume, estimate.type),
              estimate.expected);
    // Building the statement again costs no call, because the answer about the databases is
    // already stored.
    EXPECT_EQ(statement(3), str(hana.buildSizeEstimationQuery(estimate.type)));
    const std::vector<std::string> arguments = argv("hdbsql", 3);
    // Even a given database name is not passed to hdbsql. It only picks the rows of the answer.
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "-d"), 0) << "no database name";
}

// With one database a row is volume and size: "0,1000" and "2,5000" give 5000 for volume 2 and 0
// for volume 3. With several, the database name stands in front, so for HDB and volume 2 the row
// "SYSTEMDB",2,100 is passed over although its volume fits, and the result is 300. In the last
// case "1" and "," carry no usable pair, and "1,9" gives 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, HanaCtlEstimateTest,
    ::testing::Values(EstimateCase{"SingleVolumeFound", false, "", 2, QEL_HanaCtl::FULL, "0,1000\n2,5000\n", 5000},
                      EstimateCase{"SingleVolumeMissing", false, "", 3, QEL_HanaCtl::FULL, "0,1000\n2,5000\n", 0},
                      EstimateCase{"SingleIncremental", false, "", 0, QEL_HanaCtl::INCREMENTAL, "\n0,77\n", 77},
                      EstimateCase{"MultipleOtherDatabaseSkipped", true, "HDB", 2, QEL_HanaCtl::DIFFERENTIAL,
                                   "\"SYSTEMDB\",2,100\n\"HDB\",2,300\n", 300},
                      EstimateCase{"MultipleDatabaseWithoutTheVolume", true, "HDB", 5, QEL_HanaCtl::FULL,
                                   "\"HDB\",2,300\n\"SYSTEMDB\",5,100\n", 0},
                      EstimateCase{"RowsWithoutCommasSkipped", false, "", 1, QEL_HanaCtl::FULL, "1\n,\n1,9\n", 9}),
    [](const ::testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

TEST_F(HanaCtlTest, EstimateStatementsByTypeAndContainers)
{
    QEL_HanaCtl& hana = ctl();
    // Building a statement asks for the databases first, so this answer has to be ready.
    single(2);
    EXPECT_EQ(str(hana.buildSizeEstimationQuery(QEL_HanaCtl::FULL)),
              "select volume_id,sum(allocated_page_size) from SYS.M_CONVERTER_STATISTICS group by volume_id");
    EXPECT_EQ(str(hana.buildSizeEstimationQuery(QEL_HanaCtl::INCREMENTAL)),
              "select volume_id,ESTIMATED_SIZE from SYS.M_BACKUP_SIZE_ESTIMATIONS inner join (select "
              "host,port,volume_id from SYS.M_CONVERTER_STATISTICS group by volume_id,host,port) foo on "
              "foo.host=M_BACKUP_SIZE_ESTIMATIONS.host and foo.port=M_BACKUP_SIZE_ESTIMATIONS.port where "
              "ENTRY_TYPE_NAME='incremental data backup'");
    // A database name where there is none to choose.
    EXPECT_EQ(catchException([&] { hana.getEstimatedSizeForService(QEL_CString("HDB"), 1, 1); }).number, 9206);

    // This answers the probe of the second object; its question about the databases follows as
    // call 4.
    answer("hdbsql", 3, "\"HDB\"\n");
    QEL_HanaCtl other(QEL_CString("KEY"), QEL_CString());
    multiple(4);
    EXPECT_EQ(str(other.buildSizeEstimationQuery(QEL_HanaCtl::FULL)),
              "select database_name,volume_id,sum(allocated_page_size) from SYS_DATABASES.M_CONVERTER_STATISTICS "
              "group by volume_id,database_name");
    EXPECT_EQ(str(other.buildSizeEstimationQuery(QEL_HanaCtl::DIFFERENTIAL)),
              "select database_name,volume_id,ESTIMATED_SIZE from SYS_DATABASES.M_BACKUP_SIZE_ESTIMATIONS inner "
              "join (select host,port,volume_id from SYS_DATABASES.M_CONVERTER_STATISTICS group by "
              "volume_id,host,port) foo on foo.host=M_BACKUP_SIZE_ESTIMATIONS.host and "
              "foo.port=M_BACKUP_SIZE_ESTIMATIONS.port where ENTRY_TYPE_NAME='differential data backup'");
    // None where there are several.
    EXPECT_EQ(catchException([&] { other.getEstimatedSizeForService(QEL_CString(), 1, 1); }).number, 9206);
    // Two probes and two questions about the databases. Neither the built statements nor the
    // refused estimates reached hdbsql.
    EXPECT_EQ(calls("hdbsql"), 4);
}

TEST_F(HanaCtlTest, BackupIdsAreTrimmedUnquotedAndInOrder)
{
    QEL_HanaCtl& hana = ctl();
    // The ids are deliberately out of alphabetical order, so that sorting would show. Quotes and
    // blanks around them go, the empty row is dropped, and KVN2 shows that quotes are not
    // required.
    answer("hdbsql", 2, "\"KVN1\"\n\n  \"KVN0\"  \nKVN2\n");
    EXPECT_EQ(items(hana.getSuccessfulBackupIds(QEL_CString("HDB"))),
              (std::vector<std::string>{"KVN1", "KVN0", "KVN2"}));
    answer("hdbsql", 3, "\"KVN9\"\n");
    EXPECT_EQ(items(hana.getSuccessfulCompleteDataBackupIds(QEL_CString())), (std::vector<std::string>{"KVN9"}));
    EXPECT_NE(statement(3).find("ENTRY_TYPE_NAME='complete data backup' and STATE_NAME='successful'"),
              std::string::npos);
}

// Rows of layer name and value, and the value that must win.
struct ParameterCase {
    const char* name;
    std::string rows;
    const char* expected;
};

void PrintTo(const ParameterCase& parameter, std::ostream* out)
{
    *out << parameter.name;
}

class HanaCtlParameterTest : public HanaCtlTest, public ::testing::WithParamInterface<ParameterCase> {};

// Three layers can set the same key, and the most specific one that has a value is returned.
TEST_P(HanaCtlParameterTest, HostBeforeSystemBeforeDefault)
{
    QEL_HanaCtl& hana = ctl();
    answer("hdbsql", 2, GetParam().rows);
    EXPECT_EQ(str(hana.queryHanaParameter(QEL_CString("log_mode"), QEL_CString("HDB"))), GetParam().expected);
}

// In AllThree the host's "overwrite" wins although its row stands in the middle, so the order of
// the rows does not decide between layers. Within one layer it does: "a" then "b" for SYSTEM gives
// "b". An empty host value counts as not set and leaves "normal" from DEFAULT. Unknown layers and
// rows without a comma add nothing, which ends in an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, HanaCtlParameterTest,
    ::testing::Values(ParameterCase{"AllThree",
                                    "\"DEFAULT\",\"normal\"\n\"HOST\",\"overwrite\"\n\"SYSTEM\",\"legacy\"\n",
                                    "overwrite"},
                      ParameterCase{"SystemOverDefault", "\"DEFAULT\",\"normal\"\n\"SYSTEM\",\"legacy\"\n", "legacy"},
                      ParameterCase{"OnlyDefault", "\"DEFAULT\",\"normal\"\n", "normal"},
                      ParameterCase{"EmptyHostFallsBack", "\"HOST\",\"\"\n\"DEFAULT\",\"normal\"\n", "normal"},
                      ParameterCase{"LaterRowOfALayerWins", "\"SYSTEM\",\"a\"\n\"SYSTEM\",\"b\"\n", "b"},
                      ParameterCase{"OtherLayersAndRowsWithoutCommaIgnored", "\"DATABASE\",\"x\"\nSYSTEM\n", ""},
                      ParameterCase{"NoRows", "", ""}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

TEST_F(HanaCtlTest, DataPathsByHost)
{
    QEL_HanaCtl& hana = ctl();
    // The rows show a path joined with its subdirectory, an empty path, a row with no subdirectory
    // and a row with no comma. The first and third give entries, hence a size of 2.
    answer("hdbsql", 2,
           "\"hana1\",\"/hana/data/HDB/\",\"mnt00001\"\n\"hana2\",\"\",\"mnt00002\"\n\"hana3\",\"/d/\"\nnocomma\n");
    QEL_HanaCtl::DataPaths paths = hana.getDataPaths();
    EXPECT_EQ(paths.size(), 2);
    QEL_CString value;
    EXPECT_TRUE(paths.get(QEL_CString("hana1"), value));
    EXPECT_EQ(str(value), "/hana/data/HDB/mnt00001");
    EXPECT_TRUE(paths.get(QEL_CString("hana3"), value));
    EXPECT_EQ(str(value), "/d/");
    EXPECT_FALSE(paths.containsKey(QEL_CString("hana2"))) << "a row without path is left out";
}

TEST_F(HanaCtlTest, SnapshotPreparedAndCommitted)
{
    QEL_HanaCtl& hana = ctl();
    // Without an id from prepareSnapshot() there is nothing to name in a close statement, so the
    // call returns without running hdbsql.
    hana.commitSnapshot(1, QEL_CString("none yet"));
    EXPECT_EQ(calls("hdbsql"), 1) << "no snapshot recorded, nothing to close";
    multiple(2);
    answer("hdbsql", 3, "", 1);  // the create fails; the id query still runs
    // This is the largest unsigned 64-bit number, 2^64 - 1. An id read as a signed value could not
    // hold it.
    answer("hdbsql", 4, "18446744073709551615\n");
    EXPECT_EQ(hana.prepareSnapshot(QEL_CString("Kor'vane")), 18446744073709551615u);
    EXPECT_EQ(statement(3), "BACKUP DATA FOR FULL SYSTEM CREATE SNAPSHOT COMMENT 'Kor''vane'");
    // The statement covers the full system, so with several databases it is sent to SYSTEMDB.
    EXPECT_EQ(argv("hdbsql", 3)[5], "SYSTEMDB");
    EXPECT_EQ(statement(4),
              "select BACKUP_ID from M_BACKUP_CATALOG where ENTRY_TYPE_NAME='data snapshot' and "
              "STATE_NAME='prepared' and comment = 'Kor''vane'");
    answer("hdbsql", 5, "");
    // Uses the id that prepareSnapshot() kept in the object; a non-zero first argument closes the
    // snapshot as successful.
    hana.commitSnapshot(1, QEL_CString("done"));
    EXPECT_EQ(statement(5),
              "BACKUP DATA FOR FULL SYSTEM CLOSE SNAPSHOT BACKUP_ID 18446744073709551615 SUCCESSFUL 'done'");
    answer("hdbsql", 6, "");
    // An unsuccessful close takes no comment, so the line end in it is not even refused. The same
    // id appears again, which shows that the first commit did not clear it.
    hana.commitSnapshot(0, QEL_CString("line\nend is not used"));
    EXPECT_EQ(statement(6), "BACKUP DATA FOR FULL SYSTEM CLOSE SNAPSHOT BACKUP_ID 18446744073709551615 UNSUCCESSFUL");
}

TEST_F(HanaCtlTest, SnapshotOnASingleDatabaseWithoutComment)
{
    QEL_HanaCtl& hana = ctl();
    single(2);
    answer("hdbsql", 3, "");
    answer("hdbsql", 4, "");
    // The empty answer to the id query gives 0.
    EXPECT_EQ(hana.prepareSnapshot(QEL_CString()), 0u);
    // With one database the words FOR FULL SYSTEM are left out, and an empty comment drops the
    // whole COMMENT part.
    EXPECT_EQ(statement(3), "BACKUP DATA CREATE SNAPSHOT");
    EXPECT_EQ(shownArguments(argv("hdbsql", 3)),
              (std::vector<std::string>{"-x", "-U", "KEY", "-a", "-o", "<file>", "BACKUP DATA CREATE SNAPSHOT"}));
}

TEST_F(HanaCtlTest, ExtendedStorageSizes)
{
    QEL_HanaCtl& hana = ctl();
    answer("hdbsql", 2, "10\n\n20\n");
    // The result is neither the first row nor the sum of 30.
    EXPECT_EQ(hana.getEstimatedSizeForExtendedStorage(QEL_CString("HDB")), 20u);
    answer("hdbsql", 3, "", 1);
    EXPECT_EQ(hana.getEstimatedSizeForExtendedStorage(QEL_CString("HDB")), 0u);
    EXPECT_EQ(mpLog->numbers(), (std::vector<int32_t>{6243})) << "the failure is logged, not raised";

    // The log directory below the disk path, first with the database's name.
    const std::string disk = dir() + "/es";
    std::filesystem::create_directories(disk + "/es_HDB/eslog");
    std::filesystem::create_directories(disk + "/es/eslog");
    // The two files have different lengths, 5 and 3 bytes, so the returned size tells which
    // directory was used.
    dbtest::writeFile(disk + "/es_HDB/eslog/log_backup_0_0_0_0", "12345");
    dbtest::writeFile(disk + "/es/eslog/log_backup_0_0_0_0", "123");
    // The answer gives the disk path in two fields, which are joined to the directory made above.
    // Of the pipe's path only the last part is looked up there.
    answer("hdbsql", 4, "\"" + dir() + "\",\"/es\"\n");
    EXPECT_EQ(hana.getLogFileSizeForExtendedStorage(QEL_CString("/pipes/log_backup_0_0_0_0"), QEL_CString("HDB")), 5u);
    // There is no es_H01, so the search goes on to the plain es directory and finds the 3 bytes.
    answer("hdbsql", 5, "\"" + dir() + "\",\"/es\"\n");
    EXPECT_EQ(hana.getLogFileSizeForExtendedStorage(QEL_CString("/pipes/log_backup_0_0_0_0"), QEL_CString("H01")), 3u)
        << "without the database's directory";
    answer("hdbsql", 6, "\"" + dir() + "\",\"/none\"\n");
    // When no directory has the file, the size is 0 and nothing is raised.
    EXPECT_EQ(hana.getLogFileSizeForExtendedStorage(QEL_CString("/pipes/log_backup_0_0_0_0"), QEL_CString("HDB")), 0u);
}

TEST_F(HanaCtlTest, LogSegmentSizeFallsBackToTheSystemIni)
{
    // The SID is joined below /usr/sap; an absolute one stands for itself,
    // which puts the installation into the test's directory.
    const std::string sid = dir() + "/H00";
    const std::string config = sid + "/SYS/global/hdb/custom/config";
    std::filesystem::create_directories(config + "/DB_HDB");
    std::filesystem::create_directories(config + "/DB_T01");
    // The key stands here twice. The first one counts, so the system value is 1024 and not 9.
    dbtest::writeFile(config + "/global.ini", "[persistence]\nlog_segment_size = 1024\nlog_segment_size = 9\n");
    // Indented and without a blank before the "=", yet still to be read as 64.
    dbtest::writeFile(config + "/DB_HDB/global.ini", "[persistence]\n  log_segment_size= 64\n");
    dbtest::writeFile(config + "/DB_T01/global.ini", "[persistence]\nlog_segment_size = 0\n");
    QEL_HanaCtl& hana = ctl();
    EXPECT_EQ(hana.getLogSegmentSize(QEL_CString(sid.c_str()), QEL_CString("HDB")), 64u);
    EXPECT_EQ(hana.getLogSegmentSize(QEL_CString(sid.c_str()), QEL_CString("T01")), 1024u) << "0 falls back";
    EXPECT_EQ(hana.getLogSegmentSize(QEL_CString(sid.c_str()), QEL_CString("NONE")), 1024u) << "no file falls back";
    EXPECT_EQ(hana.getLogSegmentSize(QEL_CString(sid.c_str()), QEL_CString()), 1024u);
    // Neither the database's file nor the system's exists below this path, and 0 is what remains.
    EXPECT_EQ(hana.getLogSegmentSize(QEL_CString((dir() + "/H99").c_str()), QEL_CString("HDB")), 0u);
    EXPECT_EQ(calls("hdbsql"), 1) << "ini files are read, not queried";
}

struct IniCase {
    const char* name;
    std::string contents;  // "-" for no file
    const char* expected;
};

void PrintTo(const IniCase& ini, std::ostream* out)
{
    *out << ini.name;
}

class HanaCtlIniTest : public dbtest::StandinTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(HanaCtlIniTest, FirstLineThatBeginsWithTheKey)
{
    const std::string file = dir() + "/global.ini";
    if (GetParam().contents != "-") {
        dbtest::writeFile(file, GetParam().contents);
    }
    EXPECT_EQ(str(QEL_HanaCtl::getIniFileParameter(QEL_CString(file.c_str()), QEL_CString("key"))),
              GetParam().expected);
}

// The value is what follows the last "=" of the first line that begins with the key. So "key = 12"
// gives " 12" with its blank, and "key==a=b" gives "b". Blanks before the key are skipped and
// upper and lower case differ. Only the beginning is compared, which is why "keyword=5" answers
// for "key".
INSTANTIATE_TEST_SUITE_P(
    Cases, HanaCtlIniTest,
    ::testing::Values(IniCase{"NoFile", "-", ""}, IniCase{"Plain", "key = 12\n", " 12"},
                      IniCase{"FirstWins", "key=1\nkey=2\n", "1"}, IniCase{"IndentedLine", "   key=3", "3"},
                      IniCase{"CaseCounts", "KEY=4\n", ""}, IniCase{"LastPieceOfTheLine", "key==a=b\n", "b"},
                      IniCase{"KeyAsPrefix", "keyword=5\n", "5"}, IniCase{"Missing", "[x]\nother=1\n", ""}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

TEST_F(HanaCtlTest, DirectoryIsNoIniFile)
{
    // A path that exists but is no regular file is treated like a missing one.
    EXPECT_EQ(str(QEL_HanaCtl::getIniFileParameter(QEL_CString(dir().c_str()), QEL_CString("key"))), "");
}

// A pipe name and the two numbers to be read from it, where -1 means that the name does not give
// that number.
struct PipeCase {
    const char* name;
    const char* pipe;
    int64_t service;
    int64_t stream;
};

void PrintTo(const PipeCase& pipe, std::ostream* out)
{
    *out << pipe.name;
}

class HanaCtlPipeTest : public ::testing::TestWithParam<PipeCase> {};

TEST_P(HanaCtlPipeTest, ServiceAndStream)
{
    EXPECT_EQ(QEL_HanaCtl::parseForServiceId(QEL_CString(GetParam().pipe)), GetParam().service);
    EXPECT_EQ(QEL_HanaCtl::parseForStreamId(QEL_CString(GetParam().pipe)), GetParam().stream);
}

// In a data pipe the last two fields are service and stream: "x_databackup_3_12" gives 3 and 12,
// while "databackup_7" has room for the stream only. In a log pipe the service is the fourth field
// from the end, so "log_backup_2_0_12345_67890" gives 2 and no stream. A name with both words
// takes its service by the log rule, 4, and its stream from the last field, 2. A field without
// digits reads as 0 and not as -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, HanaCtlPipeTest,
    ::testing::Values(PipeCase{"LogPipe", "log_backup_2_0_12345_67890", 2, -1},
                      PipeCase{"DataPipe", "/var/tmp/pipes/COMPLETE_DATA_BACKUP_databackup_0_1", 0, 1},
                      PipeCase{"DataPipeOfAService", "x_databackup_3_12", 3, 12},
                      PipeCase{"TwoCharacters", "_1", -1, -1}, PipeCase{"NeitherKind", "some_other_pipe_1", -1, -1},
                      PipeCase{"LogPipeTooFewUnderscores", "log_backup_2", -1, -1},
                      PipeCase{"DataPipeOneUnderscore", "databackup_7", -1, 7},
                      PipeCase{"LeadingUnderscoreNotCounted", "_databackup_5", -1, 5},
                      PipeCase{"LogRuleTakesPrecedence", "databackup_log_backup_4_0_1_2", 4, 2},
                      PipeCase{"FieldWithoutDigits", "databackup_x_y", 0, 0}),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

TEST_F(HanaCtlTest, MemoryEstimateIsNotAvailable)
{
    // The call raises its number without an object and without running hdbsql.
    EXPECT_EQ(catchException([] { QEL_HanaCtl::estimateFromMemorySize(); }).number, 9201);
}

TEST_F(HanaCtlTest, AssignmentOnlyToItself)
{
    QEL_HanaCtl& hana = ctl();
    // The second object sends a probe of its own, which is call 2.
    answer("hdbsql", 2, "");
    QEL_HanaCtl other(QEL_CString("KEY"), QEL_CString());
    // Assigning the object to itself changes nothing and passes; a different source raises 9201,
    // even with the same key.
    EXPECT_EQ(catchException([&] { hana = hana; }).number, 0);
    EXPECT_EQ(catchException([&] { hana = other; }).number, 9201);
}

// ---- Another user --------------------------------------------------------------

TEST_F(HanaCtlTest, NamedUserNeedsTheSuperuser)
{
    // The superuser may name another user, so the refusal can be seen only without those rights.
    if (korvane::platform::effectiveUserId() == 0) {
        GTEST_SKIP() << "runs as the superuser";
    }
    const dbtest::Caught caught = catchException([] { QEL_HanaCtl hana(QEL_CString("KEY"), QEL_CString("nobody")); });
    EXPECT_EQ(caught.number, 9206);
    EXPECT_NE(caught.text.find("caller must be root"), std::string::npos) << caught.text;
    // The check comes before the probe, so no tool was started.
    EXPECT_EQ(calls("hdbsql"), 0);
}

TEST_F(HanaCtlTest, NamedUserRunsHdbsqlAndOwnsTheOutputFile)
{
    korvane::platform::UserIdentity nobody;
    if (korvane::platform::effectiveUserId() != 0 || !korvane::platform::lookupUser("nobody", nobody)) {
        GTEST_SKIP() << "needs the superuser and the user nobody";
    }
    // The stand-in records its calls as that user.
    std::filesystem::permissions(dir(), std::filesystem::perms::all);
    answer("hdbsql", 1, "");
    answer("hdbsql", 2, "\"KVN1\"\n");
    // Declared outside the lambda, so that the object is still alive during the checks below.
    std::unique_ptr<QEL_HanaCtl> pHana;
    const dbtest::Caught caught = catchException([&] {
        pHana = std::make_unique<QEL_HanaCtl>(QEL_CString("KEY"), QEL_CString("nobody"));
        EXPECT_EQ(items(pHana->getSuccessfulBackupIds(QEL_CString("HDB"))), (std::vector<std::string>{"KVN1"}));
    });
    EXPECT_EQ(caught.number, 0) << caught.text;
    const std::vector<std::string> env = environment("hdbsql", 2);
    ASSERT_FALSE(env.empty());
    EXPECT_EQ(env[0], "uid=" + std::to_string(nobody.uid));
    // Mode 600 admits only the owner, so the file has to belong to the named user for hdbsql to
    // write to it.
    EXPECT_EQ(dbtest::readFile(dir() + "/hdbsql.2.file"), "600 nobody\n");
    EXPECT_TRUE(mpLog->texts().empty()) << "the probe as that user worked";
}

}  // namespace
