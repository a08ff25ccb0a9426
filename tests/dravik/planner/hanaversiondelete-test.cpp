// The version delete after a SAP HANA backup against the stand-in hdbsql:
// how long it waits and asks the backup catalogue, what it writes to its own
// log file and the default log, and that the file under its fixed name in
// the shared directory is never written through a link or when it is not
// the daemon's own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "common/profiles/qel-trevleprofile.h"
#include "dravik/planner/qel-para.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "platform/korvane-toolrunner.h"
#include "tests/dravik/planner/planner-test-support.h"
#include "tests/dravik/planner/standin-test-support.h"
#include "tests/library/base/scoped-variable.h"

using namespace plannertest;

namespace {

// The id starts with the prefix "C11___" that HanaPlanner sets as its bid_prefix.
constexpr const char* kBid = "C11___A0K1ABCDEF";
constexpr const char* kFullBackupId = "KVN_C11_4711";

// A planner of a SAP HANA full backup whose profile names a key of the
// hdbsql user store.
class HanaPlanner : public QEL_Para {
public:
    // The path given to the base class is just a name. The profile that is really parsed is
    // written to the test directory first, and with a null key it stays empty.
    HanaPlanner(const std::string& directory, const char* pKey) : QEL_Para(QEL_WString("/profiles/initC11.vqm"))
    {
        const std::string file = directory + "/initC11.vqm";
        std::ofstream(file) << (pKey != nullptr ? std::string("HDB_KEYSTORE_ENTRY ") + pKey + "\n" : "");
        QEL_TrevleProfile profile(QEL_TrevleProfile::FILE_MODE, QEL_CString());
        QEL_Profile::StandardParser parser(QEL_CString(file.c_str()));
        parser.parse(profile);
        // The planner gets a copy, because the parsed profile is a local object that ends with the
        // constructor.
        mProfile = profile.clone();
        // Together these values make the planner one that deletes versions: a backup, a full one,
        // of a HANA database, with versioning on. UncountedRunTest changes one of them at a time
        // and expects the planner to stay unmarked.
        set_bi_function("backup");
        set_bi_caller("BRBACKUP");
        set_bi_backup("FULL");
        set_bi_request("NEW");
        Parameter.database_type = DB_HANA;
        Parameter.max_versions = 3;
        Parameter.versioning = true;
        Parameter.bid_prefix = QEL_WString("C11___");
        set_bid(QEL_WString(kBid));
        setFullBackupId(QEL_CString(kFullBackupId));
        setRc(0);
    }
};

class HanaVersionDeleteTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        mTemp = path("tmp");
        mStandinDir = path("standin-calls");
        std::filesystem::create_directories(mTemp);
        std::filesystem::create_directories(mStandinDir);
        const char* pOldPath = std::getenv("PATH");
        const std::string searchPath =
            std::string(KORVANE_STANDIN_TOOLS) + ":" + (pOldPath != nullptr ? pOldPath : "/usr/bin:/bin");
        mpPath = std::make_unique<envtest::ScopedVariable>("PATH", searchPath.c_str());
        mpStandinDir = std::make_unique<envtest::ScopedVariable>("STANDIN_DIR", mStandinDir.c_str());
        // The version delete puts its log file into this directory, so the fixed file name cannot
        // meet a file of the real shared directory.
        mpTemp = std::make_unique<envtest::ScopedVariable>("TMPDIR", mTemp.c_str());
    }
    void TearDown() override
    {
        // The variables are released in the reverse order of their setting and before the base
        // fixture is torn down.
        mpTemp.reset();
        mpStandinDir.reset();
        mpPath.reset();
        PlannerTest::TearDown();
    }
    // What the stand-in hdbsql writes for its call n (0: every call).
    void answer(int call, const std::string& rows)
    {
        // answer(4, ...) writes "hdbsql.4.out" and answer(0, ...) writes "hdbsql.out". Where both
        // exist, the numbered file counts for its call.
        const std::string name = call == 0 ? "/hdbsql.out" : "/hdbsql." + std::to_string(call) + ".out";
        std::ofstream(mStandinDir + name) << rows;
    }
    int hdbsqlCalls() const
    {
        // If hdbsql was not called there is no count file, the read fails and the result stays 0.
        std::ifstream in(mStandinDir + "/hdbsql.count");
        int count = 0;
        in >> count;
        return count;
    }
    std::unique_ptr<HanaPlanner> planner(const char* pKey = "C11KEY")
    {
        auto pPlanner = std::make_unique<HanaPlanner>(mDirectory, pKey);
        // The waits are recorded in milliseconds instead of slept, so minutes of waiting take no
        // time. The callback refers to the fixture, so the planner must not outlive it.
        pPlanner->setVersionDeleteWait([this](uint32_t milliseconds) { mWaits.push_back(milliseconds); });
        return pPlanner;
    }
    // The name is fixed and the same for all runs, which is why repeated runs append and why a
    // foreign file can stand in its place.
    std::string logFile() const { return mTemp + "/trevle_version_delete.log"; }
    static std::string read(const std::string& file)
    {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The message ids of the log file in their order ("5027I", ...).
    std::vector<std::string> fileIds() const
    {
        std::vector<std::string> ids;
        const std::string text = read(logFile());
        // The five characters behind "VQM" are taken as an id if they begin with a digit and end
        // with a letter, so "VQM5027I" gives "5027I". Other text that happens to contain "VQM" is
        // passed over.
        for (size_t at = text.find("VQM"); at != std::string::npos; at = text.find("VQM", at + 3)) {
            const std::string id = text.substr(at + 3, 5);
            if (id.size() == 5 && std::isdigit(static_cast<unsigned char>(id[0])) &&
                std::isalpha(static_cast<unsigned char>(id[4]))) {
                ids.push_back(id);
            }
        }
        return ids;
    }
    // This looks at the messages that reached the default log, while fileIds() reads the log file
    // of the delete.
    bool logged(int32_t number) const
    {
        for (int32_t seen : mpcLog->numbers()) {
            if (seen == number) {
                return true;
            }
        }
        return false;
    }

    std::string mTemp;
    std::string mStandinDir;
    std::unique_ptr<envtest::ScopedVariable> mpPath;
    std::unique_ptr<envtest::ScopedVariable> mpStandinDir;
    std::unique_ptr<envtest::ScopedVariable> mpTemp;
    std::vector<uint32_t> mWaits;
};

