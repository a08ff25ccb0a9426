// Version retention over a stand-in root: version stubs of earlier runs,
// stubs and containers of four backups, and what is left after a run that
// keeps a number of versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/messages/qel-versiondeletemessage.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-list.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"
#include "tools/pipedrive/pipe-driver.h"
#include "pipeline-test-support.h"
#include "two-server-test-support.h"
#include "tests/common/pipeline/stored-backup.h"

namespace {

constexpr uint32_t kBlock = 4096;
constexpr const char* kTemplateBid = "2026122700000000";
const std::vector<std::string> kBids{"2026122700000001", "2026122700000002", "2026122700000003", "2026122700000004"};

class VersionRetentionTest : public pipetest::TwoServerTest {
protected:
    void SetUp() override
    {
        TwoServerTest::SetUp();
        QEL_System::setenv("BRVI_CONFIG", mConfig.c_str());
        mpDriver = std::make_unique<pipedrive::Driver>(mConfig, kBlock);
        // One backup through the session factory gives the names and the
        // object information the stored backups below copy. Its sequence
        // number is 0, so retention never deletes it.
        mFile = mDir + "/a.dat";
        std::ofstream(mFile, std::ios::binary) << std::string(5000, 'x');
        ASSERT_NO_FATAL_FAILURE(
            pipetest::storeBackup(*mpDriver, kTemplateBid, kBlock, {mFile}, {pipetest::nodeOn(zarntest::kServer)}));
        mStub = objects("lumo").at(0);
        mContainer = objects("lumomux").at(0);
    }
    void TearDown() override
    {
        QEL_System::setenv("BRVI_CONFIG", "");
        mpDriver.reset();
        QEL_Thread::joinAllThreads();
        TwoServerTest::TearDown();
    }
    // A backup of the file with that id and sequence number: its stub and
    // its container.
    void storeBackup(const std::string& bid, int sequence, bool onSecond = false)
    {
        std::string description = bid + mStub.descr.substr(16);
        description = description.substr(0, description.rfind(' ') + 1);
        char number[16];
        std::snprintf(number, sizeof number, "%05d", sequence);
        description += number;
        QEL_CountedPointer<QEL_Brevik::Session> pcSession = session(onSecond ? kSecondServer : zarntest::kServer);
        // storeObject counts what it stored through mpAdmin.
        if (onSecond) {
            std::swap(mpAdmin, mpSecondAdmin);
        }
        storeObject(*pcSession, "lumo", mStub.hl, mStub.ll, description, {}, mStub.objInfo);
        storeObject(*pcSession, "lumomux", mContainer.hl, "\\" + bid + "_" + std::to_string(sequence), description,
                    {"x"});
        if (onSecond) {
            std::swap(mpAdmin, mpSecondAdmin);
        }
    }
    // The version stubs go to the first server; the inquiry asks the second
    // too when it is given.
    QEL_VersionDeleteMessage message(const std::string& bid, int32_t keep, bool twoServers = false)
    {
        auto* pInfo = new QEL_VersionDeleteMessage::ZarnInfo();
        pInfo->setBackupIdPrefix(QEL_WString("2026"));
        pInfo->setBackupId(QEL_WString(bid.c_str()));
        pInfo->addStubServer(first());
        pInfo->addInquireServer(first());
        if (twoServers) {
            pInfo->addInquireServer(second());
        }
        QEL_VersionDeleteMessage result(pInfo);
        result.setVersionsToKeep(keep);
        return result;
    }
    void run(const std::string& bid, int32_t keep, const std::vector<std::string>& own = {}, const char* tenant = "",
             bool twoServers = false)
    {
        QEL_List<QEL_CString> ids;
        for (const std::string& id : own) {
            ids.append(QEL_CString(id.c_str()));
        }
        factory().deleteVersion(message(bid, keep, twoServers), QEL_WString(tenant), ids);
    }
    // Backup ids of the stubs left, and of the version stubs left.
    static std::set<std::string> bidsOf(const std::vector<BRV_Catalogue::ObjectRow>& rows)
    {
        std::set<std::string> out;
        for (const BRV_Catalogue::ObjectRow& row : rows) {
            out.insert(row.descr.substr(0, 16));
        }
        return out;
    }
    std::set<std::string> stubBids() { return bidsOf(objects("lumo")); }
    std::set<std::string> versionBids()
    {
        std::set<std::string> out;
        for (const BRV_Catalogue::ObjectRow& row : objects("lumometa")) {
            out.insert(row.descr.substr(1, 16));
        }
        return out;
    }
    QEL_SessionFactory& factory() { return mpDriver->factory(); }

