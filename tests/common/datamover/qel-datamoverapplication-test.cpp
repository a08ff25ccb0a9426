// The data mover application: the storage API set up by the first living
// instance and shut down with the last, the version check against the API,
// the init message from the environment, and the daemon's directory from
// its service entry in the registry.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/datamover/qel-datamoverapplication.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-incompatibleversionexception.h"
#include "library/base/qel-msgcatexception.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-registry.h"
#include "platform/korvane-toolrunner.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

namespace kp = korvane::platform;
using zarntest::str;

// Applications are built here and their effect is read back through their static calls and the
// QEL_ZarnApi singleton. The fixture shuts that singleton down and steers the application through
// environment variables, one of which puts the registry under the test's own directory. Both kinds
// of state belong to the whole process, so SetUp has to run before the first application is built,
// and TearDown takes the variables away again. The directory tests need no application object:
// they prepare the service entry under this key and then call the static getDravikDirectory.
const char* const kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Dravik";

class Application : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        // The application sets the API up itself.
        QEL_ZarnApi::shutdown();
        kp::setVariable("BRVI_CONFIG", mConfig.c_str());
        kp::setVariable("BRVI_LOG", mLogDir.c_str());
        mRegistry = mDir + "/registry";
        kp::setVariable("KORVANE_REGISTRY_DIR", mRegistry.c_str());
    }
    void TearDown() override
    {
        // The list also holds the variables that single tests set, since a value left behind would
        // reach the next test in this process.
        for (const char* name :
             {"BRVI_CONFIG", "BRVI_LOG", "KORVANE_REGISTRY_DIR", "BI_CALLER", "BI_BACKUP", "BRV_STANDIN_APIVERSION"}) {
            kp::unsetVariable(name);
        }
        zarntest::ZarnTest::TearDown();
    }
    static std::string apiConfig() { return str(QEL_ZarnApi::instance()->getBrviConfig()); }

    std::string mRegistry;
};

TEST_F(Application, TwoLivingInstancesShareOneApiSetUp)
{
    auto first = std::make_unique<QEL_DatamoverApplication>();
    const std::string other = writeOptionFile("other");
    // The variable changes between the two constructions, so a second set-up would show as the
    // other file in apiConfig.
    kp::setVariable("BRVI_CONFIG", other.c_str());
    auto second = std::make_unique<QEL_DatamoverApplication>();
    EXPECT_EQ(QEL_DatamoverApplication::getInstanceCount(), 2);
    EXPECT_EQ(apiConfig(), mConfig);
    // The instance that did the set-up goes first. The API has to stay up for the second one, so
    // the count decides and not who set it up.
    first.reset();
    EXPECT_EQ(QEL_DatamoverApplication::getInstanceCount(), 1);
    EXPECT_EQ(apiConfig(), mConfig);
    second.reset();
    EXPECT_EQ(QEL_DatamoverApplication::getInstanceCount(), 0);
    // Shut down: a new API object knows no option file.
    EXPECT_EQ(apiConfig(), "");
    // The next first instance sets the API up again.
    auto third = std::make_unique<QEL_DatamoverApplication>();
    EXPECT_EQ(apiConfig(), other);
}

TEST_F(Application, InitMessageTakesTheEnvironment)
{
    kp::setVariable("BI_CALLER", "BRRECOVER");
    kp::setVariable("BI_BACKUP", "full");
    QEL_DatamoverApplication application;
    QEL_OnlyPointer<QEL_InitMessage> message = application.getInitMessage();
    // The caller is translated on its way into the message: BRRECOVER is reported as BRRESTORE,
    // while the backup type passes unchanged.
    EXPECT_EQ(str(message->getBiCaller()), "BRRESTORE");
    EXPECT_EQ(str(message->getBiBackup()), "full");
    // The test sets nothing for the request, and the message then carries empty text.
    EXPECT_EQ(str(message->getBiRequest()), "");
    EXPECT_EQ(str(message->getBrviConfig()), mConfig);
    EXPECT_EQ(message->getCallerValue1(), static_cast<int32_t>(kp::realUserId()));
    EXPECT_EQ(message->getCallerValue2(), static_cast<int32_t>(kp::effectiveUserId()));
}