struct CatalogueCase {
    const char* pName;
    const char* pState;       // every answer of the catalogue
    int expectedQuestions;    // state questions, besides the connection probe
    int32_t expectedMessage;  // the warning that ends the delete
};

// GoogleTest finds this function by its name and prints the case with it; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const CatalogueCase& c, std::ostream* os)
{
    *os << c.pName;
}

class CatalogueStateTest : public HanaVersionDeleteTest, public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(CatalogueStateTest, EndsWithTheWarningAfterItsQuestions)
{
    const CatalogueCase& c = GetParam();
    // Being the answer to every call, the state also goes to the connection probe, which does not
    // end the delete.
    answer(0, std::string("\"") + c.pState + "\"\n");
    planner()->deleteVersionsAfterHanaBackup();
    // The probe is one call more than the state questions, so 22 questions make 23 calls.
    EXPECT_EQ(hdbsqlCalls(), 1 + c.expectedQuestions);
    std::vector<uint32_t> waits{12000};
    // The first wait of 12 seconds comes before the first question and 30 seconds lie between two
    // questions. 22 questions thus give 12 + 21 * 30 = 642 seconds, and a single question gives
    // just the 12. A case needs at least one question, or the count here would be negative.
    waits.insert(waits.end(), c.expectedQuestions - 1, 30000);
    EXPECT_EQ(mWaits, waits);
    // 5025 appears in the tests where the catalogue reports a successful backup, so its absence
    // shows that the delete stopped before that point.
    EXPECT_FALSE(logged(5025));
    // This has to end the test on failure, because the first text is read next.
    ASSERT_FALSE(mpcLog->texts(c.expectedMessage).empty());
    EXPECT_NE(mpcLog->texts(c.expectedMessage)[0].find(kFullBackupId), std::string::npos);
    const std::string warning = std::to_string(c.expectedMessage) + "W";
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"5027I", warning, "5028I"}));
    // After the delete no use of the server interface may remain counted, even when it ended with
    // a warning.
    EXPECT_EQ(QEL_Para::getBrvUseCount(), 0);
}