    std::unique_ptr<pipedrive::Driver> mpDriver;
    std::string mFile;
    BRV_Catalogue::ObjectRow mStub;
    BRV_Catalogue::ObjectRow mContainer;
};

struct RetentionCase {
    const char* name;
    int32_t keep;
    std::vector<std::string> own;
    std::set<std::string> stubsLeft;  // besides the template backup
    std::set<std::string> versionsLeft;
    const char* deleteFrom;  // null: no VQM2009I
};

void PrintTo(const RetentionCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionRetention : public VersionRetentionTest, public ::testing::WithParamInterface<RetentionCase> {};

TEST_P(VersionRetention, KeepsTheNewestVersions)
{
    const RetentionCase& c = GetParam();
    for (size_t i = 0; i < kBids.size(); ++i) {
        storeBackup(kBids[i], static_cast<int>(i + 1));
    }
    // Earlier runs recorded B1 to B3 without deleting anything.
    for (size_t i = 0; i + 1 < kBids.size(); ++i) {
        run(kBids[i], 0);
    }
    ASSERT_EQ(versionBids().size(), 3u);
    run(kBids[3], c.keep, c.own);
    std::set<std::string> stubs = c.stubsLeft;
    stubs.insert(kTemplateBid);
    EXPECT_EQ(stubBids(), stubs);
    EXPECT_EQ(versionBids(), c.versionsLeft);
    const std::vector<std::string> deleteFrom = mpLog->texts(2009);
    if (c.deleteFrom == nullptr) {
        EXPECT_TRUE(deleteFrom.empty());
    } else {
        ASSERT_EQ(deleteFrom.size(), 1u);
        EXPECT_NE(deleteFrom[0].find(c.deleteFrom), std::string::npos) << deleteFrom[0];
    }
    // The template's container stays with its stub; every deleted stub took
    // its container along.
    EXPECT_EQ(objects("lumomux").size(), stubs.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionRetention,
    ::testing::Values(
        RetentionCase{"KeepTwoOfFour", 2, {}, {kBids[2], kBids[3]}, {kBids[2], kBids[3]}, kBids[1].c_str()},
        RetentionCase{"KeepOne", 1, {}, {kBids[3]}, {kBids[3]}, kBids[2].c_str()},
        RetentionCase{"MoreToKeepThanFound",
                      6,
                      {},
                      {kBids[0], kBids[1], kBids[2], kBids[3]},
                      {kBids[0], kBids[1], kBids[2], kBids[3]},
                      nullptr},
        RetentionCase{"NoLimit",
                      0,
                      {},
                      {kBids[0], kBids[1], kBids[2], kBids[3]},
                      {kBids[0], kBids[1], kBids[2], kBids[3]},
                      nullptr},
        // Only B2 to B4 are this tenant's: B1's stub and data are not looked at.
        RetentionCase{"OwnBackupIds",
                      1,
                      {kBids[1], kBids[2], kBids[3]},
                      {kBids[0], kBids[3]},
                      {kBids[0], kBids[3]},
                      kBids[2].c_str()}),
    [](const ::testing::TestParamInfo<RetentionCase>& info) { return std::string(info.param.name); });

class RetentionOverTwoServers : public VersionRetentionTest, public ::testing::WithParamInterface<bool> {};

// The versions given up go on both servers, each on the server that holds
// it, whether or not BRVI_CONFIG is in the environment.
TEST_P(RetentionOverTwoServers, DeletesEachServersCopies)
{
    for (size_t i = 0; i < kBids.size(); ++i) {
        storeBackup(kBids[i], static_cast<int>(i + 1));
        storeBackup(kBids[i], static_cast<int>(i + 1), true);
    }
    for (size_t i = 0; i + 1 < kBids.size(); ++i) {
        run(kBids[i], 0);
    }
    QEL_System::setenv("BRVI_CONFIG", GetParam() ? mConfig.c_str() : "");
    run(kBids[3], 2, {}, "", true);
    EXPECT_EQ(stubBids(), (std::set<std::string>{kTemplateBid, kBids[2], kBids[3]}));
    EXPECT_EQ(bidsOf(objects("lumomux")), (std::set<std::string>{kTemplateBid, kBids[2], kBids[3]}));
    EXPECT_EQ(bidsOf(secondObjects("lumo")), (std::set<std::string>{kBids[2], kBids[3]}));
    EXPECT_EQ(bidsOf(secondObjects("lumomux")), (std::set<std::string>{kBids[2], kBids[3]}));
    EXPECT_TRUE(mpLog->texts(59).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RetentionOverTwoServers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithBrviConfig" : "WithoutBrviConfig");
                         });

TEST_F(VersionRetentionTest, ATenantWithAnUnderscoreIsRefusedBeforeAnythingIsWritten)
{
    const std::unique_ptr<QEL_IllegalStateException> pError =
        zarntest::thrown<QEL_IllegalStateException>([&] { run(kBids[0], 2, {}, "A_B"); });
    ASSERT_TRUE(pError);
    EXPECT_NE(pipetest::narrow(pError->getMessage()).find("VQM9202E"), std::string::npos);
    EXPECT_TRUE(objects("lumometa").empty());
}

TEST_F(VersionRetentionTest, KeepingNoneMeansNoLimitAndRecordsTheNewVersion)
{
    storeBackup(kBids[0], 1);
    run(kBids[0], 0);
    EXPECT_EQ(versionBids(), (std::set<std::string>{kBids[0]}));
    EXPECT_EQ(stubBids(), (std::set<std::string>{kTemplateBid, kBids[0]}));
    EXPECT_EQ(mpLog->texts(2913).size(), 1u);
    EXPECT_TRUE(mpLog->texts(2009).empty());
}

}  // namespace

namespace {

TEST_F(VersionRetentionTest, OfTwoVersionStubsWithOneDescriptionOnlyOneIsDeleted)
{
    storeBackup(kBids[0], 1);
    storeBackup(kBids[1], 2);
    run(kBids[0], 0);
    run(kBids[0], 0);
    ASSERT_EQ(objects("lumometa").size(), 2u);
    run(kBids[1], 1);
    // B1's data goes; of its two equal stubs the walk takes one.
    EXPECT_EQ(stubBids(), (std::set<std::string>{kTemplateBid, kBids[1]}));
    EXPECT_EQ(objects("lumometa").size(), 2u);
    EXPECT_EQ(versionBids(), (std::set<std::string>{kBids[0], kBids[1]}));
}

}  // namespace

namespace {

TEST_F(VersionRetentionTest, WithoutEarlierVersionStubsGenerationsEndWhereTheTrailingNumberFalls)
{
    // Sequence numbers 1 2 | 1 2: a new generation began with B3.
    const int sequences[] = {1, 2, 1, 2};
    for (size_t i = 0; i < kBids.size(); ++i) {
        storeBackup(kBids[i], sequences[i]);
    }
    run(kBids[3], 2);
    EXPECT_EQ(stubBids(), (std::set<std::string>{kTemplateBid, kBids[1], kBids[2], kBids[3]}));
    const std::vector<std::string> deleteFrom = mpLog->texts(2009);
    ASSERT_EQ(deleteFrom.size(), 1u);
    EXPECT_NE(deleteFrom[0].find(kBids[0]), std::string::npos);
}

}  // namespace
