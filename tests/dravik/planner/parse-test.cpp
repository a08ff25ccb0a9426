// The profile read into the planner: server entries, the stored passwords,
// the simulation's files and the refusals; and the password run, which on a
// new installation creates the server-entry file, leaves it untouched when
// it fails and keeps its owner and group when it replaces it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-vqmfile.h"
#include "dravik/planner/qel-passwordrunfile.h"
#include "library/base/qel-system.h"
#include "platform/korvane-privatefiles.h"
#include "platform/korvane-toolrunner.h"
#include "tests/dravik/planner/planner-test-support.h"
#include "tests/library/base/scoped-variable.h"
#include "tests/dravik/planner/standin-test-support.h"

using namespace plannertest;

namespace {

constexpr const char* kNode = "NODEA";

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ParseTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        registerVqmFileClasses();
        std::filesystem::create_directories(path("conf"));
        mVqmFile = path("conf/servers.vqm");
    }
    QEL_CountedPointer<Para> planner(const char* pFunction)
    {
        mpcClient = std::make_shared<RecordingClient>(0);
        QEL_CountedPointer<Para> pcPlanner(new Para(mpcClient, QEL_WString(path("init.vqm").c_str())));
        pcPlanner->set_bi_function(pFunction);
        return pcPlanner;
    }
    // The planner's parse of a profile with the server-entry file and two
    // server sections, then the lines.
    int32_t parse(QEL_Para& planner, const std::string& lines = "")
    {
        const std::string text = "CONFIG_FILE " + mVqmFile + "\n" + lines +
                                 "SERVER srva\nBREVIKNODE NODEA\nBRARCHIVEMGTCLASS arch\nBRBACKUPMGTCLASS back\n"
                                 "SERVER srvb\nBREVIKNODE NODEA\nSESSIONS 2\nBRARCHIVEMGTCLASS arch\n"
                                 "BRBACKUPMGTCLASS back\n";
        const std::string file = writeFile("init.vqm", text);
        QEL_TrevleProfile profile(QEL_TrevleProfile::FILE_MODE, QEL_CString());
        QEL_Profile::StandardParser parser(QEL_CString(file.c_str()));
        parser.parse(profile);
        return planner.parse(profile);
    }
    void storePasswords(const std::map<QEL_CString, QEL_CString>& entries)
    {
        QEL_VqmFile::storeEntries(QEL_CString(mVqmFile.c_str()), entries, false);
    }
    std::string storedPassword(const char* pServer) const
    {
        return str(QEL_VqmFile::loadVqmfile(QEL_CString(mVqmFile.c_str()))->getPassword(QEL_WString(pServer)));
    }
    std::vector<std::string> errors() const { return mpcClient->postedWith("error:"); }

    std::string mVqmFile;
    std::shared_ptr<RecordingClient> mpcClient;
};

TEST_F(ParseTest, ServerSectionsBecomeEntriesWithTheirStoredPasswords)
{
    storePasswords({{"SRVA", "secret-a"}, {"SRVB", "secret-b"}, {"OTHER", "x"}});
    QEL_CountedPointer<Para> pcPlanner = planner("backup");

    ASSERT_EQ(parse(*pcPlanner), 0) << ::testing::PrintToString(mpcClient->posted);

    QEL_Para::ServerList& servers = pcPlanner->getBrevikservers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(str(servers[0]->getBREVIKServername()), "SRVA");
    EXPECT_EQ(str(servers[0]->getPassword()), "secret-a");
    EXPECT_EQ(str(servers[1]->getBREVIKServername()), "SRVB");
    EXPECT_EQ(servers[1]->getSessionsCfg(), 2);
    EXPECT_EQ(str(servers[1]->getPassword()), "secret-b");
    EXPECT_TRUE(pcPlanner->isParsed());
    EXPECT_EQ(str(pcPlanner->getVqmFilePath()), mVqmFile);
    EXPECT_TRUE(str(pcPlanner->getParameters().tracefile).empty() ||
                str(pcPlanner->getParameters().tracefile).find(".dravik") != std::string::npos)
        << "the run settings are completed";
    EXPECT_EQ(str(pcPlanner->getProfile().getSingleProperty(QEL_CString("CONFIG_FILE"), true)), mVqmFile);
}

