// The deletion of found objects over a stand-in storage root: one
// transaction chain, the stop after the first failure, the container rule,
// the result lines of HANA mode and a commit that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/handlers/deletemessagehandler.h"
#include "common/messages/deletemessage.h"
#include "common/pipeline/qel-zarntask.h"
#include "library/base/qel-system.h"
#include "library/util/qel-struct64.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using zarntest::str;
using Entry = DeleteMessageHandler::DeletionEntry;

const char* const kBid = "TSTBCK0000000001";

class DeleteObjectsTest : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        mSavedConfig = str(QEL_System::getenv("BRVI_CONFIG"));
        QEL_System::setenv("BRVI_CONFIG", mConfig.c_str());
        mRequest.setServerName(QEL_WString(zarntest::kServer));
        mRequest.setNodeName(QEL_WString(zarntest::kNode));
        mRequest.setNodePassword(QEL_WString(zarntest::kPassword));
        mFilespace = str(QEL_ZarnTask::dataFilespaceName());
    }
    void TearDown() override
    {
        mpDataMover = QEL_CountedPointer<QEL_DataMover>();
        QEL_System::setenv("BRVI_CONFIG", mSavedConfig.c_str());
        zarntest::ZarnTest::TearDown();
    }
    // A data object of the file with that description; its entry.
    // Containers go to the multiplexed file space.
    Entry store(const std::string& file, const std::string& description, bool mux = false)
    {
        const std::string filespace = mux ? str(QEL_ZarnTask::muxFilespaceName()) : mFilespace;
        const uint64_t id = storeObject(*session(), filespace, "\\\\.", "\\" + file, description, {"bytes"});
        return Entry{toStruct64(static_cast<int64_t>(id)), QEL_WString(description.c_str()),
                     QEL_WString(file.c_str()), mux};
    }
    static Entry unknown(const std::string& file)
    {
        return Entry{toStruct64(987654), QEL_WString((std::string(kBid) + " x").c_str()), QEL_WString(file.c_str()),
                     false};
    }
    int32_t deleteObjects(const std::vector<Entry>& entries, bool hana)
    {
        mpDataMover = new QEL_DataMover();
        mpDataMover->setHanaMode(hana);
        DeleteMessageHandler handler(nullptr, *mpDataMover);
        return handler.deleteObjects(entries, mRequest);
    }
    size_t remaining() { return objects(mFilespace).size(); }
    // The stand-in reads an option file's faults once: a server name of its
    // own carries them to the deletion's sessions only.
    void faults(const std::string& lines)
    {
        writeOptionFile("FAULTSRV", lines);
        mRequest.setServerName(QEL_WString(u"FAULTSRV"));
    }
    std::vector<std::string> lines() const { return mpLog->texts(-1); }
    size_t logged(int32_t number) const
    {
        const std::vector<int32_t> n = mpLog->numbers();
        return static_cast<size_t>(std::count(n.begin(), n.end(), number));
    }
    static std::string line(const char* tag, const std::string& file)
    {
        return std::string(tag) + " \"" + kBid + "\" \"" + file + "\"\n";
    }

    std::string mSavedConfig;
    std::string mFilespace;
    DeleteMessage mRequest;
    QEL_CountedPointer<QEL_DataMover> mpDataMover;
};

