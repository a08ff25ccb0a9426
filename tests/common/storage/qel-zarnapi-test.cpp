/*
 * Checks the set-up of the process-wide QEL_ZarnApi object: its paths, the warnings about them,
 * the delete switch, the simulation settings and the versions. The fixture gives each test a
 * temporary directory with an option file and installs a recording log, from which the tests read
 * message numbers and texts. Environment variables and simulation settings are put in place before
 * instance() is called, since they are meant to be there when the object is created. shutdown()
 * discards that object, so that the next instance() starts afresh.
 */
#include "common/storage/qel-zarnapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-overflowexception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

using namespace zarntest;

namespace {

class ZarnApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/korvane-zarnapi-XXXXXX";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its directory.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        mOptionFile = mDir + "/dsm.opt";
        std::ofstream(mOptionFile) << "SERVERNAME TESTSRV\n";
        mpLog = std::make_shared<RecordingLog>();
        // Removes a default log left by earlier code, so that the messages of this test go to the
        // recording log.
        QEL_DefaultLog::clear();
        QEL_DefaultLog::create(mpLog);
    }
    void TearDown() override
    {
        // The API object outlives a test unless it is shut down here. Otherwise its paths, its
        // settings and the warning already given would carry over into the next test.
        QEL_ZarnApi::shutdown();
        QEL_DefaultLog::clear();
        QEL_System::setenv("VORN_FUNCTION_DELETE", "");
        QEL_System::setenv("BRV_STANDIN_APIVERSION", "");
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not disturb the test's result.
        std::error_code error;
        std::filesystem::remove_all(mDir, error);
    }
    static QEL_WString w(const std::string& text) { return QEL_WString(text.c_str()); }

    std::string mDir;
    std::string mOptionFile;
    // Shared with the default log, so the tests can read here what was logged through it.
    std::shared_ptr<RecordingLog> mpLog;
};

struct LengthCase {
    const char* variable;
    size_t length;
    bool overflow;
};

void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << c.variable << " of " << c.length << " bytes";
}

class PathLengthTest : public ZarnApiTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(PathLengthTest, PathsOf1280CharactersAreRefusedBeforeTheSetUp)
{
    const LengthCase& c = GetParam();
    // The slash counts towards the length: for 1280 the path is the slash and 1279 letters.
    const std::string path = "/" + std::string(c.length - 1, 'p');
    const std::string variable = c.variable;
    // The path under test goes into one of the three strings. The configuration otherwise names
    // the valid option file, so it gives no other reason to fail.
    QEL_WString dir, config(w(mOptionFile)), log;
    (variable == "BRVI_DIR" ? dir : variable == "BRVI_CONFIG" ? config : log) = w(path);
    // A path of 1279 characters passes the length check but names nothing that exists, so the
    // set-up may still fail for another reason. The last handler accepts that, while an expected
    // overflow has to arrive as message 5013 naming the variable.
    try {
        QEL_ZarnApi::instance()->setEnvironment(dir, config, log);
        EXPECT_FALSE(c.overflow);
    } catch (const QEL_OverflowException& e) {
        EXPECT_TRUE(c.overflow);
        EXPECT_EQ(e.getMsgString().getNumber(), 5013);
        EXPECT_NE(str(e.getMessage().getText()).find(variable), std::string::npos);
    } catch (const QEL_Exception& e) {
        EXPECT_FALSE(c.overflow) << str(e.getMessage().getText());
    }
}

// The lengths 1279 and 1280 lie on either side of the limit: the longest path accepted has 1279
// characters.
INSTANTIATE_TEST_SUITE_P(Paths, PathLengthTest,
                         ::testing::Values(LengthCase{"BRVI_DIR", 1279, false}, LengthCase{"BRVI_DIR", 1280, true},
                                           LengthCase{"BRVI_CONFIG", 1279, false},
                                           LengthCase{"BRVI_CONFIG", 1280, true}, LengthCase{"BRVI_LOG", 1279, false},
                                           LengthCase{"BRVI_LOG", 2000, true}));

