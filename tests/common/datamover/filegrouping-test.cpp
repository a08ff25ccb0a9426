// The budgets of simulated restore files: the single-limit groups, the
// shared budget of a directory with its grants and redistribution, the
// directory and device managers, and the manager a run's file-size limit
// chooses.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/datamover/qel-fakedatafile.h"
#include "common/datamover/qel-multiplefilebasedgrouping.h"
#include "common/datamover/qel-singlefilebasedgrouping.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

using zarntest::thrown;
using Grouping = QEL_MultipleFileBasedGrouping;

// The refusals carry catalogue messages.
class Catalogue : public ::testing::Environment {
public:
    void SetUp() override { cattest::openCatalogue(); }
};
// Initialising this at namespace scope registers the environment before the tests run, so the
// catalogue is open by the time a test reads a message number. googletest takes ownership of the
// object and deletes it; nothing here may do so.
const auto* const kCatalogue = ::testing::AddGlobalTestEnvironment(new Catalogue);

// --- Single-limit groups ---------------------------------------------------------

struct SingleCase {
    const char* name;
    // A plain function pointer, so the rows' lambdas can capture nothing and must return exactly
    // this type. That is why the relative row, which uses new, wraps its manager in the base-class
    // unique_ptr itself.
    std::unique_ptr<QEL_FakeDataFile::FileGroupManager> (*make)();
    int64_t storedSize;
    int64_t limit;
};

// googletest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the bytes of the struct.
void PrintTo(const SingleCase& c, std::ostream* os)
{
    *os << c.name;
}

class SingleLimit : public ::testing::TestWithParam<SingleCase> {};

// A single-limit group shows no state: repeated calls give the same limit, and neither removing
// the file nor asking for a path the manager was never given changes the answer.
TEST_P(SingleLimit, EveryCallGivesTheOneLimit)
{
    const SingleCase& c = GetParam();
    std::unique_ptr<QEL_FakeDataFile::FileGroupManager> manager = c.make();
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> group = manager->getFileGroup("/d/f1.dbf", c.storedSize);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(group->nextLimit("/d/f1.dbf"), c.limit);
    }
    group->removeFile("/d/f1.dbf");
    EXPECT_EQ(group->nextLimit("/d/other"), c.limit);
}

// The first argument of createFileGroupManager picks the kind: 0 gives the stored size plus one
// (5000 becomes 5001, one byte more than the file holds), while 100 and 150 are taken as they
// stand, even for a file of 7 bytes. The relative manager is built directly: 0.3f x 1001 is about
// 300.3 and is cut to 300.
INSTANTIATE_TEST_SUITE_P(
    Managers, SingleLimit,
    ::testing::Values(SingleCase{"NoLimitIsTheStoredSizePlusOne",
                                 [] { return QEL_FakeDataFile::createFileGroupManager(0, 2, 262144); }, 5000, 5001},
                      SingleCase{"AbsoluteIsTheLimitWhateverTheSize",
                                 [] { return QEL_FakeDataFile::createFileGroupManager(150, 2, 262144); }, 5000, 150},
                      SingleCase{"AbsoluteFromOneHundredOn",
                                 [] { return QEL_FakeDataFile::createFileGroupManager(100, 2, 262144); }, 7, 100},
                      SingleCase{"RelativeTruncatesTheSinglePrecisionProduct",
                                 [] {
                                     return std::unique_ptr<QEL_FakeDataFile::FileGroupManager>(
                                         new QEL_SingleFileBasedGrouping::RelativeFileGroupManager(0.3f));
                                 },
                                 1001, 300}),
    [](const ::testing::TestParamInfo<SingleCase>& info) { return std::string(info.param.name); });

// An absolute limit depends on neither directory nor size, so the manager hands out one object,
// and the results are compared by address.
TEST(AbsoluteGrouping, EveryFileSharesTheOneGroup)
{
    QEL_SingleFileBasedGrouping::AbsoluteFileGroupManager manager(4096);
    EXPECT_EQ(manager.getFileGroup("/a/x", 1).get(), manager.getFileGroup("/b/y", 2).get());
}

// --- Shared budget of a directory ----------------------------------------------------

