// The version delete that the daemon attaches to its answer to the init
// message, carried out by the data mover's run on the factory of the config:
// four backups of one file in a stand-in root, version stubs of the three
// earlier runs, and what is left once the run has kept its versions.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/handlers/qel-datamoverhandlers.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-list.h"
#include "library/base/qel-system.h"
#include "standin-dravik/standin-settings.h"
#include "tests/common/datamover/datamover-test-support.h"
#include "tests/common/pipeline/stored-backup.h"
#include "tools/pipedrive/pipe-driver.h"

namespace dmtest {
namespace {

constexpr uint32_t kBlock = 4096;
constexpr int32_t kCode = 1;
const std::vector<std::string> kBids{"2026122700000001", "2026122700000002", "2026122700000003", "2026122700000004"};

class VersionDeleteTest : public DataMoverTest {
protected:
    void SetUp() override
    {
        DataMoverTest::SetUp();
        // The config of the run makes the factory the version delete uses.
        QEL_DataMoverHandlers::install();
        // The deletion sessions find their option files beside BRVI_CONFIG.
        QEL_System::setenv("BRVI_CONFIG", mConfig.c_str());
        mpDriver = std::make_unique<pipedrive::Driver>(mConfig, kBlock);
        const std::string file = mDir + "/a.dat";
        std::ofstream(file, std::ios::binary) << std::string(5000, 'x');
        for (const std::string& bid : kBids) {
            ASSERT_NO_FATAL_FAILURE(
                pipetest::storeBackup(*mpDriver, bid, kBlock, {file}, {pipetest::nodeOn(zarntest::kServer)}, 1));
        }
        // The earlier runs recorded their versions and deleted nothing.
        for (size_t i = 0; i + 1 < kBids.size(); ++i) {
            mpDriver->factory().deleteVersion(earlierRun(kBids[i]), QEL_WString(), QEL_List<QEL_CString>());
        }
    }
    void TearDown() override
    {
        mpDriver.reset();
        DataMoverTest::TearDown();
        // The other tests of this program run without handlers.
        QEL_DataMover::setHandlerRegistration(nullptr);
        QEL_System::setenv("BRVI_CONFIG", "");
    }
    QEL_VersionDeleteMessage earlierRun(const std::string& bid)
    {
        auto* pInfo = new QEL_VersionDeleteMessage::ZarnInfo();
        pInfo->setBackupIdPrefix(QEL_WString("2026"));
        pInfo->setBackupId(QEL_WString(bid.c_str()));
        pInfo->addStubServer(serverInfo(zarntest::kServer, ""));
        return QEL_VersionDeleteMessage(pInfo);
    }
    // Backup ids of the file's stubs, and of the version stubs.
    std::set<std::string> stubBids()
    {
        std::set<std::string> out;
        for (const BRV_Catalogue::ObjectRow& row : objects("lumo")) {
            out.insert(row.descr.substr(0, 16));
        }
        return out;
    }
    std::set<std::string> versionBids()
    {
        std::set<std::string> out;
        for (const BRV_Catalogue::ObjectRow& row : objects("lumometa")) {
            out.insert(row.descr.substr(1, 16));
        }
        return out;
    }

    std::unique_ptr<pipedrive::Driver> mpDriver;
};

struct VersionDeleteCase {
    const char* name;
    const char* server;    // the daemon's server entry
    const char* backupId;  // empty: the attachment has no server part
    int32_t keep;
    std::set<std::string> left;  // backups and version stubs left
    const char* deleteFrom;      // null: no VQM2009I
    bool warned;                 // VQM5022W
};

void PrintTo(const VersionDeleteCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionDeleteRun : public VersionDeleteTest, public ::testing::WithParamInterface<VersionDeleteCase> {};

TEST_P(VersionDeleteRun, KeepsTheVersionsTheDaemonAsksFor)
{
    const VersionDeleteCase& c = GetParam();
    standin::Settings settings;
    settings.server = c.server;
    settings.node = zarntest::kNode;
    settings.password = zarntest::kPassword;
    settings.initCode = kCode;
    settings.versionDelete = true;
    settings.versionsToKeep = c.keep;
    settings.versionPrefix = "2026";
    settings.versionBackupId = c.backupId;
    startStandin(settings);
    dataMover().init(callback(), connect());
    QEL_TrevleInitMessage init;
    init.setFunction(QEL_WString(u"backup"));
    try {
        EXPECT_EQ(dataMover().run(init), kCode);
    } catch (const QEL_Exception& e) {
        ADD_FAILURE() << str(e.getMessage());
    }
    EXPECT_EQ(logged(5022), c.warned);
    EXPECT_EQ(stubBids(), c.left);
    // Every deleted stub took its container along.
    EXPECT_EQ(objects("lumomux").size(), c.left.size());
    std::set<std::string> versions = c.left;
    if (c.warned) {
        // The failed run recorded nothing.
        versions.erase(kBids[3]);
    }
    EXPECT_EQ(versionBids(), versions);
    const std::vector<std::string> deleteFrom = mpLog->texts(2009);
    if (c.deleteFrom == nullptr) {
        EXPECT_TRUE(deleteFrom.empty());
    } else {
        ASSERT_EQ(deleteFrom.size(), 1u);
        EXPECT_NE(deleteFrom[0].find(c.deleteFrom), std::string::npos) << deleteFrom[0];
    }
}

const std::set<std::string> kAll(kBids.begin(), kBids.end());

INSTANTIATE_TEST_SUITE_P(
    Table, VersionDeleteRun,
    ::testing::Values(
        VersionDeleteCase{
            "KeepTwoOfFour", zarntest::kServer, kBids[3].c_str(), 2, {kBids[2], kBids[3]}, kBids[1].c_str(), false},
        VersionDeleteCase{"KeepOne", zarntest::kServer, kBids[3].c_str(), 1, {kBids[3]}, kBids[2].c_str(), false},
        VersionDeleteCase{"NoLimit", zarntest::kServer, kBids[3].c_str(), 0, kAll, nullptr, false},
        // Failures before anything is deleted: the warning, the code kept.
        VersionDeleteCase{"NoServerPart", zarntest::kServer, "", 2, kAll, nullptr, true},
        VersionDeleteCase{"UnknownServer", "NOSUCHSRV", kBids[3].c_str(), 2, kAll, nullptr, true}),
    [](const ::testing::TestParamInfo<VersionDeleteCase>& info) { return std::string(info.param.name); });

TEST(StandinVersionDelete, SettingsLinesGiveTheAttachment)
{
    standin::Settings settings;
    std::string error;
    ASSERT_TRUE(
        standin::parseSettings("version_delete = 1\nversion_keep = -1\nversion_prefix = 2026\n"
                               "version_bid = 2026122700000004\n",
                               settings, error))
        << error;
    EXPECT_TRUE(settings.versionDelete);
    EXPECT_EQ(settings.versionsToKeep, -1);
    EXPECT_EQ(settings.versionPrefix, "2026");
    EXPECT_EQ(settings.versionBackupId, "2026122700000004");
}

}  // namespace
}  // namespace dmtest
