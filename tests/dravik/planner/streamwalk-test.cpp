// Successive streams of one backup: the walk for the next file picks up a
// retried file before later ones, prefers an idle disk further down the
// list as the use counts change, and a stream's result touches only the
// entries handed to that stream.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/dravik/planner/planner-test-support.h"

using namespace plannertest;

namespace {

class StreamWalkTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        mpcPlanner = makePlanner();
        mpcPlanner->set_bi_caller("BRBACKUP");
    }
    // Files in list order (the list is ordered by size, so the sizes fall),
    // each on its disk; the disks are used and idle.
    void addFiles(const std::vector<std::pair<std::string, int32_t>>& files)
    {
        double total = 0;
        int32_t count = 0;
        int64_t size = 1000;
        for (const auto& [name, disk] : files) {
            count = mpcPlanner->addBackupFile(QEL_CString(name.c_str()), size--, true, count, total, false);
        }
        for (const auto& pEntry : mpcPlanner->getBackupFileList()) {
            for (const auto& [name, disk] : files) {
                if (str(pEntry->name) == name) {
                    pEntry->disk = disk;
                }
            }
        }
        for (int32_t disk : {1, 2}) {
            auto pDisk = std::make_unique<Diskinfo>(QEL_CString(("disk" + std::to_string(disk)).c_str()), disk);
            pDisk->used = true;
            mpcPlanner->addDiskinfo(std::move(pDisk));
        }
    }
    // The names of the next stream's files.
    std::vector<std::string> stream(int32_t session, int32_t index = -1)
    {
        std::vector<Fileinfo> items;
        mpcPlanner->getnextbackupfiles(items, QEL_WString("S"), QEL_WString("MC"), session, index);
        if (index == -1) {
            mpcPlanner->nextStreamIndex();
        }
        std::vector<std::string> names;
        for (const Fileinfo& item : items) {
            names.push_back(str(item.name));
        }
        return names;
    }
    int32_t result(int32_t index, int32_t status)
    {
        QEL_WString server;
        QEL_WString mgmtClass;
        int32_t session = 0;
        return mpcPlanner->setfiles(index, status, server, mgmtClass, session);
    }
    int32_t stateOf(const std::string& name)
    {
        for (const auto& pEntry : mpcPlanner->getBackupFileList()) {
            if (str(pEntry->name) == name) {
                return pEntry->state;
            }
        }
        return -1;
    }

    QEL_CountedPointer<QEL_Para> mpcPlanner;
};

using Names = std::vector<std::string>;

TEST_F(StreamWalkTest, RetriedFileComesBeforeLaterFiles)
{
    addFiles({{"/f0", 1}, {"/f1", 1}, {"/f2", 1}, {"/f3", 1}});
    EXPECT_EQ(stream(1), Names{"/f0"});  // stream 0
    EXPECT_EQ(stream(2), Names{"/f1"});  // stream 1
    EXPECT_EQ(result(0, Fileinfo::READY), 1);
    EXPECT_EQ(stream(1, 0), Names{"/f0"}) << "the retry keeps its stream";
    EXPECT_EQ(result(1, Fileinfo::SAVED), 1);
    EXPECT_EQ(stream(2), Names{"/f2"});
    EXPECT_EQ(result(0, Fileinfo::SAVED), 1);
    EXPECT_EQ(stateOf("/f0"), Fileinfo::SAVED);
    EXPECT_EQ(stateOf("/f3"), Fileinfo::READY) << "never handed out";
}

TEST_F(StreamWalkTest, IdleDiskFurtherDownIsPreferredAsUseCountsChange)
{
    addFiles({{"/a0", 1}, {"/a1", 1}, {"/b0", 2}, {"/a2", 1}});
    EXPECT_EQ(stream(1), Names{"/a0"});
    EXPECT_EQ(stream(2), Names{"/b0"}) << "disk 1 is busy, disk 2 idle";
    EXPECT_EQ(stream(3), Names{"/a1"}) << "both busy once: the first of the least used";
    EXPECT_EQ(result(1, Fileinfo::SAVED), 1);
    EXPECT_EQ(stream(2), Names{"/a2"}) << "disk 2 is idle again but has nothing left";
}

// An idle disk that has no file left (or never had one, as a disk of the
// sort file may) does not win and does not stop the choice among the others.
TEST_F(StreamWalkTest, IdleDiskWithoutFilesLeavesTheChoiceToTheOthers)
{
    addFiles({{"/a0", 1}, {"/a1", 1}, {"/b0", 2}, {"/b1", 2}, {"/a2", 1}});
    auto pEmpty = std::make_unique<Diskinfo>(QEL_CString("empty"), 3);
    pEmpty->used = true;
    mpcPlanner->addDiskinfo(std::move(pEmpty));
    EXPECT_EQ(stream(1), Names{"/a0"});
    EXPECT_EQ(stream(2), Names{"/b0"});
    EXPECT_EQ(stream(3), Names{"/a1"});
    EXPECT_EQ(stream(4), Names{"/b1"}) << "disk 2 is now the less used one";
    EXPECT_EQ(result(0, Fileinfo::SAVED), 1);
    EXPECT_EQ(result(2, Fileinfo::SAVED), 1);
    EXPECT_EQ(stream(1), Names{"/a2"});
    EXPECT_EQ(stream(2), Names{}) << "nothing left on any disk";
}

TEST_F(StreamWalkTest, AStreamsResultTouchesOnlyItsOwnEntries)
{
    mpcPlanner->editParameters().multiplexing = 2;
    addFiles({{"/f0", 1}, {"/f1", 2}, {"/f2", 1}, {"/f3", 2}});
    const Names first = stream(1);
    const Names second = stream(2);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(result(1, Fileinfo::SAVED), 2);
    for (const std::string& name : second) {
        EXPECT_EQ(stateOf(name), Fileinfo::SAVED) << name;
    }
    for (const std::string& name : first) {
        EXPECT_EQ(stateOf(name), Fileinfo::STORING) << name;
    }
    EXPECT_EQ(mpcPlanner->getDiskUse(1) + mpcPlanner->getDiskUse(2), 2) << "the first stream still reads";
    EXPECT_EQ(result(0, Fileinfo::SAVED), 2);
    EXPECT_EQ(mpcPlanner->getDiskUse(1) + mpcPlanner->getDiskUse(2), 0);
}

}  // namespace