TEST_F(Application, ApiBelowTheMinimumIsRefused)
{
    // The check runs once per process, so it runs in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program again for the child, so no earlier test has
    // used up the check there. The child reports through its exit code: number stays -1 if nothing
    // is thrown, which gives 1, and only message 9008 gives 0.
    EXPECT_EXIT(
        {
            kp::setVariable("BRV_STANDIN_APIVERSION", "8.1.0.1");
            int32_t number = -1;
            try {
                QEL_DatamoverApplication application;
            } catch (const QEL_IncompatibleVersionException& e) {
                number = e.getMessage().getNumber();
            }
            std::exit(number == 9008 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// One ImagePath value as stored in the registry and the directory expected from it.
struct DirectoryCase {
    const char* name;
    std::string imagePath;
    std::string directory;
};

void PrintTo(const DirectoryCase& c, std::ostream* os)
{
    *os << c.name;
}

class DravikDirectory : public Application, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DravikDirectory, IsTheImagePathsDirectoryWithoutQuotes)
{
    ASSERT_EQ(kp::writeRegistryString(kServiceKey, "ImagePath", GetParam().imagePath), 0);
    EXPECT_EQ(str(QEL_DatamoverApplication::getDravikDirectory()), GetParam().directory);
}

// The quoted row has a space in its path, which must survive while the quotes and the last
// component go. The long row stores 310 characters and expects 301 back, uncut.
INSTANTIATE_TEST_SUITE_P(
    Paths, DravikDirectory,
    ::testing::Values(DirectoryCase{"Quoted", "\"/opt/korvane x/bin/dravik\"", "/opt/korvane x/bin"},
                      DirectoryCase{"Bare", "/opt/korvane/bin/dravik", "/opt/korvane/bin"},
                      DirectoryCase{"LongerThanTheOldBuffer", "\"/" + std::string(300, 'd') + "/dravik\"",
                                    "/" + std::string(300, 'd')}),
    [](const ::testing::TestParamInfo<DirectoryCase>& info) { return std::string(info.param.name); });

// The flags say how much of the path to ImagePath exists before the lookup.
struct MissingCase {
    const char* name;
    bool makeKey;
    bool makeRoot;
};

void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
}

class MissingEntry : public Application, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingEntry, RaisesTheCatalogueException)
{
    if (GetParam().makeRoot) {
        ASSERT_EQ(kp::createRegistryKey("SYSTEM"), 0);
    }
    // Writing another value creates the service key, so the lookup gets as far as the key and
    // fails on ImagePath alone.
    if (GetParam().makeKey) {
        ASSERT_EQ(kp::writeRegistryString(kServiceKey, "DisplayName", "Dravik"), 0);
    }
    EXPECT_THROW(QEL_DatamoverApplication::getDravikDirectory(), QEL_MsgCatException);
}

INSTANTIATE_TEST_SUITE_P(Entries, MissingEntry,
                         ::testing::Values(MissingCase{"NoRoot", false, false}, MissingCase{"NoKey", false, true},
                                           MissingCase{"NoImagePath", true, true}),
                         [](const ::testing::TestParamInfo<MissingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Application, RegistryValueOutlivesTheProcessThatWroteIt)
{
    // The fast style forks, so the child writes into the registry directory this fixture has
    // already chosen. The threadsafe style would run SetUp a second time in the child.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(std::exit(kp::writeRegistryString(kServiceKey, "ImagePath", "\"/opt/k/dravik\"") == 0 ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    // This process never wrote the value, so it can't come from anything held in memory.
    EXPECT_EQ(str(QEL_DatamoverApplication::getDravikDirectory()), "/opt/k");
}

}  // namespace