// Describes which paths are bad and what must follow. The warnings are message numbers in the
// order they are logged.
struct WarningCase {
    const char* name;
    bool configIsDirectory;
    bool configMissing;
    bool dirMissing;
    std::vector<int32_t> warnings;
    int32_t raised;  // message number of the set-up failure, 0 for none
};

void PrintTo(const WarningCase& c, std::ostream* os)
{
    *os << c.name;
}

class SetUpWarningTest : public ZarnApiTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(SetUpWarningTest, MissingPathsAreWarnedAboutAndTheSetUpGoesOn)
{
    const WarningCase& c = GetParam();
    // A directory in place of the option file is tried as well as a missing file: both are
    // expected to give the same warnings.
    const std::string config = c.configIsDirectory ? mDir : c.configMissing ? mDir + "/none.opt" : mOptionFile;
    const std::string dir = c.dirMissing ? mDir + "/nodir" : "";
    // Stays 0 when the set-up raises nothing, which is how the table marks a success.
    int32_t raised = 0;
    try {
        QEL_ZarnApi::instance()->setEnvironment(w(dir), w(config), QEL_WString());
    } catch (const QEL_Exception& e) {
        raised = e.getMsgString().getNumber();
    }
    EXPECT_EQ(mpLog->numbers(), c.warnings);
    EXPECT_EQ(raised, c.raised);
    const std::vector<std::string> invalid = mpLog->texts(8);
    if (c.configIsDirectory || c.configMissing) {
        ASSERT_FALSE(invalid.empty());
        EXPECT_NE(invalid[0].find("BRVI_CONFIG"), std::string::npos);
    }
    if (c.dirMissing) {
        // The configuration is reported before the directory. With both missing the directory is
        // therefore the last text, and with the directory alone it is the one text there is.
        EXPECT_NE(invalid.back().find("BRVI_DIR"), std::string::npos);
    }
}

// A bad configuration gives warnings and the set-up still succeeds, while a missing directory also
// ends in failure 5012. With both missing, message 8 comes once per path but 59 just once: {59, 8,
// 8}.
INSTANTIATE_TEST_SUITE_P(Paths, SetUpWarningTest,
                         ::testing::Values(WarningCase{"all_well", false, false, false, {}, 0},
                                           WarningCase{"config_is_a_directory", true, false, false, {59, 8}, 0},
                                           WarningCase{"config_missing", false, true, false, {59, 8}, 0},
                                           WarningCase{"both_missing", false, true, true, {59, 8, 8}, 5012},
                                           WarningCase{"dir_missing", false, false, true, {59, 8}, 5012}),
                         [](const ::testing::TestParamInfo<WarningCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ZarnApiTest, EmptyConfigIsNoWarning)
{
    // An empty path means that none was given. It is not checked for existence, unlike the path of
    // a missing file, which is warned about.
    QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(), QEL_WString());
    EXPECT_TRUE(mpLog->numbers().empty());
    EXPECT_EQ(str(QEL_ZarnApi::instance()->getBrviConfig()), "");
}

TEST_F(ZarnApiTest, PathsAreKeptAsGiven)
{
    QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), w(mOptionFile), w(mDir));
    EXPECT_EQ(str(QEL_ZarnApi::instance()->getBrviDir()), "");
    EXPECT_EQ(str(QEL_ZarnApi::instance()->getBrviConfig()), mOptionFile);
    EXPECT_EQ(str(QEL_ZarnApi::instance()->getBrviLog()), mDir);
}

struct DeleteCase {
    const char* value;
    bool disabled;
};

void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << "value " << ::testing::PrintToString(c.value);
}

class DeleteSwitchTest : public ZarnApiTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteSwitchTest, OnlyDisableSwitchesDeletionOffAndWarnsOncePerApiObject)
{
    QEL_System::setenv("VORN_FUNCTION_DELETE", GetParam().value);
    QEL_ZarnApi::instance();
    EXPECT_EQ(QEL_ZarnApi::isDeleteDisabled(), GetParam().disabled);
    // Asked a second time on purpose: the answer must stay the same and the warning must not be
    // repeated.
    EXPECT_EQ(QEL_ZarnApi::isDeleteDisabled(), GetParam().disabled);
    EXPECT_EQ(mpLog->texts(5021).size(), GetParam().disabled ? 1u : 0u);
    QEL_ZarnApi::shutdown();
    QEL_ZarnApi::instance();
    // Called for its warning alone. The log was not cleared in between, so the count rises from 1
    // to 2 when deletion is disabled.
    QEL_ZarnApi::isDeleteDisabled();
    EXPECT_EQ(mpLog->texts(5021).size(), GetParam().disabled ? 2u : 0u) << "a new API object warns again";
}