TEST_F(ParseTest, SetServerPasswordGivesEveryEntryOfThatExactName)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    for (const char* pName : {"SRVA", "SRVB", "SRVA"}) {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(pName), 0);
        pcPlanner->addBrevikserver(std::move(pServer));
    }
    pcPlanner->setServerPassword(QEL_WString("SRVA"), QEL_WString("new"));
    pcPlanner->setServerPassword(QEL_WString("srvb"), QEL_WString("ignored"));
    QEL_Para::ServerList& servers = pcPlanner->getBrevikservers();
    EXPECT_EQ(str(servers[0]->getPassword()), "new");
    EXPECT_EQ(str(servers[1]->getPassword()), "");
    EXPECT_EQ(str(servers[2]->getPassword()), "new");
}

// What refuses the profile or the later steps, and how.
struct RefusalCase {
    const char* name;
    const char* function;
    const char* vqmContent;  // null: no file
    std::string lines;
    int32_t rc;
    int32_t message;  // in the error sent to the client
    bool parsed;      // the profile counts as read
};

void PrintTo(const RefusalCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class ParseRefusalTest : public ParseTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ParseRefusalTest, IsReportedThroughTheErrorOperation)
{
    const RefusalCase& c = GetParam();
    if (c.vqmContent != nullptr) {
        if (std::string(c.vqmContent) == "valid") {
            storePasswords({{"SRVA", "a"}});
        } else {
            std::ofstream(mVqmFile) << c.vqmContent;
            ::chmod(mVqmFile.c_str(), 0600);
        }
    }
    QEL_CountedPointer<Para> pcPlanner = planner(c.function);
    if (c.message == 7318) {
        pcPlanner->editParameters().fcs_file = QEL_WString(path("no-such.fcs").c_str());
    }

    EXPECT_EQ(parse(*pcPlanner, c.lines), c.rc);

    EXPECT_EQ(pcPlanner->isParsed(), c.parsed);
    EXPECT_EQ(pcPlanner->getRc(), 2);
    EXPECT_TRUE(pcPlanner->isStopSent());
    const std::vector<std::string> sent = errors();
    ASSERT_FALSE(sent.empty());
    const std::string id = "VQM" + std::to_string(c.message);
    EXPECT_NE(sent.back().find(id), std::string::npos) << sent.back();
}