TEST(MultipleGrouping, TwoFreshFilesShareTheFreeStorage)
{
    // The arguments are the budget in bytes, the reserve as a fraction and the number of files
    // planned for. The interval fits 10000 x 0.1 / 8 = 125 plus one; setting eight intervals aside
    // leaves 10000 - 8 x 126 = 8992 free.
    Grouping group(10000, 0.1f, 8);
    EXPECT_EQ(group.getCheckInterval(), 126);
    EXPECT_EQ(group.getFreeStorage(), 8992);
    group.addFile("A");
    EXPECT_EQ(group.getFileInfo("A").mLimit, 8992);
    // The second file halves the free storage, so A's limit drops from 8992 to 4496 without a call
    // for A. A limit read before another file joins is stale afterwards.
    group.addFile("B");
    EXPECT_EQ(group.getFileInfo("A").mLimit, 4496);
    EXPECT_EQ(group.getFileInfo("B").mLimit, 4496);
    // A new file already holds one interval before it has asked for anything, though none of it
    // counts as used yet.
    EXPECT_EQ(group.getFileInfo("B").mGranted, 126);
    EXPECT_EQ(group.getFileInfo("B").mUsed, 0);
}

// Drives a file's used storage up to at least the given size through its
// own grants, as a simulated file that has written so much does.
void useUpTo(Grouping& group, const std::string& name, int64_t used)
{
    // Each call books one interval as used, so the loop stops at the first multiple that reaches
    // the target: with an interval of 125, 48 calls for 6000 and 8 for 1000. The name must have
    // been added first, or nextLimit throws.
    while (group.getFileInfo(name).mUsed < used) {
        group.nextLimit(name);
    }
}

TEST(MultipleGrouping, ASmallFileGetsTheSpareOfTheOthersALargeOneKeepsItsLimit)
{
    // Interval 125 and free storage 8992, so the used sizes land on 6000 and 1000.
    Grouping group(9992, 0.1f, 8);
    // The sums below hold only for these two values, so the test stops here if they differ. 9992 x
    // 0.1 / 8 is 124.9, cut to 124, plus one.
    ASSERT_EQ(group.getCheckInterval(), 125);
    ASSERT_EQ(group.getFreeStorage(), 8992);
    group.addFile("A");
    useUpTo(group, "A", 6000);
    group.addFile("B");
    useUpTo(group, "B", 1000);
    ASSERT_EQ(group.getFileInfo("A").mUsed, 6000);
    ASSERT_EQ(group.getFileInfo("B").mUsed, 1000);
    // Read only now, because A's limit may have moved since it was added alone; what must leave it
    // unchanged is the recomputation.
    const int64_t limitA = group.getFileInfo("A").mLimit;
    // A has used more than the even share of 4496, so its limit stays. What is still unused, 8992
    // - 7000 = 1992, goes to B, the one file below its share.
    group.recomputeStorage();
    // Share 4496, sum 7000, spare 3496: B gets 1000 + 1992.
    EXPECT_EQ(group.getFileInfo("B").mLimit, 2992);
    EXPECT_EQ(group.getFileInfo("A").mLimit, limitA);
}

// The first grant is 252, not 126: the interval held since addFile is booked as used and another
// is added. The limit is no hard ceiling: the 34th grant, 4410, is still below 4496, so the 35th
// grows past it to 4536, and the 36th starts again at one interval.
TEST(MultipleGrouping, GrantsGrowByTheIntervalUpToTheLimitThenStartAgain)
{
    Grouping group(10000, 0.1f, 8);
    group.addFile("A");
    group.addFile("B");
    ASSERT_EQ(group.getFileInfo("A").mLimit, 4496);
    std::vector<int64_t> grants;
    for (int i = 0; i < 36; ++i) {
        grants.push_back(group.nextLimit("A"));
    }
    // The bound leaves out the last grant, which is the restart and breaks the series.
    for (size_t i = 0; i + 1 < grants.size(); ++i) {
        EXPECT_EQ(grants[i], 252 + 126 * static_cast<int64_t>(i)) << i;
    }
    EXPECT_EQ(grants[34], 4536);
    EXPECT_EQ(grants[35], 126);
    // The restart does not clear the used storage: 36 calls of 126 bytes each make 4536.
    EXPECT_EQ(group.getFileInfo("A").mUsed, 4536);
}

TEST(MultipleGrouping, NegativeFreeStorageNeverRedistributes)
{
    // Eight intervals of 126 do not fit into 1000 bytes.
    Grouping group(1000, 1.0f, 8);
    ASSERT_LT(group.getFreeStorage(), 0);
    group.addFile("A");
    group.addFile("B");
    group.nextLimit("A");
    // With 1000 - 1008 = -8 bytes free there is nothing to share out, so neither the two additions
    // nor this removal may move A's limit away from one interval.
    group.removeFile("B");
    EXPECT_EQ(group.getFileInfo("A").mLimit, group.getCheckInterval());
}

