// The planner object: word codes, the busy value, the list of running
// planners, the performance interval, errors, the stop request and the file
// information.

#include "tests/dravik/planner/planner-test-support.h"

#include "platform/korvane-privatefiles.h"
#include "platform/korvane-registry.h"

#include <latch>
#include <thread>

using namespace plannertest;

namespace {

// One row of the word tables. The code is held as a plain function pointer, so the four word
// functions of QEL_Para, which share one signature, run through a single test body.
struct CodeCase {
    const char* label;
    int32_t (*code)(const QEL_CString&);
    const char* word;
    int32_t expected;
};

// GoogleTest finds this through the namespace of its argument, so it must stay in the namespace of
// CodeCase. A failing row is then shown by its label instead of its bytes.
void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.label;
}

class WordCodeTest : public ::testing::TestWithParam<CodeCase> {};

// The comparison is exact: "backup" gives 1, while "Backup" and "backups" both give 0, the value
// for a word that is not known.
TEST_P(WordCodeTest, ExactCase)
{
    EXPECT_EQ(GetParam().code(QEL_CString(GetParam().word)), GetParam().expected);
}

// The label becomes the last part of the test's name, as in Codes/WordCodeTest.ExactCase/Backup,
// so labels must be unique and hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, WordCodeTest,
                         ::testing::Values(CodeCase{"Backup", &QEL_Para::functionCode, "backup", 1},
                                           CodeCase{"BackupCapital", &QEL_Para::functionCode, "Backup", 0},
                                           CodeCase{"InquireDetail", &QEL_Para::functionCode, "inquire_detail", 4},
                                           CodeCase{"Retrieve", &QEL_Para::functionCode, "retrieve", 8},
                                           CodeCase{"FunctionUnknown", &QEL_Para::functionCode, "backups", 0},
                                           CodeCase{"Brarchive", &QEL_Para::callerCode, "BRARCHIVE", 2},
                                           CodeCase{"CallerLower", &QEL_Para::callerCode, "brbackup", 0},
                                           CodeCase{"Full", &QEL_Para::backupCode, "FULL", 1},
                                           CodeCase{"FullLower", &QEL_Para::backupCode, "full", 0},
                                           CodeCase{"Archive", &QEL_Para::backupCode, "ARCHIVE", 3},
                                           CodeCase{"Old", &QEL_Para::requestCode, "OLD", 2},
                                           CodeCase{"RequestEmpty", &QEL_Para::requestCode, "", 0},
                                           CodeCase{"Hana", &QEL_Para::databaseCode, "HANA", 3},
                                           CodeCase{"Sormi", &QEL_Para::databaseCode, "SORMI", 2},
                                           CodeCase{"DatabaseLower", &QEL_Para::databaseCode, "trevle", 0}),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.label); });

TEST(PerfIntervalTest, FromEnvironmentText)
{
    struct Case {
        const char* text;
        int32_t milliseconds;
    };
    // The text is read as whole seconds and given in milliseconds: "2.9" counts as 2 and gives
    // 2000, and "7x" counts by its leading number. Whatever comes to less than one second, or to
    // no number, falls back to 5000, which is why "0.5" does not give 500. Huge values stop at
    // 2147483 seconds, the last whole second whose milliseconds fit an int32_t.
    for (const Case& c : std::vector<Case>{{"2.9", 2000},
                                           {"1", 1000},
                                           {"0.5", 5000},
                                           {"0", 5000},
                                           {"-3", 5000},
                                           {"abc", 5000},
                                           {"nan", 5000},
                                           {"7x", 7000},
                                           {"1e30", 2147483000},
                                           {"inf", 2147483000}}) {
        EXPECT_EQ(QEL_Para::perfIntervalFromText(QEL_CString(c.text)), c.milliseconds) << c.text;
    }
}

TEST_F(PlannerTest, PerfIntervalTakenAtConstruction)
{
    // The interval belongs to the process and not to one planner, so the value found here is put
    // back at the end for the tests that follow.
    const int32_t before = QEL_Para::getPerfMessageInterval();
    QEL_System::setenv("VORN_PERFMON_TIMEOUT", "2.9");
    {
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    }
    // The planner is already gone here; the interval it took from the environment outlives it.
    EXPECT_EQ(QEL_Para::getPerfMessageInterval(), 2000);
    QEL_System::setenv("VORN_PERFMON_TIMEOUT", "");
    // The rows above give whole seconds, so 1234 can't have come from the environment text.
    // Finding it again after the next construction shows that the planner left the interval alone.
    QEL_Para::setPerfMessageInterval(1234);
    {
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    }
    EXPECT_EQ(QEL_Para::getPerfMessageInterval(), 1234);
    QEL_Para::setPerfMessageInterval(before);
}

