// The run counter that the planners of one SAP HANA full backup share: the
// registrations of the processes, the stops that add their stored files, the
// last stop that ends the run and its shared files, and the two locks given
// back on every way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dravik/planner/qel-hanaruncounter.h"
#include "tests/dravik/planner/planner-test-support.h"

using namespace plannertest;

namespace {

// Several planners in one test process stand for the processes of a run. They meet in the files
// next to mBase, above all the counter file with the suffix ".count".
class HanaRunCounterTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        mBase = path("C11.hana-bid");
    }
    // The planner of one process of the run, with saved files.
    QEL_CountedPointer<QEL_Para> process(int32_t savedFiles = 0)
    {
        // The same base path and the same backup id are what make separate planners members of one
        // run.
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("backup");
        pcPlanner->setHanaSharedBase(QEL_CString(mBase.c_str()));
        pcPlanner->setExternalHanaBid(QEL_CString("hana-bid"));
        double total = 0;
        int32_t count = 0;
        for (int32_t i = 0; i < savedFiles; ++i) {
            const std::string name = "/pipe/p" + std::to_string(i);
            // The running count is handed back in with the next file, so the entries are numbered
            // on from one another.
            count = pcPlanner->addBackupFile(QEL_CString(name.c_str()), 1, true, count, total, true);
        }
        // No data is sent in these tests, so the entries are set to SAVED by hand. A stop then
        // adds them to the counter: process(2) raises its last number by 2.
        for (const std::unique_ptr<Fileinfo>& pEntry : pcPlanner->getBackupFileList()) {
            pEntry->state = Fileinfo::SAVED;
        }
        // Keeping the pointer here lets a planner outlive the statement in calls such as
        // process()->updateNumberOfHanaPipes(3, 4).
        mPlanners.push_back(pcPlanner);
        return pcPlanner;
    }
    std::string counterText() const
    {
        // A missing file gives an empty text, the same as an empty file, so a test that must tell
        // the two apart asks exists() first.
        std::ifstream in(mBase + ".count", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const char* pSuffix) const
    {
        std::error_code ignored;
        // The link itself is looked at and not its target, so a dangling link counts as existing
        // too.
        return std::filesystem::symlink_status(mBase + pSuffix, ignored).type() !=
               std::filesystem::file_type::not_found;
    }

    std::string mBase;
    std::vector<QEL_CountedPointer<QEL_Para>> mPlanners;
};

TEST_F(HanaRunCounterTest, ProcessesRegisterWithTheirPipes)
{
    process()->updateNumberOfHanaPipes(3, 4);
    // The four lines are the expected processes, the registered processes, the sum of their pipes
    // and the files saved so far. The second process makes this 2 registered and 4 + 2 = 6 pipes.
    EXPECT_EQ(counterText(), "3\n1\n4\n0\n");
    process()->updateNumberOfHanaPipes(3, 2);
    EXPECT_EQ(counterText(), "3\n2\n6\n0\n");
    EXPECT_EQ(std::filesystem::status(mBase + ".count").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(HanaRunCounterTest, ProcessExpectingAnotherCountLeavesTheFile)
{
    process()->updateNumberOfHanaPipes(3, 4);
    // The file was begun for 3 processes, so a process that expects 2 is refused before its 4
    // pipes are added.
    EXPECT_EQ(raisedNumber([&] { process()->updateNumberOfHanaPipes(2, 4); }), 9206);
    EXPECT_EQ(counterText(), "3\n1\n4\n0\n");
}

TEST_F(HanaRunCounterTest, LastOfThreeStopsCompletesTheRunAndRemovesItsFiles)
{
    std::vector<QEL_CountedPointer<QEL_Para>> processes{process(2), process(3), process(1)};
    const std::vector<int64_t> pipes{2, 3, 1};
    // All three register before the first stop, so the stops compare with the full sum of 2 + 3 +
    // 1 = 6 pipes.
    for (size_t i = 0; i < processes.size(); ++i) {
        processes[i]->updateNumberOfHanaPipes(3, pipes[i]);
    }
    // The test writes this file itself, so that its removal by the last stop can be seen.
    std::ofstream(mBase + ".bid") << "hana-bid\n";

    std::vector<std::string> files;
    std::vector<bool> complete;
    for (size_t i = 0; i < processes.size(); ++i) {
        complete.push_back(processes[i]->updateHanaBackupProgress());
        // The last stop removes the counter, so its text is read only while the file is there.
        files.push_back(exists(".count") ? counterText() : "gone");
    }

    EXPECT_EQ(complete, (std::vector<bool>{false, false, true}));
    // The saved files grow from 2 to 2 + 3 = 5 and then to 5 + 1 = 6. That equals the 6 pipes, so
    // the third stop reports the run as complete and leaves no counter.
    EXPECT_EQ(files, (std::vector<std::string>{"3\n3\n6\n2\n", "3\n3\n6\n5\n", "gone"}));
    EXPECT_FALSE(exists(".bid"));
    EXPECT_FALSE(exists(".lock"));
    const std::vector<std::string> progress = mpcLog->texts(8648);
    // The check has to end the test on failure, because progress[2] is read right after it.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_NE(progress[2].find("1 files saved (6 of 6 in total) for backup hana-bid on host " +
                               str(QEL_System::getHostName())),
              std::string::npos)
        << progress[2];
}