// The whole value has to match: neither the lower-case "disable" nor the longer "DISABLED"
// switches deletion off.
INSTANTIATE_TEST_SUITE_P(Values, DeleteSwitchTest,
                         ::testing::Values(DeleteCase{"DISABLE", true}, DeleteCase{"disable", false},
                                           DeleteCase{"DISABLED", false}, DeleteCase{"", false}));

TEST_F(ZarnApiTest, SimulationSettingsAreInstalledOnce)
{
    auto* pFake = new QEL_FakeMode();
    pFake->setEnabled(true);
    // Must come before instance(). Once the object exists with its settings, another installation
    // raises, as the second setFakeMode() shows.
    QEL_ZarnApi::setFakeMode(pFake);
    QEL_ZarnApi::instance();
    EXPECT_TRUE(QEL_ZarnApi::getFakeMode().isEnabled()) << "the instance keeps settings installed before it";
    EXPECT_THROW(QEL_ZarnApi::setFakeMode(new QEL_FakeMode()), QEL_IllegalAccessException);
    QEL_ZarnApi::shutdown();
    // The settings go with the API object, so asking for them between shutdown() and the next
    // instance() is an error and does not give defaults.
    EXPECT_THROW(QEL_ZarnApi::getFakeMode(), QEL_IllegalAccessException);
    QEL_ZarnApi::instance();
    EXPECT_FALSE(QEL_ZarnApi::getFakeMode().isEnabled()) << "defaults after a fresh instance";
}

TEST_F(ZarnApiTest, VersionsReportedCompiledAndRequired)
{
    QEL_System::setenv("BRV_STANDIN_APIVERSION", "8.1.0.7");
    const QEL_Version& reported = QEL_ZarnApi::instance()->getVersion();
    EXPECT_EQ(str(reported.getName()), "QEL_ZarnApi");
    EXPECT_EQ(str(reported.toString()), "8.1.0.7");
    // The compiled version comes as a pointer that the caller has to delete, hence the unique_ptr.
    // The reported one is a reference and is not deleted here.
    std::unique_ptr<QEL_Version> pCompiled(QEL_ZarnApi::getCompiledVersion());
    EXPECT_EQ(str(pCompiled->toString()), "8.1.0.2");
    QEL_ZarnApi::reportApiVersion();
    const std::vector<std::string> texts = mpLog->texts(2027);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("8.1.0.7"), std::string::npos);
    EXPECT_NE(texts[0].find("8.1.0.2"), std::string::npos);
    // The two calls differ just in the last number, 1 against 0, so all four parts of a version
    // take part in the comparison.
    EXPECT_TRUE(QEL_ZarnApi::instance()->isCompatible(QEL_Version(w("QEL_DatamoverApplication"), 8, 1, 9, 1)));
    EXPECT_FALSE(QEL_ZarnApi::instance()->isCompatible(QEL_Version(w("QEL_DatamoverApplication"), 8, 1, 9, 0)));
}

TEST(ZarnApiFormat, Struct64Text)
{
    // The text gives the high half times 2^32, written as 4*1024^3, plus the low half: {1, 2}
    // stands for 4294967298. The high half is printed signed and the low half unsigned, so the
    // same bits 0xFFFFFFFF appear as -1 in front and as 4294967295 behind.
    EXPECT_EQ(str(QEL_ZarnApi::formatStruct64(dsStruct64_t{1, 2})), "[dsStruct64_t=1*4*1024^3+2]");
    EXPECT_EQ(str(QEL_ZarnApi::formatStruct64(dsStruct64_t{0xFFFFFFFFu, 0xFFFFFFFFu})),
              "[dsStruct64_t=-1*4*1024^3+4294967295]");
}

}  // namespace