uint32_t busyValue()
{
    // The two odd values keep failures apart: 98 means that the registry could not be read, 99
    // that the read reported success without setting the value. Neither can pass for a real 0 or
    // 1.
    uint32_t value = 99;
    if (korvane::platform::readRegistryNumber(QEL_Para::kParametersKey, "Busy", value) != 0) {
        return 98;
    }
    return value;
}

TEST_F(PlannerTest, BusyUntilTheLastPlannerIsGone)
{
    // The list of running planners is shared by the whole process, so the counts are compared with
    // what was there at the start and not with fixed numbers.
    const int32_t running = QEL_Para::getRunningPlannerCount();
    QEL_CountedPointer<QEL_Para> pcFirst = makePlanner();
    // The mark is written beside the planner's start, so reading "Busy" without this wait could
    // come too early.
    pcFirst->waitUntilMarkedBusy();
    EXPECT_EQ(busyValue(), 1u);
    QEL_CountedPointer<QEL_Para> pcSecond = makePlanner();
    EXPECT_EQ(QEL_Para::getRunningPlannerCount(), running + 2);
    // Assigning an empty pointer gives up the sole reference and so ends the planner. The second
    // one still runs, and "Busy" has to stay at 1.
    pcFirst = QEL_CountedPointer<QEL_Para>();
    EXPECT_EQ(busyValue(), 1u);
    EXPECT_EQ(QEL_Para::getRunningPlannerCount(), running + 1);
    pcSecond = QEL_CountedPointer<QEL_Para>();
    // There is no wait on this side: the 0 must be in the registry by the time the release of the
    // last planner returns.
    EXPECT_EQ(busyValue(), 0u);
    EXPECT_EQ(QEL_Para::getRunningPlannerCount(), running);
    // A new start after the list has run down must set the mark again, so the change from 0 to 1
    // is not a one-time step.
    pcFirst = makePlanner();
    pcFirst->waitUntilMarkedBusy();
    EXPECT_EQ(busyValue(), 1u);
}

// A planner is made while another writer holds the registry: its "Busy" 1 is
// written beside its start, not on its way, and the 0 of its end follows it.
TEST_F(PlannerTest, BusyIsWrittenBesideThePlannersStart)
{
    int lockFd = -1;
    ASSERT_EQ(korvane::platform::openLockFile((korvane::platform::registryRoot() + "/.lock").c_str(), 0600, lockFd), 0);
    // The test itself plays the other writer by holding the registry's lock file. If the
    // constructor wrote the mark on its own thread, makePlanner() would wait here for a lock that
    // is released further down.
    ASSERT_EQ(korvane::platform::lockExclusive(lockFd), 0);
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    // Compared with "not 1" instead of 0, because the scratch registry is new for each test:
    // before the first write there may be no value at all, and busyValue() then gives 98.
    EXPECT_NE(busyValue(), 1u);
    // The lock must go before the wait below, or the pending write could not finish and the wait
    // would not end.
    ASSERT_EQ(korvane::platform::unlockAndClose(lockFd), 0);
    pcPlanner->waitUntilMarkedBusy();
    EXPECT_EQ(busyValue(), 1u);
    pcPlanner = QEL_CountedPointer<QEL_Para>();
    EXPECT_EQ(busyValue(), 0u);
}

TEST_F(PlannerTest, RunningPlannersAreVisited)
{
    QEL_CountedPointer<QEL_Para> pcFirst = makePlanner();
    pcFirst->set_sid(QEL_WString("C11"));
    QEL_CountedPointer<QEL_Para> pcSecond = makePlanner();
    pcSecond->set_sid(QEL_WString("C12"));
    // The exact list checks two things at once: planners are visited in the order they were made,
    // and no planner of an earlier test is still listed.
    std::vector<std::string> sids;
    QEL_Para::forEachRunningPlanner([&](QEL_Para& planner) { sids.push_back(str(planner.getIdentity().sid)); });
    EXPECT_EQ(sids, (std::vector<std::string>{"C11", "C12"}));
}

TEST_F(PlannerTest, LibraryClientErrorOnlyLogs)
{
    // makePlanner() gives a planner without a client connection. The error still sets the return
    // code and reaches the default log as plain text, but no stop counts as sent.
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    pcPlanner->error(QEL_WString("it went wrong"), 2, true);
    EXPECT_FALSE(pcPlanner->isOk());
    EXPECT_EQ(pcPlanner->getRc(), 2);
    EXPECT_FALSE(pcPlanner->isStopSent());
    EXPECT_EQ(mpcLog->plainTexts(), (std::vector<std::string>{"it went wrong"}));
}