TEST_F(HanaRunCounterTest, RunWithoutPipesNeverCompletes)
{
    std::vector<QEL_CountedPointer<QEL_Para>> processes{process(1), process(1)};
    for (const QEL_CountedPointer<QEL_Para>& pcProcess : processes) {
        // Both processes register no pipes. Their 2 saved files exceed the sum of 0, yet this must
        // not count as a complete run, and the counter file stays.
        pcProcess->updateNumberOfHanaPipes(2, 0);
    }
    for (const QEL_CountedPointer<QEL_Para>& pcProcess : processes) {
        EXPECT_FALSE(pcProcess->updateHanaBackupProgress());
    }
    EXPECT_EQ(counterText(), "2\n2\n0\n2\n");
}

// The errors give both locks back: a process on another thread registers
// afterwards (it would wait for ever on a lock left held).
TEST_F(HanaRunCounterTest, FailuresGiveBothLocksBack)
{
    std::string text;
    try {
        // No process has registered, so there is no counter to add to. Without an exception the
        // text stays empty and the search below fails.
        process(1)->updateHanaBackupProgress();
    } catch (const QEL_Exception& exception) {
        text = str(exception.getMessage());
    }
    EXPECT_NE(text.find("SEVERE: counter file not found"), std::string::npos) << text;
    // Two lines instead of four cannot be parsed, which fails the registration while it holds the
    // locks.
    std::ofstream(mBase + ".count") << "3\n1\n";
    EXPECT_EQ(raisedNumber([&] { process()->updateNumberOfHanaPipes(3, 1); }), 9206);
    // The broken file has to go, or the next registration would fail on it again instead of
    // starting a new counter.
    std::filesystem::remove(mBase + ".count");

    // The planner is made on this thread because process() appends to mPlanners, which has no lock
    // of its own.
    QEL_CountedPointer<QEL_Para> pcOther = process();
    std::thread other([&] { pcOther->updateNumberOfHanaPipes(1, 1); });
    other.join();
    EXPECT_EQ(counterText(), "1\n1\n1\n0\n");
}

TEST_F(HanaRunCounterTest, LinkAtTheCounterNameIsNotFollowed)
{
    // The content is a valid counter, so following the link would succeed and change it to 3, 2,
    // 8, 0. The unchanged text together with the errors shows that neither a registration nor a
    // stop went through the link.
    const std::string elsewhere = writeFile("elsewhere", "3\n1\n4\n0\n");
    std::filesystem::create_symlink(elsewhere, mBase + ".count");
    EXPECT_NE(raisedNumber([&] { process()->updateNumberOfHanaPipes(3, 4); }), 0);
    EXPECT_NE(raisedNumber([&] { process(2)->updateHanaBackupProgress(); }), 0);
    std::ifstream in(elsewhere);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "3\n1\n4\n0\n");
}

// An init on one thread and stops on another take the locks in one order.
TEST_F(HanaRunCounterTest, InitAndStopOnTwoThreadsNeverDeadlock)
{
    constexpr int32_t kRounds = 50;
    // This first registration creates the counter before the threads start. Otherwise a stop could
    // come first and raise an error, and an exception leaving a thread ends the whole test
    // program. It is also why kRounds + 1 processes are expected.
    process()->updateNumberOfHanaPipes(kRounds + 1, 1);
    QEL_CountedPointer<QEL_Para> pcInit = process();
    // With no saved files the stops add 0 and the sum of pipes is at least 1, so the run does not
    // complete and the counter is not removed under the other thread.
    QEL_CountedPointer<QEL_Para> pcStop = process(0);
    std::thread init([&] {
        for (int32_t i = 0; i < kRounds; ++i) {
            pcInit->updateNumberOfHanaPipes(kRounds + 1, 1);
        }
    });
    std::thread stop([&] {
        for (int32_t i = 0; i < kRounds; ++i) {
            pcStop->updateHanaBackupProgress();
            // The planner mutex on its own, as the planner list takes it.
            QEL_Para::getRunningPlannerCount();
        }
    });
    // A deadlock shows as a join that does not return, not as a failed expectation.
    init.join();
    stop.join();
    // One registration before the threads and 50 on the first thread give 51 processes and 51
    // pipes. A lost update would leave a smaller number.
    EXPECT_EQ(counterText(), std::to_string(kRounds + 1) + "\n" + std::to_string(kRounds + 1) + "\n" +
                                 std::to_string(kRounds + 1) + "\n0\n");
}

TEST(HanaRunCounterText, ParsesFourNumbersOnly)
{
    struct Case {
        const char* pLabel;
        std::string text;
        bool accepted;
        QEL_HanaRunCounter::Counts counts;
    };
    // A text is accepted when it has four unsigned decimal numbers, each ended by a line feed, and
    // nothing after them. 18446744073709551615 is the largest 64-bit value; one more is refused
    // instead of wrapping to 0.
    for (const Case& c :
         std::vector<Case>{{"four lines", "3\n2\n6\n5\n", true, {3, 2, 6, 5}},
                           {"largest value", "18446744073709551615\n0\n0\n0\n", true, {UINT64_MAX, 0, 0, 0}},
                           {"beyond 64 bits", "18446744073709551616\n0\n0\n0\n", false, {}},
                           {"three lines", "3\n2\n6\n", false, {}},
                           {"no last line feed", "3\n2\n6\n5", false, {}},
                           {"text after the fourth", "3\n2\n6\n5\n7\n", false, {}},
                           {"sign", "-3\n2\n6\n5\n", false, {}},
                           {"empty line", "3\n\n6\n5\n", false, {}},
                           {"empty", "", false, {}}}) {
        QEL_HanaRunCounter::Counts counts;
        EXPECT_EQ(QEL_HanaRunCounter::parse(c.text.data(), c.text.size(), counts), c.accepted) << c.pLabel;
        // The numbers are compared for accepted texts alone; what a refused text leaves in them is
        // not laid down here.
        if (c.accepted) {
            EXPECT_EQ(counts, c.counts) << c.pLabel;
        }
    }
}

}  // namespace