TEST_F(DeleteObjectsTest, AnEmptyListCommitsAnEmptyTransaction)
{
    EXPECT_EQ(deleteObjects({}, true), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(logged(5020), 0u);
}

TEST_F(DeleteObjectsTest, HanaModeReportsEveryRegularEntry)
{
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {store("a", d), store("b", d)};
    EXPECT_EQ(deleteObjects(entries, true), 0);
    EXPECT_EQ(remaining(), 0u);
    EXPECT_EQ(lines(), (std::vector<std::string>{line("#DELETED", "a"), line("#DELETED", "b")}));
    EXPECT_EQ(logged(2003), 2u);
}

TEST_F(DeleteObjectsTest, TheFirstFailureStopsTheDeletion)
{
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {unknown("f1"), store("f2", d), store("f3", d)};
    EXPECT_EQ(deleteObjects(entries, true), 1);
    EXPECT_EQ(remaining(), 2u);
    EXPECT_EQ(logged(5019), 1u);
    EXPECT_EQ(lines(), (std::vector<std::string>{line("#ERROR ", "f1"), line("#NOTDELETED", "f2"),
                                                 line("#NOTDELETED", "f3")}));
}

TEST_F(DeleteObjectsTest, DeviredModeWritesNoLinesAndEndsAtTheFailure)
{
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {store("f1", d), unknown("f2"), store("f3", d)};
    EXPECT_EQ(deleteObjects(entries, false), 1);
    // What was deleted before the failure stays deleted.
    EXPECT_EQ(remaining(), 1u);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(logged(5019), 1u);
}

struct ContainerCase {
    const char* name;
    std::string remainingDescription;  // of the object left beside the container
    bool containerDeleted;
};

class ContainerRule : public DeleteObjectsTest, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerRule, KeepsAContainerThatAnObjectStillNeeds)
{
    const ContainerCase& c = GetParam();
    const std::string d = std::string(kBid) + " mux";
    store("other", c.remainingDescription);
    const Entry container = store("container", d, true);
    EXPECT_EQ(deleteObjects({container}, true), 0);
    EXPECT_EQ(objects(str(QEL_ZarnTask::muxFilespaceName())).empty(), c.containerDeleted);
    EXPECT_EQ(remaining(), 1u);
    EXPECT_TRUE(lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContainerRule,
    ::testing::Values(ContainerCase{"EqualDescriptionKeepsIt", std::string(kBid) + " mux", false},
                      ContainerCase{"OnlyLongerDescriptionsLetItGo", std::string(kBid) + " mux and more", true}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

TEST_F(DeleteObjectsTest, VersionStubsAreDeletedWithoutALine)
{
    const std::string stub = std::string("_") + kBid;
    const std::vector<Entry> entries = {store("LUMO_VER", stub), store("/LUMO_VER", stub),
                                        store("a", std::string(kBid) + " data")};
    EXPECT_EQ(deleteObjects(entries, true), 0);
    EXPECT_EQ(remaining(), 0u);
    EXPECT_EQ(logged(2003), 3u);
    EXPECT_EQ(lines(), std::vector<std::string>{line("#DELETED", "a")});
}

TEST_F(DeleteObjectsTest, AFailedStubOrContainerGetsNoLine)
{
    Entry stub = unknown("/LUMO_VER");
    stub.mDescription = QEL_WString((std::string("_") + kBid).c_str());
    Entry container = unknown("mux");
    container.mIsMux = true;
    // The container's own query succeeds (nothing found), its delete fails.
    EXPECT_EQ(deleteObjects({stub}, true), 1);
    EXPECT_EQ(deleteObjects({container}, true), 1);
    EXPECT_EQ(logged(5019), 2u);
    EXPECT_TRUE(lines().empty());
}

TEST_F(DeleteObjectsTest, AFailedCommitKeepsTheDeletedLines)
{
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {store("a", d), store("b", d)};
    faults("FAULT brvEndTxn 1-100 2302 157\n");
    EXPECT_EQ(deleteObjects(entries, true), 1);
    EXPECT_EQ(logged(5020), 1u);
    EXPECT_EQ(lines(), (std::vector<std::string>{line("#DELETED", "a"), line("#DELETED", "b")}));
}

struct RetryCase {
    const char* name;
    const char* calls;  // the deletions answered 2070
    int32_t errors;
    size_t remaining;
};

class DeleteRetry : public DeleteObjectsTest, public ::testing::WithParamInterface<RetryCase> {};

// The wrapper repeats a delete answered 2070 once; a second 2070 fails the
// entry.
TEST_P(DeleteRetry, A2070InTheChainIsRepeatedOnce)
{
    const RetryCase& c = GetParam();
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {store("a", d), store("b", d), store("c", d)};
    faults(std::string("FAULT brvDeleteObj ") + c.calls + " 2070\n");
    EXPECT_EQ(deleteObjects(entries, false), c.errors);
    EXPECT_EQ(remaining(), c.remaining);
}

INSTANTIATE_TEST_SUITE_P(Table, DeleteRetry,
                         ::testing::Values(RetryCase{"OnceEverythingGoes", "2", 0, 0},
                                           RetryCase{"TwiceTheEntryFails", "2-3", 1, 2}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

}  // namespace