// A state that is not known is treated like a running backup and asked again until the 22
// questions are used up. "failed" is final and ends the delete after one question.
INSTANTIATE_TEST_SUITE_P(States, CatalogueStateTest,
                         ::testing::Values(CatalogueCase{"Running", "running", 22, 5029},
                                           CatalogueCase{"Unknown", "aborted", 22, 5029},
                                           CatalogueCase{"Failed", "failed", 1, 5026}),
                         [](const ::testing::TestParamInfo<CatalogueCase>& info) { return info.param.pName; });

TEST_F(HanaVersionDeleteTest, RunningThenSuccessfulStopsAskingAndDeletes)
{
    // Call 1 is the probe, calls 2 and 3 get "running" from the general answer, call 4 ends the
    // questions and call 5 returns the ids. Three questions give the wait of 12 seconds and two of
    // 30.
    answer(0, "\"running\"\n");
    answer(4, "\"successful\"\n");
    answer(5, "\"KVN_C11_4711\"\n");
    planner()->deleteVersionsAfterHanaBackup();
    // Probe, three state questions, the successful backup ids.
    EXPECT_EQ(hdbsqlCalls(), 5);
    EXPECT_EQ(mWaits, (std::vector<uint32_t>{12000, 30000, 30000}));
    EXPECT_TRUE(logged(5025));
    EXPECT_FALSE(logged(5029));
}

TEST_F(HanaVersionDeleteTest, SuccessfulBackupRecordsItsVersionOnTheStandinServer)
{
    StandinServers standin(mDirectory);
    // The version stub goes to the server's default class.
    standin.add("SRVA", {{"STANDARD", true, -1}, {"BACK", true, -1}}, "NODEA", "pw-a");
    std::unique_ptr<HanaPlanner> pPlanner = planner();
    pPlanner->set_brvi_config(QEL_WString(standin.config().c_str()));
    pPlanner->set_brvi_log(QEL_WString(standin.logDirectory().c_str()));
    auto pServer = std::make_unique<Brevikserver>();
    pServer->setServerName(QEL_CString("SRVA"), 0);
    pServer->setNodeName(QEL_CString("NODEA"));
    pServer->setPassword(QEL_WString("pw-a"));
    pServer->setSessions(1);
    // The granted sessions and the two flags are set by hand, since the test runs no step before
    // the delete that would find them out.
    pServer->setGrantedSessions(1);
    pServer->setAvailable(true);
    pServer->setUsableForBackup(true);
    pServer->addBackupMgmtClass(QEL_CString("BACK"));
    pServer->setMgmtClassAvailable(QEL_WString("BACK"));
    // The planner takes over the server here, so pServer is empty from now on.
    pPlanner->addBrevikserver(std::move(pServer));
    // The first state question, call 2, already finds the backup successful, so the ids are asked
    // for in call 3. The probe gets no rows of its own.
    answer(2, "\"successful\"\n");
    answer(3, "\"KVN_C11_4711\"\n");
    pPlanner->deleteVersionsAfterHanaBackup();
    EXPECT_TRUE(logged(5025));
    int versionStubs = 0;
    for (const BRV_Catalogue::ObjectRow& row : BRV_Admin(mDirectory + "/standin/SRVA").objects("NODEA", "", true)) {
        // The rows of version stubs are told apart by this part of their fs value. There must be
        // exactly one, and its description has to carry the id of this backup.
        if (row.fs.find("lumometa") != std::string::npos) {
            ++versionStubs;
            EXPECT_NE(row.descr.find(kBid), std::string::npos) << row.descr;
        }
    }
    EXPECT_EQ(versionStubs, 1) << read(logFile());
    // Just the first and the last id are fixed, because the work on the server may write further
    // messages between them.
    EXPECT_EQ(fileIds().front(), "5027I");
    EXPECT_EQ(fileIds().back(), "5028I");
}