// A name is a key, not a count of users: adding it twice starts its record afresh, and a single
// removal is enough to make the next grant for it fail.
TEST(MultipleGrouping, AddingANameAgainResetsItsRecordAndOneRemoveDropsIt)
{
    Grouping group(10000, 0.1f, 8);
    group.addFile("A");
    group.nextLimit("A");
    group.nextLimit("A");
    group.addFile("A");
    EXPECT_EQ(group.getFileInfo("A").mUsed, 0);
    EXPECT_EQ(group.getFileInfo("A").mGranted, 126);
    group.removeFile("A");
    std::unique_ptr<QEL_IllegalAccessException> error =
        thrown<QEL_IllegalAccessException>([&] { group.nextLimit("A"); });
    // Without an exception the pointer is null, so the test must stop before reading the message.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getMessage().getNumber(), 9201);
}

struct RefusedCase {
    const char* name;
    int64_t fullStorage;
    int64_t maxFiles;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedGroup : public ::testing::TestWithParam<RefusedCase> {};

// The constructor itself refuses, before a file is added: a budget of 0 leaves nothing to grant,
// and 0 files leave nothing to divide it by.
TEST_P(RefusedGroup, GivesVqm9206)
{
    std::unique_ptr<QEL_IllegalParameterException> error =
        thrown<QEL_IllegalParameterException>([&] { Grouping(GetParam().fullStorage, 0.1f, GetParam().maxFiles); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getMessage().getNumber(), 9206);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedGroup,
                         ::testing::Values(RefusedCase{"NoStorage", 0, 8}, RefusedCase{"NoFiles", 10000, 0},
                                           RefusedCase{"Neither", 0, 0}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Directory and device managers ---------------------------------------------------

QEL_FileInformationMessage filesOf(const std::vector<std::pair<std::string, int64_t>>& files)
{
    // Tests vary only path and size; the message's other values are the same for each file.
    QEL_FileInformationMessage message;
    for (const auto& [name, size] : files) {
        message.addFile(QEL_WString(QEL_CString(name.c_str())), 1, size, false, 0, 0);
    }
    return message;
}

TEST(DirectoryManager, OneBudgetPerDirectoryFromItsFilesSizes)
{
    // Half of the sizes, eight files, blocks of 10 bytes: the reserve stays 0.1.
    Grouping::DirectoryBasedGroupManager manager(0.5f, 0.1f, 8, 10);
    // Sizes are summed per directory before the fraction is taken: (15000 + 5000) x 0.5 = 10000
    // for /d1. Eight blocks of 10 bytes are 0.008 of that, below the reserve of 0.1.
    manager.setFileInformation(filesOf({{"/d1/a", 15000}, {"/d1/b", 5000}, {"/d2/c", 2000}}));
    // Asking for the group also adds the file to it, which is why /d1 ends with two limits of 4496
    // although addFile is not called here.
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> a = manager.getFileGroup("/d1/a", 15000);
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> b = manager.getFileGroup("/d1/b", 5000);
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> c = manager.getFileGroup("/d2/c", 2000);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    // /d1 holds 10000 of budget: the numbers of the shared-budget table.
    auto& d1 = static_cast<Grouping&>(*a);
    EXPECT_EQ(d1.getCheckInterval(), 126);
    EXPECT_EQ(d1.getFileInfo("/d1/a").mLimit, 4496);
    EXPECT_EQ(d1.getFileInfo("/d1/b").mLimit, 4496);
}

TEST(DirectoryManager, ALargeBlockReserveGrowsTheInterval)
{
    // 8 files of 1000-byte blocks against a budget of 4000: reserve 2.
    Grouping::DirectoryBasedGroupManager manager(0.5f, 0.1f, 8, 1000);
    manager.setFileInformation(filesOf({{"/d/a", 8000}}));
    auto group = manager.getFileGroup("/d/a", 8000);
    // 4000 x 2 / 8 = 1000, plus one. The given reserve of 0.1 would have made it 51, too small for
    // a block of 1000 bytes.
    EXPECT_EQ(static_cast<Grouping&>(*group).getCheckInterval(), 1001);
}

TEST(DirectoryManager, AnUnknownDirectoryGivesVqm9201)
{
    Grouping::DirectoryBasedGroupManager manager(0.5f, 0.1f, 8, 10);
    manager.setFileInformation(filesOf({{"/d1/a", 15000}}));
    // Groups come from setFileInformation alone; asking for a file in a directory it did not list
    // fails instead of creating a budget.
    std::unique_ptr<QEL_IllegalAccessException> error =
        thrown<QEL_IllegalAccessException>([&] { manager.getFileGroup("/elsewhere/a", 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getMessage().getNumber(), 9201);
}

TEST(DirectoryManager, ADirectoryOfNoBytesGivesVqm9206)
{
    Grouping::DirectoryBasedGroupManager manager(0.5f, 0.1f, 8, 10);
    // Half of one byte is cut to a budget of 0. The group is built while the message is taken in,
    // so the refusal comes from setFileInformation, not from a later getFileGroup.
    std::unique_ptr<QEL_IllegalParameterException> error = thrown<QEL_IllegalParameterException>([&] {
        manager.setFileInformation(filesOf({{"/d1/a", 1}}));
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getMessage().getNumber(), 9206);
}

TEST(DirectoryManager, ANewMessageReplacesTheGroupAndTheHeldOneKeepsCounting)
{
    Grouping::DirectoryBasedGroupManager manager(0.5f, 0.1f, 8, 10);
    manager.setFileInformation(filesOf({{"/d/a", 20000}}));
    // This counted pointer keeps the first group and its file record usable after the manager has
    // replaced it. Its first grant is still 2 x 126 = 252, while the new budget of 20000 gives an
    // interval of 20000 x 0.1 / 8 + 1 = 251.
    auto first = manager.getFileGroup("/d/a", 20000);
    manager.setFileInformation(filesOf({{"/d/a", 40000}}));
    auto second = manager.getFileGroup("/d/a", 40000);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->nextLimit("/d/a"), 252);
    EXPECT_EQ(second->nextLimit("/d/a"), 2 * 251);
}

TEST(DeviceManager, FilesOfOneDeviceShareAGroupAMissingFileCannotBeKeyed)
{
    std::string pattern = std::string(::testing::TempDir()) + "/korvane-device-XXXXXX";
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer, and
    // the directory name can be copied only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    // The device is looked up from the real file, so both must exist before the message is taken
    // in. Each temporary stream closes at the end of its statement.
    std::ofstream(dir + "/a") << "x";
    std::ofstream(dir + "/b") << "y";
    Grouping::DeviceBasedGroupManager manager(0.5f, 0.1f, 8, 10);
    manager.setFileInformation(filesOf({{dir + "/a", 10000}, {dir + "/b", 10000}}));
    EXPECT_EQ(manager.getFileGroup(dir + "/a", 1).get(), manager.getFileGroup(dir + "/b", 1).get());
    EXPECT_NE(thrown<QEL_FileIOException>([&] { manager.getFileGroup(dir + "/missing", 1); }), nullptr);
    std::filesystem::remove_all(dir);
}

// --- Restore threads at once -----------------------------------------------------------

TEST(MultipleGrouping, RestoreThreadsShareOneDirectoryWhileNewMessagesArrive)
{
    Grouping::DirectoryBasedGroupManager manager(0.5f, 0.1f, 8, 10);
    const QEL_FileInformationMessage message = filesOf({{"/d/a", 20000}, {"/d/b", 20000}, {"/d/c", 20000}});
    manager.setFileInformation(message);
    constexpr int kThreads = 3;
    // One more than the threads, for the test's own thread, so that the new messages start
    // together with the grants.
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string name = std::string("/d/") + static_cast<char>('a' + t);
            start.arrive_and_wait();
            for (int round = 0; round < 20; ++round) {
                // The group is held for the whole round, because a new message can replace the
                // manager's group at any moment; grants and removal must go to the group that
                // recorded the name.
                QEL_CountedPointer<QEL_FakeDataFile::FileGroup> group = manager.getFileGroup(name, 20000);
                for (int i = 0; i < 10; ++i) {
                    // Only the sign is checked, since the size of a grant depends on how threads
                    // and messages interleave.
                    EXPECT_GT(group->nextLimit(name), 0);
                }
                group->removeFile(name);
            }
        });
    }
    start.arrive_and_wait();
    for (int i = 0; i < 20; ++i) {
        manager.setFileInformation(message);
    }
    // The threads use the manager and the latch by reference, so they must end before either goes
    // out of scope.
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// --- Manager of the file-size limit --------------------------------------------------

TEST(ChosenManager, APercentageBudgetsEachDirectoryWithEightFilesPerSession)
{
    // 50 percent of 20000 bytes; 8 x 1 sessions of 10-byte blocks.
    std::unique_ptr<QEL_FakeDataFile::FileGroupManager> manager = QEL_FakeDataFile::createFileGroupManager(50, 1, 10);
    manager->setFileInformation(filesOf({{"/d/a", 20000}}));
    auto group = manager->getFileGroup("/d/a", 20000);
    // The cast holds only because 50 selects shared budgets per directory, unlike the 100 and 150
    // of the single-limit table. The budget is again 10000, hence the familiar 126 and 8992.
    EXPECT_EQ(static_cast<Grouping&>(*group).getCheckInterval(), 126);
    EXPECT_EQ(static_cast<Grouping&>(*group).getFreeStorage(), 8992);
}

}  // namespace
