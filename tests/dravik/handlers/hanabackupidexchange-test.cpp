// The HANA backup-id exchange in a root of the test's own: the first process
// of a backup writes the id, a later one reads it without the blanks around
// it; a SID or id that would leave the shared directory is refused; two
// exchanges of one backup at once both finish, one writing and one reading.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "dravik/handlers/qel-hanabackupidexchange.h"
#include "dravik/planner/para.h"
#include "dravik/planner/qel-hanaruncounter.h"
#include "library/base/qel-exception.h"
#include "platform/korvane-environment.h"
#include "tests/dravik/handlers/handlers-test-support.h"

namespace {

using handlerstest::NoClient;

// Each test gets a fresh temporary root holding the directory chain for the SID HDB, and
// DRAVIK_SAP_ROOT points the exchange at it. The .erpshared directory below it is left out on
// purpose: tests check that the exchange makes it, or that a refused one does not.
class HanaExchange : public socktest::CommunicationTest {
protected:
    void SetUp() override
    {
        CommunicationTest::SetUp();
        // mkdtemp overwrites the X's in place, so it needs the writable buffer of a non-const
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-hana-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        std::filesystem::create_directories(mRoot + "/HDB/SYS/global/hdb/opt/hdbconfig");
        korvane::platform::setVariable("DRAVIK_SAP_ROOT", (mRoot + "/").c_str());
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the variable goes before the directory
        // it points at.
        korvane::platform::unsetVariable("DRAVIK_SAP_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }
    QEL_CountedPointer<Para> planner()
    {
        return QEL_CountedPointer<Para>(new Para(std::make_shared<NoClient>(), QEL_WString(u"/p")));
    }
    // The exchange with a step that gives the planner its own full id.
    // With pipes above 0 the process registers that many with the run's
    // counter, for a run of two processes.
    std::string exchange(Para& planner, const char* pOwnId, int64_t pipes = 0)
    {
        // The constructor already checks both parts and throws on a bad one. The id becomes the
        // stem of the shared files, here backup_1.bid and backup_1.count.
        QEL_HanaBackupIdExchange run(QEL_WString(u"HDB"), QEL_CString("backup_1"));
        std::function<void()> registerProcess;
        if (pipes > 0) {
            registerProcess = [&planner, pipes]() { planner.updateNumberOfHanaPipes(2, pipes); };
        }
        const int32_t result = run.run(
            planner,
            [&planner, pOwnId]() {
                // An id the planner already has is kept, so one taken over from the other process
                // is not overwritten by the process's own.
                if (planner.getBackupId().length() == 0) {
                    planner.setFullBackupId(QEL_CString(pOwnId));
                    planner.set_bid(QEL_WString(pOwnId));
                }
                return 0;
            },
            registerProcess);
        EXPECT_EQ(result, 0);
        return planner.getBackupId().toAscii().data();
    }
    std::string shared() const { return mRoot + "/HDB/SYS/global/hdb/opt/hdbconfig/.erpshared"; }

    std::string mRoot;
};

TEST_F(HanaExchange, TheFirstWritesAndTheNextReadsWithoutBlanks)
{
    QEL_CountedPointer<Para> first = planner();
    EXPECT_EQ(exchange(*first, "HDB___A0K1FIRST"), "HDB___A0K1FIRST");
    std::ifstream written(shared() + "/backup_1.bid");
    std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "HDB___A0K1FIRST");
    // The mode is compared exactly, so a directory writable for group or others fails here.
    EXPECT_EQ(std::filesystem::status(shared()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755));
    {
        // Two blanks in front, a blank and a line end behind. The inner block closes the stream,
        // so the text is on disk before the second exchange reads it.
        std::ofstream padded(shared() + "/backup_1.bid", std::ios::trunc);
        padded << "  HDB___A0K1FIRST \n";
    }
    QEL_CountedPointer<Para> second = planner();
    EXPECT_EQ(exchange(*second, "HDB___A0K1OTHER"), "HDB___A0K1FIRST");
}

// Each row spoils one field and keeps the other acceptable (HDB or backup_1), so a refusal can
// only come from the spoiled one.
struct RefusedCase {
    const char* name;
    const char16_t* sid;
    const char* bid;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class HanaExchangeRefuses : public HanaExchange, public testing::WithParamInterface<RefusedCase> {};

TEST_P(HanaExchangeRefuses, PathPartsFromThePeer)
{
    const RefusedCase& c = GetParam();
    std::string raised;
    try {
        // Construction alone has to throw; run() is not reached.
        QEL_HanaBackupIdExchange exchange(QEL_WString(c.sid), QEL_CString(c.bid));
    } catch (const QEL_Exception& exception) {
        raised = socktest::messageOf(exception);
    }
    // If nothing was thrown, raised is empty and substr(0, 8) yields an empty string, so the check
    // fails instead of throwing.
    EXPECT_EQ(raised.substr(0, 8), "VQM9206E") << raised;
    EXPECT_FALSE(std::filesystem::exists(shared()));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HanaExchangeRefuses,
    testing::Values(RefusedCase{"SidClimbingUp", u"../x", "backup_1"}, RefusedCase{"SidTooLong", u"HDBX", "backup_1"},
                    RefusedCase{"SidWithSlash", u"H/B", "backup_1"}, RefusedCase{"EmptyBid", u"HDB", ""},
                    RefusedCase{"BidWithSlash", u"HDB", "a/b"}, RefusedCase{"BidClimbingUp", u"HDB", "..x"},
                    RefusedCase{"BidWithLineEnd", u"HDB", "a\nb"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(HanaExchange, ALinkInPlaceOfTheSharedDirectoryIsRefused)
{
    // The link's target has to exist: a followed link would then work and leave backup_1.bid
    // there, where the last check finds it.
    std::filesystem::create_directories(mRoot + "/elsewhere");
    std::filesystem::create_directory_symlink(mRoot + "/elsewhere", shared());
    QEL_CountedPointer<Para> first = planner();
    std::string raised;
    try {
        exchange(*first, "HDB___A0K1FIRST");
    } catch (const QEL_Exception& exception) {
        raised = socktest::messageOf(exception);
    }
    EXPECT_FALSE(raised.empty());
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/elsewhere/backup_1.bid"));
}

TEST_F(HanaExchange, ALinkInPlaceOfTheIdFileIsNotFollowed)
{
    std::filesystem::create_directories(shared());
    {
        // The target has content of its own, so both ways of following the link show: reading it
        // would give no exception, writing would change the text.
        std::ofstream target(mRoot + "/target");
        target << "SECRET";
    }
    std::filesystem::create_symlink(mRoot + "/target", shared() + "/backup_1.bid");
    QEL_CountedPointer<Para> first = planner();
    std::string raised;
    try {
        exchange(*first, "HDB___A0K1FIRST");
    } catch (const QEL_Exception& exception) {
        raised = socktest::messageOf(exception);
    }
    EXPECT_FALSE(raised.empty());
    std::ifstream target(mRoot + "/target");
    std::string content((std::istreambuf_iterator<char>(target)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "SECRET");
}

TEST_F(HanaExchange, TwoExchangesOfOneBackupAtOnceAgreeOnTheId)
{
    QEL_CountedPointer<Para> first = planner();
    QEL_CountedPointer<Para> second = planner();
    std::string firstId;
    std::string secondId;
    // Each thread has its own planner, and secondId is read only after the join. Either side may
    // win, so the test asks for equal ids and not for a particular one.
    std::thread other([&] { secondId = exchange(*second, "HDB___A0K1TWO"); });
    firstId = exchange(*first, "HDB___A0K1ONE");
    other.join();
    EXPECT_EQ(firstId, secondId);
}

TEST_F(HanaExchange, BothProcessesOfARunRegisterTheirPipes)
{
    QEL_CountedPointer<Para> first = planner();
    QEL_CountedPointer<Para> second = planner();
    // The pipes add up over the run, 3 + 1 = 4, while the expected 2 is the number of processes
    // each side passes in. Nothing has reported progress yet, so saved stays 0.
    exchange(*first, "HDB___A0K1ONE", 3);
    exchange(*second, "HDB___A0K1TWO", 1);
    std::ifstream in(shared() + "/backup_1.count");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QEL_HanaRunCounter::Counts counts;
    ASSERT_TRUE(QEL_HanaRunCounter::parse(text.data(), text.size(), counts)) << text;
    EXPECT_EQ(counts.expected, 2u);
    EXPECT_EQ(counts.registered, 2u);
    EXPECT_EQ(counts.pipes, 4u);
    EXPECT_EQ(counts.saved, 0u);
}

// The init of one process and the stop of another take the same two locks:
// in one order both finish.
TEST_F(HanaExchange, AnInitAndAStopOfOneRunAtTheSameTimeBothFinish)
{
    QEL_CountedPointer<Para> first = planner();
    QEL_CountedPointer<Para> stopping = planner();
    // The stopping process registers before the threads start, so its stop finds a counter
    // whichever thread is faster.
    exchange(*stopping, "HDB___A0K1ONE", 1);
    // Starts as true so that the last check proves the call returned false. That holds in either
    // order, because the other of the two processes has not stopped.
    bool complete = true;
    std::thread stop([&] { complete = stopping->updateHanaBackupProgress(); });
    exchange(*first, "HDB___A0K1TWO", 1);
    stop.join();
    EXPECT_FALSE(complete);
}

}  // namespace