TEST_F(HanaVersionDeleteTest, RefusedKeyFailsBetweenStartAndEndWithoutAnyQuestion)
{
    // A key that hdbsql would read as an option.
    planner("-U")->deleteVersionsAfterHanaBackup();
    EXPECT_EQ(hdbsqlCalls(), 0);
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"5027I", "9206E", "5028I"}));
    EXPECT_EQ(mWaits, (std::vector<uint32_t>{12000}));
}

TEST_F(HanaVersionDeleteTest, NonRootDaemonFailsBetweenStartAndEnd)
{
    // The planner is made before the user changes, because its constructor writes a profile into
    // mDirectory, where nobody may not write.
    std::unique_ptr<HanaPlanner> pPlanner = planner();
    // A test run without superuser rights already meets the condition, so only the superuser has
    // to step down.
    const bool superuser = korvane::platform::effectiveUserId() == 0;
    if (superuser) {
        // The daemon runs as nobody for the delete: its log goes where
        // nobody may write.
        std::filesystem::permissions(mDirectory, std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_exec);
        std::filesystem::permissions(mTemp, std::filesystem::perms::all);
        // Just the effective user changes. The real user stays root, which is what allows the way
        // back to 0 below.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    pPlanner->deleteVersionsAfterHanaBackup();
    if (superuser) {
        // The rights come back before the checks, so that the log file, which is private to its
        // owner, can be read and the test directory can be cleaned up.
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(hdbsqlCalls(), 0);
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"5027I", "9206E", "5028I"}));
    ASSERT_FALSE(mpcLog->texts(9206).empty());
    EXPECT_NE(mpcLog->texts(9206)[0].find("caller must be root"), std::string::npos) << mpcLog->texts(9206)[0];
}

TEST_F(HanaVersionDeleteTest, TwoRunsAppendAndLeaveTheDefaultLogAsItWas)
{
    answer(0, "\"failed\"\n");
    const QEL_DefaultLog::WriterPtr pcBefore = QEL_DefaultLog::getWriter();
    // The types are copied into a string, so the later comparison is by content and not by
    // pointer.
    const std::string typesBefore = QEL_DefaultLog::getTypes().data();
    planner()->deleteVersionsAfterHanaBackup();
    planner()->deleteVersionsAfterHanaBackup();
    EXPECT_EQ(QEL_DefaultLog::getWriter(), pcBefore);
    EXPECT_EQ(std::string(QEL_DefaultLog::getTypes().data()), typesBefore);
    // The second run adds its three messages behind those of the first instead of starting the
    // file anew.
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"5027I", "5026W", "5028I", "5027I", "5026W", "5028I"}));
    EXPECT_EQ(std::filesystem::status(logFile()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // After the close nothing more reaches the file.
    const std::string text = read(logFile());
    // The message has a number that the delete itself writes, so it would show up in the file if
    // the file were still attached to the log.
    QEL_DefaultLog::warning(QEL_MsgString(5026, "HANA_BKP_FAILED", "later"));
    EXPECT_EQ(read(logFile()), text);
}

TEST_F(HanaVersionDeleteTest, OnlyTheDeletingThreadReachesTheFile)
{
    answer(0, "\"failed\"\n");
    std::unique_ptr<HanaPlanner> pPlanner = planner();
    // The callback runs on the deleting thread in the middle of the delete, and the join makes
    // sure that the other thread's message is written before the delete goes on. It replaces the
    // recording one, so mWaits stays empty here.
    pPlanner->setVersionDeleteWait([](uint32_t) {
        std::thread other([] { QEL_DefaultLog::warning(QEL_MsgString(5026, "HANA_BKP_FAILED", "other")); });
        other.join();
    });
    pPlanner->deleteVersionsAfterHanaBackup();
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"5027I", "5026W", "5028I"}));
    // "failed" ends the delete after one wait, so the other thread writes one message and the
    // delete writes one. Both reach the default log, but just the delete's own is in the file.
    EXPECT_EQ(mpcLog->texts(5026).size(), 2u);
}

