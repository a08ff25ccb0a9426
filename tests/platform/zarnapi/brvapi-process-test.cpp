// Several processes on one root: commit and abort visibility while two
// processes commit at once, and a process killed before its commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-childprocess.h"
#include "platform/zarnapi/brv-file.h"
#include "zarnapi-fixture.h"

class BrvProcessTest : public ZarnapiTest {
protected:
    // Starts a helper that sends count objects under tag and stops before its commit.
    std::unique_ptr<BRV_ChildProcess> startHelper(int count, const std::string& tag)
    {
        auto p = std::make_unique<BRV_ChildProcess>();
        EXPECT_TRUE(p->start({ZARNAPI_TEST_HELPER, mOptFile, "alpha", std::to_string(count), tag}, true));
        EXPECT_TRUE(p->writeLine(kAlphaPw));
        std::string line;
        EXPECT_TRUE(p->readLine(line));
        EXPECT_EQ(line, "ready");
        return p;
    }
    std::string finish(BRV_ChildProcess& p, const char* vote)
    {
        EXPECT_TRUE(p.writeLine(vote));
        std::string line;
        EXPECT_TRUE(p.readLine(line));
        EXPECT_EQ(p.wait(), 0);
        return line;
    }
    size_t visible(uint32_t h, const std::string& tag) { return query(h, "FS", "\\" + tag, "*").size(); }
    size_t dataFiles() { return BRV_File::listDirectory(mRoot + "/data").size(); }
    const std::string mBase = std::string(kWithDataFile, 'b');
};

TEST_F(BrvProcessTest, TwoProcessesCommittingAtOnceAndOneAborting)
{
    uint32_t h = open();
    store(h, "\\base", mBase);
    auto first = startHelper(20, "first");
    auto second = startHelper(20, "second");
    auto third = startHelper(5, "aborted");
    // Both hold their objects, none is visible to anyone else.
    EXPECT_EQ(visible(h, "first"), 0u);
    EXPECT_EQ(visible(h, "second"), 0u);
    EXPECT_EQ(dataFiles(), 1u + 20 + 20 + 5);
    // Both are told at once; their commits meet on the root lock.
    ASSERT_TRUE(first->writeLine("commit"));
    ASSERT_TRUE(second->writeLine("commit"));
    std::string a, b;
    ASSERT_TRUE(first->readLine(a));
    ASSERT_TRUE(second->readLine(b));
    EXPECT_EQ(a, "done 0 0");
    EXPECT_EQ(b, "done 0 0");
    EXPECT_EQ(first->wait(), 0);
    EXPECT_EQ(second->wait(), 0);
    EXPECT_EQ(finish(*third, "abort"), "done 0 0");

    auto one = query(h, "FS", "\\first", "*");
    auto two = query(h, "FS", "\\second", "*");
    EXPECT_EQ(one.size(), 20u);
    EXPECT_EQ(two.size(), 20u);
    EXPECT_EQ(visible(h, "aborted"), 0u);
    std::set<uint64_t> ids;
    for (const auto& f : one)
        ids.insert(f.id);
    for (const auto& f : two)
        ids.insert(f.id);
    EXPECT_EQ(ids.size(), 40u);  // one counter for the root, shared by the processes
    EXPECT_EQ(dataFiles(), 41u);
    EXPECT_TRUE(mAdmin->verify().ok());
}

TEST_F(BrvProcessTest, AKilledProcessLeavesNothingVisibleAndTheNextOpenCleansUp)
{
    uint32_t h = open();
    store(h, "\\base", mBase);
    auto victim = startHelper(7, "killed");
    EXPECT_EQ(dataFiles(), 8u);
    victim->kill();
    EXPECT_EQ(victim->wait(), 128 + 9);
    EXPECT_EQ(visible(h, "killed"), 0u);
    // Leftovers stay until a session is opened on the root.
    EXPECT_EQ(dataFiles(), 8u);
    // Beside the killed process's token, this process's: its session keeps
    // the ids handed out for its next objects.
    const std::vector<std::string> before = mAdmin->catalogue().pendingTokens();
    EXPECT_EQ(before.size(), 2u);
    uint32_t next = open();
    EXPECT_EQ(dataFiles(), 1u);
    const std::vector<std::string> after = mAdmin->catalogue().pendingTokens();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(std::find(before.begin(), before.end(), after.front()), before.end());
    EXPECT_EQ(visible(next, "killed"), 0u);
    EXPECT_TRUE(mAdmin->verify().ok());
    // A live process's pending objects are not someone else's leftovers.
    auto alive = startHelper(3, "alive");
    uint32_t third = open();
    EXPECT_EQ(dataFiles(), 4u);
    EXPECT_EQ(finish(*alive, "commit"), "done 0 0");
    EXPECT_EQ(visible(third, "alive"), 3u);
}

// On a durable root a session makes the empty data files of its block of ids
// at once: a process killed with them in hand leaves them to the next open,
// one that ends removes those it did not use.
TEST_F(BrvProcessTest, ADurableRootKeepsNoDataFileOfIdsNeverUsed)
{
    changeConfig([](BRV_ServerConfig& c) { c.fsync = true; });
    uint32_t h = open();
    store(h, "\\base", mBase);
    auto victim = startHelper(3, "killed");
    EXPECT_GT(dataFiles(), 4u);
    victim->kill();
    EXPECT_EQ(victim->wait(), 128 + 9);
    ASSERT_EQ(brvTerminate(h), BRV_RC_OK);
    uint32_t next = open();
    EXPECT_EQ(dataFiles(), 1u);
    EXPECT_EQ(visible(next, "killed"), 0u);
    auto committed = startHelper(3, "committed");
    EXPECT_EQ(finish(*committed, "commit"), "done 0 0");
    EXPECT_EQ(dataFiles(), 4u);
    EXPECT_EQ(visible(next, "committed"), 3u);
    EXPECT_TRUE(mAdmin->verify().ok());
}