TEST_F(PlannerTest, ClientErrorAndStopSentOnce)
{
    auto pcClient = std::make_shared<RecordingClient>(0);
    QEL_CountedPointer<Para> pcPlanner(new Para(pcClient, QEL_WString("/p")));
    auto pServer = std::make_unique<Brevikserver>();
    pServer->setSessionUseCount(3);
    // The planner takes over the server, and the reference stays usable as long as the planner
    // lives; the last check of this test reads through it.
    Brevikserver& server = pcPlanner->addBrevikserver(std::move(pServer));
    pcPlanner->error(QEL_WString("bad"), 1, true);
    EXPECT_EQ(pcPlanner->getRc(), 1);
    EXPECT_NE(pcPlanner->getEndTime(), 0);
    // An explicit stop after the error must not add a second one: over both calls the client
    // receives one error and one stop.
    pcPlanner->send_stop_msg(0);
    EXPECT_EQ(pcClient->posted, (std::vector<std::string>{"error:bad", "stop"}));
    EXPECT_EQ(pcPlanner->getPendingRestoreMessages(), 1);
    // The use count of 3 set above is back at 0 once the run has been stopped.
    EXPECT_EQ(server.getSessionUseCount(), 0);
}

TEST_F(PlannerTest, SormiRunSendsNoError)
{
    auto pcClient = std::make_shared<RecordingClient>(0);
    QEL_CountedPointer<Para> pcPlanner(new Para(pcClient, QEL_WString("/p")));
    // The database type is the difference from the test before: the return code is still kept, but
    // the client receives neither the error nor a stop.
    pcPlanner->setDatabaseType("SORMI", QEL_WString("app"));
    pcPlanner->error(QEL_WString("bad"), 2, true);
    EXPECT_EQ(pcPlanner->getRc(), 2);
    EXPECT_TRUE(pcClient->posted.empty());
}

TEST_F(PlannerTest, FileInformationNumbersByName)
{
    auto pcClient = std::make_shared<RecordingClient>(0);
    QEL_CountedPointer<Para> pcPlanner(new Para(pcClient, QEL_WString("/p")));
    pcPlanner->set_bi_function("backup");
    pcPlanner->set_bi_caller("BRARCHIVE");  // keeps the input order
    // Files are numbered by name in order of first appearance: "a" gets 1, "b" gets 2, and the
    // second "a" gets 1 again although its backup id differs. The message therefore holds two
    // files, with "a" counted twice.
    for (auto [name, id] : std::vector<std::pair<const char*, const char*>>{{"a", "1"}, {"b", "1"}, {"a", "2"}}) {
        auto pEntry = std::make_unique<Fileinfo>(QEL_CString(name));
        pEntry->backupId = QEL_WString(id);
        pcPlanner->addFileinfo(pEntry);
    }
    QEL_OnlyPointer<QEL_FileInformationMessage> pMessage = pcPlanner->buildFileInformation();
    std::vector<int32_t> indexes;
    for (const auto& pEntry : pcPlanner->getBackupFileList()) {
        indexes.push_back(pEntry->index);
    }
    EXPECT_EQ(indexes, (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(pMessage->size(), 2);
    EXPECT_EQ(pMessage->getFileInformation(QEL_WString("a")).addCount, 2u);
    EXPECT_EQ(pMessage->getFileInformation(QEL_WString("b")).groupNumber, 2u);
    pcPlanner->sendFileInformation(*pcClient);
    EXPECT_EQ(pcClient->posted, (std::vector<std::string>{"object:QEL_FileInformationMessage"}));
}

TEST_F(PlannerTest, RestoreFileInformationLeavesOtherCopiesOut)
{
    auto pcClient = std::make_shared<RecordingClient>(0);
    QEL_CountedPointer<Para> pcPlanner(new Para(pcClient, QEL_WString("/p")));
    pcPlanner->set_bi_function("restore");
    pcPlanner->editParameters().input_text = QEL_CString("#NULL /f");
    pcPlanner->readrestorefile();
    // Both entries carry the same name and backup id and differ in the copy number alone. An
    // addCount of 1 at the end shows that the second copy did not join the restore list.
    for (int32_t copy : {1, 2}) {
        auto pEntry = std::make_unique<Fileinfo>(QEL_CString("/f"));
        pEntry->backupId = QEL_WString("B1______________");
        pEntry->copy = copy;
        pcPlanner->addInquireinfo(pEntry);
    }
    // The order of calls matters: the request is read first, then the inquired entries are added,
    // and the list is made from both before the message is built.
    pcPlanner->genrestorelist();
    QEL_OnlyPointer<QEL_FileInformationMessage> pMessage = pcPlanner->buildFileInformation();
    EXPECT_EQ(pMessage->size(), 1);
    EXPECT_EQ(pMessage->getFileInformation(QEL_WString("/f")).addCount, 1u);
}

TEST_F(PlannerTest, NoTraceWithoutFlags)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    // A trace file name alone is not enough: without trace flags there is no trace object, and the
    // file is not even created.
    pcPlanner->editParameters().tracefile = QEL_WString(path("op.trc.dravik").c_str());
    pcPlanner->set_tracefile();
    EXPECT_EQ(pcPlanner->getTrace().get(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path("op.trc.dravik")));
}

TEST_F(PlannerTest, TraceHoldsBannerAndFiles)
{
    const std::string list = writeFile("list.txt", "/data/listed-file.dbf\n");
    {
        // The inner block ends the planner before the file is read, so the check does not depend
        // on a trace that is still open.
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
        pcPlanner->editParameters().tracefile = QEL_WString(path("op.trc.dravik").c_str());
        pcPlanner->editParameters().trace_flags = DRAVIK_MIN;
        pcPlanner->editParameters().input_file = QEL_WString(list.c_str());
        pcPlanner->set_tracefile();
        ASSERT_NE(pcPlanner->getTrace().get(), nullptr);
    }
    std::ifstream in(path("op.trc.dravik"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("VQM0307X"), std::string::npos);
    EXPECT_NE(text.find("Linux"), std::string::npos);
    EXPECT_NE(text.find("Program Library Version: 8.1.0.2"), std::string::npos);
    // This path stands in the content of list.txt and not in its name, so finding it proves that
    // the input file was copied into the trace.
    EXPECT_NE(text.find("/data/listed-file.dbf"), std::string::npos);
}

// Without a base the names would be bare suffixes in the current directory.
TEST_F(PlannerTest, ExpireSharedFilesWithoutABaseRemovesNothing)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    // The file bears the bare suffix as its whole name, in the directory made current below. It is
    // what a removal with an empty base would hit.
    const std::string count = writeFile(".count", "1\n1\n1\n1\n");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(mDirectory);
    // raisedNumber() catches whatever is thrown, so the working directory is put back even when
    // the call fails. Otherwise TearDown would delete the directory the process is still in.
    EXPECT_EQ(raisedNumber([&] { pcPlanner->expireSharedFiles(); }), 0);
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::exists(count));
}

}  // namespace