struct UnsafeNameCase {
    const char* pName;
    bool link;  // a symbolic link to a file, else a file of another user
};

void PrintTo(const UnsafeNameCase& c, std::ostream* os)
{
    *os << c.pName;
}

class UnsafeLogNameTest : public HanaVersionDeleteTest, public ::testing::WithParamInterface<UnsafeNameCase> {};

TEST_P(UnsafeLogNameTest, IsLeftAsItIsAndTheDeleteGoesOn)
{
    const std::string target = path("elsewhere.txt");
    std::ofstream(target) << "keep\n";
    if (GetParam().link) {
        // The link points to a file that exists and could be written, so a delete that followed it
        // would change "elsewhere.txt".
        std::filesystem::create_symlink(target, logFile());
    } else {
        if (korvane::platform::effectiveUserId() != 0) {
            GTEST_SKIP() << "handing a file to another user needs the superuser";
        }
        std::filesystem::copy_file(target, logFile());
        // Without the change of owner the file would be the daemon's own and the case would prove
        // nothing, so a failure ends the test here.
        ASSERT_EQ(::chown(logFile().c_str(), 65534, 65534), 0);
    }
    answer(0, "\"failed\"\n");
    planner()->deleteVersionsAfterHanaBackup();
    EXPECT_EQ(read(target), "keep\n");
    // Both cases can be read the same way: through the link this is the target again, otherwise it
    // is the copy that belongs to the other user.
    EXPECT_EQ(read(logFile()), "keep\n");
    // The link must not have been replaced by a new file either.
    EXPECT_EQ(std::filesystem::is_symlink(logFile()), GetParam().link);
    // Without its file the delete still asks and warns.
    EXPECT_EQ(hdbsqlCalls(), 2);
    EXPECT_TRUE(logged(5026));
    // The start message is missing from the default log as well, although it is found there in
    // UnreachableLogServerLeavesTheFileLog, where the file could be opened.
    EXPECT_FALSE(logged(5027));
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeLogNameTest,
                         ::testing::Values(UnsafeNameCase{"SymbolicLink", true},
                                           UnsafeNameCase{"OtherUsersFile", false}),
                         [](const ::testing::TestParamInfo<UnsafeNameCase>& info) { return info.param.pName; });

TEST_F(HanaVersionDeleteTest, MarkedPlannerDeletesInItsDestructor)
{
    answer(0, "\"failed\"\n");
    std::unique_ptr<HanaPlanner> pMarked = planner();
    pMarked->setCheckCatalogOnExit(true);
    // Destroying the marked planner is what starts the delete; nothing else in this test calls it.
    pMarked.reset();
    EXPECT_EQ(mWaits, (std::vector<uint32_t>{12000}));
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"5027I", "5026W", "5028I"}));

    std::unique_ptr<HanaPlanner> pUnmarked = planner();
    pUnmarked.reset();
    // The 2 calls are the probe and the one question of the marked planner. The unmarked one adds
    // neither a call nor a wait.
    EXPECT_EQ(hdbsqlCalls(), 2);
    EXPECT_EQ(mWaits.size(), 1u);
}

// Two processes of one SAP HANA run, one pipe each: only the stop that
// completes the run marks its planner.
TEST_F(HanaVersionDeleteTest, OnlyTheStopThatCompletesTheRunMarksItsPlanner)
{
    const std::string base = path("C11.hana-bid");
    std::vector<std::unique_ptr<HanaPlanner>> processes;
    for (int i = 0; i < 2; ++i) {
        processes.push_back(planner());
        // The reference stays valid when the vector grows, because the vector moves the pointers
        // and not the planners.
        HanaPlanner& process = *processes.back();
        process.setHanaSharedBase(QEL_CString(base.c_str()));
        process.setExternalHanaBid(QEL_CString("hana-bid"));
        double total = 0;
        const std::string name = "/pipe/p" + std::to_string(i);
        process.addBackupFile(QEL_CString(name.c_str()), 1, true, 0, total, true);
        for (const std::unique_ptr<Fileinfo>& pEntry : process.getBackupFileList()) {
            pEntry->state = Fileinfo::SAVED;
        }
        // Two processes with one pipe each make a sum of 2. The first stop brings the saved files
        // to 1 of 2 and the second to 2 of 2, which completes the run.
        process.updateNumberOfHanaPipes(2, 1);
    }
    processes[0]->checkHanaFullBackupProgress();
    EXPECT_FALSE(processes[0]->getCheckCatalogOnExit());
    processes[1]->checkHanaFullBackupProgress();
    EXPECT_TRUE(processes[1]->getCheckCatalogOnExit());
    EXPECT_FALSE(std::filesystem::exists(base + ".count"));
    // The mark is taken back, or the planner would run a version delete in its destructor at the
    // end of the test.
    processes[1]->setCheckCatalogOnExit(false);
}