INSTANTIATE_TEST_SUITE_P(
    Planner, ParseRefusalTest,
    ::testing::Values(RefusalCase{"MissingFileOutsideAPasswordRun", "backup", nullptr, "", 2, 1001, false},
                      RefusalCase{"EmptyFileOutsideAPasswordRun", "backup", "", "", -1, 1211, false},
                      RefusalCase{"CorruptFileInAPasswordRun", "password", "not a server-entry file", "", -1, 1211,
                                  false},
                      RefusalCase{"FcsFileMissing", "backup", "valid", "", -1, 7318, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A bad server section: the lines of the table go before the sections, so
// this case has a profile of its own.
TEST_F(ParseTest, BadProfileGivesTheReadersMessageThenVqm1001)
{
    storePasswords({{"SRVA", "a"}});
    QEL_CountedPointer<Para> pcPlanner = planner("backup");
    const std::string file = writeFile("init.vqm", "CONFIG_FILE " + mVqmFile + "\nSERVER srva\nSESSIONS many\n");
    QEL_TrevleProfile profile(QEL_TrevleProfile::FILE_MODE, QEL_CString());
    QEL_Profile::StandardParser parser(QEL_CString(file.c_str()));
    parser.parse(profile);

    EXPECT_EQ(pcPlanner->parse(profile), 2);
    EXPECT_EQ(mpcLog->count(8368), 1u) << "the section reader's own message first";
    ASSERT_FALSE(errors().empty());
    EXPECT_NE(errors().back().find("VQM1001E"), std::string::npos) << errors().back();
    EXPECT_NE(errors().back().find("init.vqm"), std::string::npos) << errors().back();
}

TEST_F(ParseTest, SimulationUsesTheFakeTwinsAndDeletesNoVersions)
{
    storePasswords({{"SRVA", "a"}});
    const std::string compr = writeFile("compr.info", "original");
    const std::string frontend = writeFile("frontend.sh", "#!/bin/sh\n");
    const std::string backend = writeFile("backend.sh", "#!/bin/sh\n");
    writeFile("backend.sh.fake", "#!/bin/sh\n");
    QEL_FakeMode fake;
    fake.setEnabled(true);
    const std::string lines =
        "COMPR_INFO " + compr + "\nFRONTEND " + frontend + "\nBACKEND " + backend + "\nMAX_VERSIONS 3\n";

    QEL_CountedPointer<Para> pcFirst = planner("backup");
    pcFirst->setFakeMode(fake);
    ASSERT_EQ(parse(*pcFirst, lines), 0) << ::testing::PrintToString(mpcClient->posted);
    EXPECT_EQ(str(pcFirst->getParameters().compr_info), compr + ".fake");
    EXPECT_EQ(contentOf(compr + ".fake"), "original");
    EXPECT_EQ(str(pcFirst->getParameters().frontend), "") << "no front end runs without its twin";
    EXPECT_EQ(str(pcFirst->getParameters().backend), backend + ".fake");
    EXPECT_EQ(pcFirst->getParameters().max_versions, 0);

    // A second run reuses the twin as it is.
    std::ofstream(compr) << "changed";
    QEL_CountedPointer<Para> pcSecond = planner("backup");
    pcSecond->setFakeMode(fake);
    ASSERT_EQ(parse(*pcSecond, lines), 0);
    EXPECT_EQ(contentOf(compr + ".fake"), "original");

    // Without simulation the files stay as the profile names them.
    QEL_CountedPointer<Para> pcReal = planner("backup");
    ASSERT_EQ(parse(*pcReal, lines), 0);
    EXPECT_EQ(str(pcReal->getParameters().compr_info), compr);
    EXPECT_EQ(str(pcReal->getParameters().frontend), frontend);
    EXPECT_EQ(pcReal->getParameters().max_versions, 3);
}

// ---- the password run ------------------------------------------------------------

TEST_F(ParseTest, PasswordRunOnANewInstallationThenABackupUsesThePassword)
{
    StandinServers standin(mDirectory);
    standin.add("SRVA", {{"BACK", true, -1}, {"ARCH", true, -1}}, kNode, "first-password");
    standin.add("SRVB", {{"BACK", true, -1}, {"ARCH", true, -1}}, kNode, "second-password");
    ASSERT_FALSE(std::filesystem::exists(mVqmFile));

    QEL_CountedPointer<Para> pcPassword = planner("password");
    ASSERT_EQ(parse(*pcPassword), 0) << ::testing::PrintToString(mpcClient->posted);
    pcPassword->setServerPassword(QEL_WString("SRVA"), QEL_WString("first-password"));
    pcPassword->setServerPassword(QEL_WString("SRVB"), QEL_WString("second-password"));
    pcPassword->savevqmfile(0);

    ASSERT_TRUE(std::filesystem::exists(mVqmFile));
    struct stat status {};
    ASSERT_EQ(::stat(mVqmFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(storedPassword("SRVA"), "first-password");

    QEL_CountedPointer<Para> pcBackup = planner("backup");
    pcBackup->set_brvi_config(QEL_WString(standin.config().c_str()));
    pcBackup->set_brvi_log(QEL_WString(standin.logDirectory().c_str()));
    ASSERT_EQ(parse(*pcBackup), 0) << ::testing::PrintToString(mpcClient->posted);
    EXPECT_EQ(pcBackup->brevik_init(), 0);
    EXPECT_EQ(pcBackup->getNumAvailServers(), 2) << "both servers accept the stored passwords";
    EXPECT_EQ(mpcLog->count(1214), 0u);
}

TEST_F(ParseTest, PasswordRunOverAnEmptyFileCreatesTheEntries)
{
    std::ofstream(mVqmFile).close();
    QEL_CountedPointer<Para> pcPassword = planner("password");
    ASSERT_EQ(parse(*pcPassword), 0) << ::testing::PrintToString(mpcClient->posted);
    pcPassword->setServerPassword(QEL_WString("SRVA"), QEL_WString("pw"));
    pcPassword->savevqmfile(0);
    EXPECT_EQ(storedPassword("SRVA"), "pw");
}

// Only a password run without error writes; the file keeps every byte
// otherwise, and entries of other names survive a write.
TEST_F(ParseTest, OnlyASuccessfulPasswordRunWritesTheFile)
{
    storePasswords({{"SRVA", "old-a"}, {"SRVB", "old-b"}, {"INCREMENTAL_CATALOG_CONNECT_STRING", "catalog"}});
    const std::string before = contentOf(mVqmFile);
    struct Case {
        const char* function;
        int32_t error;
        bool writes;
    };
    for (const Case& c : {Case{"password", 1, false}, Case{"backup", 0, false}, Case{"password", 0, true}}) {
        QEL_CountedPointer<Para> pcPlanner = planner(c.function);
        ASSERT_EQ(parse(*pcPlanner), 0);
        pcPlanner->setServerPassword(QEL_WString("SRVA"), QEL_WString("new-a"));
        pcPlanner->savevqmfile(c.error);
        if (!c.writes) {
            EXPECT_EQ(contentOf(mVqmFile), before) << c.function << " " << c.error;
            continue;
        }
        EXPECT_EQ(storedPassword("SRVA"), "new-a");
        EXPECT_EQ(storedPassword("SRVB"), "old-b");
        EXPECT_EQ(storedPassword("INCREMENTAL_CATALOG_CONNECT_STRING"), "catalog");
    }
}

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

TEST_F(ParseTest, PasswordRunKeepsTheOwnerAndGroupOfTheFile)
{
    if (!runsAsRoot()) {
        GTEST_SKIP() << "giving a file to another user needs the superuser";
    }
    storePasswords({{"SRVA", "old"}});
    ASSERT_EQ(::chown(mVqmFile.c_str(), 4321, 8765), 0);
    QEL_CountedPointer<Para> pcPlanner = planner("password");
    ASSERT_EQ(parse(*pcPlanner), 0);
    pcPlanner->setServerPassword(QEL_WString("SRVA"), QEL_WString("new"));
    pcPlanner->savevqmfile(0);

    struct stat status {};
    ASSERT_EQ(::stat(mVqmFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 8765u);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(storedPassword("SRVA"), "new");
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
    EXPECT_FALSE(std::filesystem::exists(str(QEL_PasswordRunFile::stagingName(QEL_CString(mVqmFile.c_str())))));
}

// When the owner cannot be given (here: no program to give it on the
// search path) the save fails naming the file and the old file stays.
TEST_F(ParseTest, PasswordRunThatCannotKeepTheOwnerLeavesTheOldFile)
{
    if (!runsAsRoot()) {
        GTEST_SKIP() << "giving a file to another user needs the superuser";
    }
    storePasswords({{"SRVA", "old"}});
    ASSERT_EQ(::chown(mVqmFile.c_str(), 4321, 8765), 0);
    const std::string before = contentOf(mVqmFile);
    QEL_CountedPointer<Para> pcPlanner = planner("password");
    ASSERT_EQ(parse(*pcPlanner), 0);
    pcPlanner->setServerPassword(QEL_WString("SRVA"), QEL_WString("new"));
    const std::string searchPath = str(QEL_System::getenv("PATH"));
    std::filesystem::create_directories(path("empty-bin"));
    QEL_System::setenv("PATH", path("empty-bin").c_str());
    pcPlanner->savevqmfile(0);
    QEL_System::setenv("PATH", searchPath.c_str());

    EXPECT_EQ(contentOf(mVqmFile), before);
    struct stat status {};
    ASSERT_EQ(::stat(mVqmFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(pcPlanner->getRc(), 2);
    ASSERT_FALSE(errors().empty());
    EXPECT_NE(errors().back().find("VQM1014E"), std::string::npos) << errors().back();
    EXPECT_NE(errors().back().find(mVqmFile), std::string::npos) << errors().back();
    EXPECT_FALSE(std::filesystem::exists(str(QEL_PasswordRunFile::stagingName(QEL_CString(mVqmFile.c_str())))));
}

}  // namespace

namespace {

// The lock of backup-id creation lies in "korvane-<uid>" of the temporary
// directory; each test below gives TMPDIR a directory of its own.
std::string bidLockDirectory(const std::string& temporary)
{
    return temporary + "/korvane-" + std::to_string(korvane::platform::effectiveUserId());
}

// A planner that makes its id beside the set-up, in a temporary directory
// of the test's own, and the lock of id creation held as another creator
// holds it.
class BackupIdTest : public ParseTest {
protected:
    void SetUp() override
    {
        ParseTest::SetUp();
        storePasswords({{"SRVA", "secret-a"}});
        std::filesystem::create_directories(path("tmp"));
        mpTemporary = std::make_unique<envtest::ScopedVariable>("TMPDIR", path("tmp").c_str());
    }
    void TearDown() override
    {
        mpTemporary.reset();
        ParseTest::TearDown();
    }
    QEL_CountedPointer<Para> besidePlanner(const char* pFunction)
    {
        QEL_CountedPointer<Para> pcPlanner = planner(pFunction);
        pcPlanner->setDatabaseType(QEL_CString("TREVLE"), QEL_WString("other"));
        pcPlanner->setBackupIdBesideSetUp(true);
        return pcPlanner;
    }
    // The descriptor of the held lock; -1 when it cannot be taken.
    int holdIdLock()
    {
        int lockFd = -1;
        std::string problem;
        EXPECT_EQ(
            korvane::platform::openOwnLockFile(bidLockDirectory(path("tmp")), "korvane-bid.lock", lockFd, problem), 0)
            << problem;
        EXPECT_EQ(korvane::platform::lockExclusive(lockFd), 0);
        return lockFd;
    }

    std::unique_ptr<envtest::ScopedVariable> mpTemporary;
};

// A trevle run's backup id is made on a thread of its own while the set-up
// goes on: parse leaves it to be taken. A run whose trace file is named
// after the id, and a password run, get it within parse, as before.
struct BesideCase {
    const char* name;
    const char* function;
    bool traceFile;
    bool madeInParse;
};

void PrintTo(const BesideCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseBackupIdTest : public BackupIdTest, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(ParseBackupIdTest, IsMadeBesideTheSetUpUnlessParseNeedsIt)
{
    const BesideCase& c = GetParam();
    QEL_CountedPointer<Para> pcPlanner = besidePlanner(c.function);
    // Another creator holds the lock of id creation while the set-up runs.
    const int lockFd = holdIdLock();
    ASSERT_GE(lockFd, 0);
    if (c.madeInParse) {
        ASSERT_EQ(korvane::platform::unlockAndClose(lockFd), 0);
    }
    const std::string lines = c.traceFile ? "TRACEFILE " + path("trace.%BID") + "\n" : "";

    ASSERT_EQ(parse(*pcPlanner, lines), 0) << ::testing::PrintToString(mpcClient->posted);
    EXPECT_EQ(pcPlanner->getBackupId().isEmpty(), !c.madeInParse);
    if (!c.madeInParse) {
        ASSERT_EQ(korvane::platform::unlockAndClose(lockFd), 0);
    }
    ASSERT_EQ(pcPlanner->completeBackupId(), 0);
    const std::string bid = str(pcPlanner->getBackupId());
    EXPECT_EQ(bid.size(), 16u) << bid;
    EXPECT_EQ(bid.substr(0, 7), "SAP___A") << bid;
    if (c.traceFile) {
        EXPECT_NE(str(pcPlanner->getParameters().tracefile).find(bid), std::string::npos)
            << str(pcPlanner->getParameters().tracefile);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ParseBackupIdTest,
                         ::testing::Values(BesideCase{"Backup", "backup", false, false},
                                           BesideCase{"Restore", "restore", false, false},
                                           BesideCase{"BackupWithATraceFile", "backup", true, true},
                                           BesideCase{"PasswordRun", "password", false, true}),
                         [](const ::testing::TestParamInfo<BesideCase>& info) { return std::string(info.param.name); });

// A trevle run's id is started from the profile as it arrives, before parse
// reads and checks it: with the lock of id creation held by another
// creator the start returns at once, and the id is there to be taken
// without parse. A run whose id parse must make within (a trace file's name
// may hold it, a password run) or that is given one starts nothing ahead;
// parse then makes the id as before.
struct AheadCase {
    const char* name;
    const char* function;
    std::string lines;   // the profile's own lines
    const char* given;   // the init's backup id, or nullptr
    const char* prefix;  // the id taken without parse starts so; nullptr: no id
};

void PrintTo(const AheadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseBackupIdAheadTest : public BackupIdTest, public ::testing::WithParamInterface<AheadCase> {};

TEST_P(ParseBackupIdAheadTest, IsStartedBeforeParseUnlessParseNeedsIt)
{
    const AheadCase& c = GetParam();
    QEL_CountedPointer<Para> pcPlanner = besidePlanner(c.function);
    if (c.given != nullptr) {
        pcPlanner->set_bid(QEL_WString(c.given));
    }
    const std::string file =
        writeFile("init.vqm", "CONFIG_FILE " + mVqmFile + "\n" + c.lines + "SERVER srva\nBREVIKNODE NODEA\n");
    QEL_TrevleProfile profile(QEL_TrevleProfile::FILE_MODE, QEL_CString());
    QEL_Profile::StandardParser parser(QEL_CString(file.c_str()));
    parser.parse(profile);
    const int lockFd = holdIdLock();
    ASSERT_GE(lockFd, 0);

    pcPlanner->startBackupIdAhead(profile);
    ASSERT_EQ(korvane::platform::unlockAndClose(lockFd), 0);
    ASSERT_EQ(pcPlanner->completeBackupId(), 0);
    const std::string bid = str(pcPlanner->getBackupId());
    if (c.prefix == nullptr) {
        EXPECT_EQ(bid, c.given != nullptr ? c.given : "");
    } else {
        EXPECT_EQ(bid.size(), 16u) << bid;
        EXPECT_EQ(bid.substr(0, 7), c.prefix) << bid;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ParseBackupIdAheadTest,
    ::testing::Values(AheadCase{"Backup", "backup", "", nullptr, "SAP___A"},
                      AheadCase{"RestoreWithAPrefix", "restore", "BACKUPIDPREFIX XYZ___\n", nullptr, "XYZ___A"},
                      AheadCase{"BackupWithATraceFile", "backup", "TRACEFILE /tmp/trace.%BID\n", nullptr, nullptr},
                      AheadCase{"PasswordRun", "password", "", nullptr, nullptr},
                      AheadCase{"GivenId", "backup", "", "GIVEN_A000000001", nullptr}),
    [](const ::testing::TestParamInfo<AheadCase>& info) { return std::string(info.param.name); });

// Parse keeps the id started ahead when it derives the same prefix, and
// makes its own when the profile it reads gives another.
TEST_F(BackupIdTest, ParseKeepsTheIdStartedAheadWithItsPrefix)
{
    storePasswords({{"SRVA", "secret-a"}, {"SRVB", "secret-b"}});
    for (const char* line : {"BACKUPIDPREFIX XYZ___\n", ""}) {
        QEL_CountedPointer<Para> pcPlanner = besidePlanner("backup");
        QEL_TrevleProfile ahead(QEL_TrevleProfile::FILE_MODE, QEL_CString());
        ahead.setValue(QEL_CString("BACKUPIDPREFIX"), QEL_CString("XYZ___"));
        pcPlanner->startBackupIdAhead(ahead);
        ASSERT_EQ(parse(*pcPlanner, line), 0);
        ASSERT_EQ(pcPlanner->completeBackupId(), 0);
        EXPECT_EQ(str(pcPlanner->getBackupId()).substr(0, 7), *line != '\0' ? "XYZ___A" : "SAP___A") << line;
    }
}

// An id that cannot be made is reported when the run takes it, as parse
// reports it: the reason, then VQM1001E with the profile.
TEST_F(ParseTest, AnIdMadeBesideTheSetUpThatFailsIsReportedWhenTaken)
{
    storePasswords({{"SRVA", "secret-a"}});
    std::filesystem::create_directories(path("tmp"));
    const envtest::ScopedVariable temporary("TMPDIR", path("tmp").c_str());
    // Where the lock's directory belongs, a file: no id can be made.
    std::ofstream(bidLockDirectory(path("tmp"))) << "not a directory";
    QEL_CountedPointer<Para> pcPlanner = planner("backup");
    pcPlanner->setDatabaseType(QEL_CString("TREVLE"), QEL_WString("other"));
    pcPlanner->setBackupIdBesideSetUp(true);

    ASSERT_EQ(parse(*pcPlanner), 0);
    EXPECT_EQ(pcPlanner->completeBackupId(), 2);
    EXPECT_EQ(mpcLog->count(8762), 1u);
    ASSERT_FALSE(errors().empty());
    EXPECT_NE(errors().back().find("VQM1001E"), std::string::npos) << errors().back();
    EXPECT_EQ(pcPlanner->getRc(), 2);
}

}  // namespace