namespace {

// Planners made and dropped on several threads at once leave the list empty
// of them and "Busy" at 0.
TEST_F(PlannerTest, PlannersOnSeveralThreads)
{
    const int32_t running = QEL_Para::getRunningPlannerCount();
    constexpr int kThreads = 4;
    // No thread goes on before all four have arrived, so that their planners really overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread's number is captured by value because the loop goes on changing t. The latch
        // may be captured by reference, as the threads are joined before it goes out of scope.
        threads.emplace_back([&start, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 20; ++round) {
                // Nobody waits for the mark here, so a planner may end while its 1 is still on the
                // way. Over the 80 planners made, no late 1 may land after the last 0.
                QEL_CountedPointer<QEL_Para> pcPlanner(new QEL_Para(QEL_WString("/p")));
                pcPlanner->set_sid(QEL_WString(t % 2 == 0 ? "C11" : "C12"));
                // The visit reads identities of planners that other threads are naming or dropping
                // at that moment.
                QEL_Para::forEachRunningPlanner([](QEL_Para& planner) { (void)planner.getIdentity(); });
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(QEL_Para::getRunningPlannerCount(), running);
    EXPECT_EQ(busyValue(), 0u);
}

}  // namespace

namespace {

// The storage API is set up by the first use and given back by the last.
TEST_F(PlannerTest, StorageApiUseCount)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    std::filesystem::create_directories(path("store"));
    writeFile("client/dsm.opt", "SERVERNAME TESTSRV\nSTOREROOT " + path("store") + "\nNODENAME ALPHA\n");
    // No directory: the stand-in then needs no message file of its own.
    pcPlanner->set_brvi_dir(QEL_WString());
    pcPlanner->set_brvi_config(QEL_WString(path("client/dsm.opt").c_str()));
    pcPlanner->set_brvi_log(QEL_WString(path("client").c_str()));
    const int32_t before = QEL_Para::getBrvUseCount();
    // The first setup does the real work, so its error text is shown if it fails, and FAIL()
    // leaves the test there.
    try {
        pcPlanner->setupBrv();
    } catch (const QEL_Exception& exception) {
        FAIL() << str(exception.getMsgString());
    }
    // A second use by the same planner counts as well, which is why two give-backs have to follow.
    pcPlanner->setupBrv();
    EXPECT_EQ(QEL_Para::getBrvUseCount(), before + 2);
    pcPlanner->cleanupBrv();
    pcPlanner->cleanupBrv();
    EXPECT_EQ(QEL_Para::getBrvUseCount(), before);
    // A give-back without a use keeps the count at 0.
    if (before == 0) {
        pcPlanner->cleanupBrv();
        EXPECT_EQ(QEL_Para::getBrvUseCount(), 0);
    }
}

}  // namespace