struct UncountedCase {
    const char* pName;
    std::function<void(HanaPlanner&)> change;
};

void PrintTo(const UncountedCase& c, std::ostream* os)
{
    *os << c.pName;
}

// Each case starts from a planner that would be counted and applies one change to it.
class UncountedRunTest : public HanaVersionDeleteTest, public ::testing::WithParamInterface<UncountedCase> {};

// Runs that delete no SAP HANA versions never touch the counter; a HANA run
// whose counter cannot be read logs that and stays unmarked.
TEST_P(UncountedRunTest, StaysUnmarked)
{
    std::unique_ptr<HanaPlanner> pPlanner = planner();
    // There is no counter file at this path, so a run that asks for the counter has to log an
    // error. An empty log therefore proves that the counter was left alone.
    pPlanner->setHanaSharedBase(QEL_CString(path("C11.none").c_str()));
    GetParam().change(*pPlanner);
    pPlanner->checkHanaFullBackupProgress();
    EXPECT_FALSE(pPlanner->getCheckCatalogOnExit());
    // The expectation hangs on the name of the case, so renaming "CounterMissing" in the list
    // below has to be done here too.
    const bool counted = std::string(GetParam().pName) == "CounterMissing";
    EXPECT_EQ(mpcLog->numbers().empty(), !counted);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UncountedRunTest,
    ::testing::Values(UncountedCase{"CounterMissing", [](HanaPlanner&) {}},
                      UncountedCase{"Partial", [](HanaPlanner& p) { p.set_bi_backup("PARTIAL"); }},
                      UncountedCase{"VersioningOff", [](HanaPlanner& p) { p.editParameters().versioning = false; }},
                      UncountedCase{"NotHana",
                                    [](HanaPlanner& p) { p.editParameters().database_type = QEL_Para::DB_TREVLE; }},
                      UncountedCase{"Restore", [](HanaPlanner& p) { p.set_bi_function("restore"); }}),
    [](const ::testing::TestParamInfo<UncountedCase>& info) { return info.param.pName; });

TEST_F(HanaVersionDeleteTest, UnreachableLogServerLeavesTheFileLog)
{
    StandinServers standin(mDirectory);
    // The planner is told to log to this server as well, but it cannot be reached.
    standin.addUnreachable("LOGSRV");
    answer(0, "\"failed\"\n");
    std::unique_ptr<HanaPlanner> pPlanner = planner();
    pPlanner->set_brvi_config(QEL_WString(standin.config().c_str()));
    pPlanner->editParameters().log_server_given = true;
    pPlanner->editParameters().log_server = QEL_WString("LOGSRV");
    // Messages may already be in the log, so the checks below count from this position.
    const size_t before = mpcLog->numbers().size();
    pPlanner->deleteVersionsAfterHanaBackup();
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"5027I", "5026W", "5028I"}));
    // The server's failure was written before VER_DEL_START; the file log
    // went on without the server.
    const std::vector<int32_t> numbers = mpcLog->numbers();
    // At least four new messages are needed: the failure of the server, the start, the warning and
    // the end. The check also makes the two index accesses below valid.
    ASSERT_GT(numbers.size(), before + 3);
    EXPECT_NE(numbers[before], 5027);
    EXPECT_EQ(numbers[before + 1], 5027);
}

}  // namespace
