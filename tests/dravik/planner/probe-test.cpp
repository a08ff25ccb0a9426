// The probe of the storage servers before an operation, against stand-in
// servers: what a server reports, which classes it serves, an unreachable
// server among reachable ones, USE_AT, and the servers and sessions a
// library client's controller is given.

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dravik/planner/qel-serverprobe.h"
#include "dravik/planner/qel-zarnsessionregistry.h"
#include "tests/dravik/planner/planner-test-support.h"
#include "tests/dravik/planner/standin-test-support.h"

using namespace plannertest;

namespace {

constexpr const char* kNode = "NODEA";
constexpr const char* kPassword = "Node-Secret-42";

class ProbeTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        mpStandin = std::make_unique<StandinServers>(mDirectory);
        mpcClient = std::make_shared<RecordingClient>(0);
        mpcPlanner = QEL_CountedPointer<Para>(new Para(mpcClient, QEL_WString("/p")));
        mpcPlanner->set_bi_function("backup");
        mpcPlanner->set_brvi_config(QEL_WString(mpStandin->config().c_str()));
        mpcPlanner->set_brvi_log(QEL_WString(mpStandin->logDirectory().c_str()));
    }
    // A server entry as the profile's section gives it.
    Brevikserver& addEntry(const char* pName, const std::vector<const char*>& backupClasses,
                           const std::vector<const char*>& archiveClasses)
    {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(pName), 0);
        pServer->setNodeName(QEL_CString(kNode));
        pServer->setSessions(2);
        for (const char* pClass : backupClasses) {
            pServer->addBackupMgmtClass(QEL_CString(pClass));
        }
        for (const char* pClass : archiveClasses) {
            pServer->addArchiveMgmtClass(QEL_CString(pClass));
        }
        pServer->setPassword(QEL_WString(kPassword));
        // The planner owns the entry from here on. The reference lets a test look at the same
        // object after the probe has changed it.
        return mpcPlanner->addBrevikserver(std::move(pServer));
    }

    std::unique_ptr<StandinServers> mpStandin;
    std::shared_ptr<RecordingClient> mpcClient;
    QEL_CountedPointer<Para> mpcPlanner;
};

TEST_F(ProbeTest, UnreachableFirstServerIsSkippedAndTheSecondProbed)
{
    // The unreachable server is entered first, so the test would fail if the probe gave up at the
    // first refusal.
    mpStandin->addUnreachable("GONE");
    mpStandin->add("SRVB", {{"BACK", true, -1}, {"ARCH", true, -1}}, kNode, kPassword);
    Brevikserver& gone = addEntry("GONE", {"BACK"}, {"ARCH"});
    Brevikserver& second = addEntry("SRVB", {"BACK"}, {"ARCH"});

    // One server that answers is enough for the run to go on.
    EXPECT_EQ(mpcPlanner->brevik_init(), 0);

    // The refusal is logged once, under 1214, and the text must name the server it belongs to.
    const std::vector<std::string> refused = mpcLog->texts(1214);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("GONE"), std::string::npos) << refused[0];
    EXPECT_FALSE(gone.getAvailable());
    // The entry was made with 2 sessions; a server that can't be reached has them taken away.
    EXPECT_EQ(gone.getSessionsCfg(), 0);
    EXPECT_FALSE(gone.isUsableForBackup());
    EXPECT_TRUE(second.getAvailable());
    EXPECT_TRUE(second.isUsableForBackup());
    EXPECT_TRUE(second.isUsableForArchive());
    EXPECT_EQ(mpcPlanner->getNumAvailServers(), 1);
    EXPECT_EQ(str(second.getReported().versionText), "8.1.9.0");
    EXPECT_EQ(str(second.getReported().serverName), "SRVB");
    EXPECT_EQ(str(second.getReported().serverType), "LINUX STORE");
    // 1201 belongs to the case where no server at all is left, as the next test shows.
    EXPECT_EQ(mpcLog->count(1201), 0u);
    EXPECT_EQ(QEL_Para::getBrvUseCount(), 0) << "the probe gives the API back";
}

TEST_F(ProbeTest, NoServerReachableStopsTheRun)
{
    mpStandin->addUnreachable("GONE");
    // This server can be reached, but its password differs from the one addEntry() gives the
    // profile entry, so the login fails.
    mpStandin->add("SRVB", {{"BACK", true, -1}}, kNode, "another-password");
    addEntry("GONE", {"BACK"}, {});
    addEntry("SRVB", {"BACK"}, {});

    EXPECT_EQ(mpcPlanner->brevik_init(), -1);

    EXPECT_EQ(mpcLog->count(1214), 2u) << "a wrong password is a failure of that server";
    // Each server logs its own 1214, while the message that ends the run comes once, and so does
    // the stop to the client below.
    EXPECT_EQ(mpcLog->count(1201), 1u);
    EXPECT_TRUE(mpcPlanner->isStopSent());
    EXPECT_EQ(std::count(mpcClient->posted.begin(), mpcClient->posted.end(), "stop"), 1);
}

// A class is available when the server reports it with an archive copy
// group. One the profile names without the group gives 5023; one it does
// not name only a trace line; one the server does not report stays
// unavailable without a message.
TEST_F(ProbeTest, ClassesNeedTheServerAndAnArchiveCopyGroup)
{
    // The first flag after a class name tells whether the server reports it with an archive copy
    // group. NOGROUP and UNNAMED both lack one, but the profile names just NOGROUP, so exactly one
    // 5023 is due.
    mpStandin->add("SRVA", {{"BACK", true, -1}, {"ARCH", true, -1}, {"NOGROUP", false, -1}, {"UNNAMED", false, -1}},
                   kNode, kPassword);
    Brevikserver& server = addEntry("SRVA", {"BACK", "NOGROUP", "MISSING"}, {"ARCH"});

    // The checks below read what the probe has left in the entry, so they make no sense if it
    // failed.
    ASSERT_EQ(mpcPlanner->brevik_init(), 0);

    struct Case {
        const char* name;
        bool backup;
        bool available;
    };
    const std::vector<Case> cases = {
        {"BACK", true, true}, {"NOGROUP", true, false}, {"MISSING", true, false}, {"ARCH", false, true}};
    for (const Case& c : cases) {
        MgmtClass* pClass = c.backup ? server.findBackupMgmtClass(QEL_WString(c.name))
                                     : server.findArchiveMgmtClass(QEL_WString(c.name));
        // A class that is not available stays in the profile's list and can still be found; its
        // flag alone tells the difference.
        ASSERT_NE(pClass, nullptr) << c.name;
        EXPECT_EQ(pClass->getAvailable(), c.available) << c.name;
    }
    const std::vector<std::string> warned = mpcLog->texts(5023);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("NOGROUP"), std::string::npos) << warned[0];
}

TEST_F(ProbeTest, ServerWithoutUsableClassesIsAvailableButNotUsable)
{
    // The server answers but reports a class the profile does not name. Being available follows
    // from the connection, being usable from the classes, and the run goes on with a return of 0.
    mpStandin->add("SRVA", {{"OTHER", true, -1}}, kNode, kPassword);
    Brevikserver& server = addEntry("SRVA", {"BACK"}, {"ARCH"});

    EXPECT_EQ(mpcPlanner->brevik_init(), 0);
    EXPECT_TRUE(server.getAvailable());
    EXPECT_FALSE(server.isUsableForBackup());
    EXPECT_FALSE(server.isUsableForArchive());
}

TEST_F(ProbeTest, UseAtThatExcludesTodayLeavesTheServerConnectedButUnusable)
{
    // The classes match the profile on both sides, so nothing but the excluded days can make the
    // server unusable.
    mpStandin->add("SRVA", {{"BACK", true, -1}, {"ARCH", true, -1}}, kNode, kPassword);
    Brevikserver& server = addEntry("SRVA", {"BACK"}, {"ARCH"});
    // Today and tomorrow are off, so a run across midnight sees the same.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    server.setUseAtDay(local.tm_wday, false);
    // Weekdays run from 0 for Sunday to 6 for Saturday. On a Saturday the sum is 7, and the
    // remainder leads back to 0.
    server.setUseAtDay((local.tm_wday + 1) % 7, false);

    EXPECT_EQ(mpcPlanner->brevik_init(), 0);
    EXPECT_TRUE(server.getAvailable());
    EXPECT_FALSE(server.isUsableForBackup());
    EXPECT_FALSE(server.isUsableForArchive());
}

// The probe opens the file the session pool opens: the server key's option
// file beside the storage client's; none without a client configuration.
TEST_F(ProbeTest, OptionFileAndSessionOptions)
{
    Brevikserver plain;
    plain.setServerName(QEL_CString("srva"), 0);
    Brevikserver addressed;
    addressed.setServerName(QEL_CString("stanza"), 0);
    addressed.setTcpAddress(QEL_CString("hosta.example"));
    addressed.setAsNode(QEL_CString("PROXY"));
    struct Case {
        const Brevikserver* pServer;
        const char* config;
        const char* optionFile;
    };
    // The directory comes from the client configuration while its file name is dropped, and the
    // server name is put in capitals: "srva" beside /etc/korvane/dsm.opt gives
    // /etc/korvane/SRVA.opt.
    const std::vector<Case> cases = {
        {&plain, "", ""},
        {&plain, "/etc/korvane/dsm.opt", "/etc/korvane/SRVA.opt"},
        {&addressed, "/etc/korvane/dsm.opt", "/etc/korvane/STANZA.opt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(QEL_ServerProbe::optionFile(*c.pServer, QEL_WString(c.config))), c.optionFile) << c.config;
    }
    EXPECT_EQ(str(QEL_ServerProbe::sessionOptions(plain)), "");
    // The text brings its own leading blank so that it can be appended directly. The TCP address
    // set above does not appear in it.
    EXPECT_EQ(str(QEL_ServerProbe::sessionOptions(addressed)), " -asnode=PROXY");
}

// ---- servers and sessions for a library client's controller -----------------------

class RecordingRegistry : public QEL_ZarnSessionRegistry {
public:
    void addZarnServer(const QEL_WString& serverName, const QEL_WString& nodeName, const QEL_WString& password,
                       const QEL_WString& options) override
    {
        // The options follow the password without a separator because they carry a leading blank
        // of their own. With no options the entry ends at the password, as in "SRVA NODEA pw".
        servers.push_back(str(serverName) + " " + str(nodeName) + " " + str(password) + str(options));
    }
    void addZarnSession(Brevikserver& server, MgmtClass& mgmtClass, int32_t kind, int32_t index) override
    {
        // In the expected texts kind 0 stands with backup classes and kind 1 with archive classes;
        // the number after the # counts the sessions made, from 0.
        sessions.push_back(str(server.getBREVIKServername()) + "/" + str(mgmtClass.getName()) + " kind " +
                           std::to_string(kind) + " #" + std::to_string(index));
    }
    std::vector<std::string> servers;
    std::vector<std::string> sessions;
};

// One run of registerZarnSessions(). For an archive, redologs is the number of copies and sessions
// divided by it gives the channels: 3 sessions with 2 copies make one channel, and 1 session with
// 2 copies makes none, which raises.
struct RegisterCase {
    const char* name;
    const char* caller;
    const char* function;
    int32_t sessions;
    int32_t redologs;
    int32_t granted;  // of the first server; the second is not usable
    std::vector<std::string> servers;
    std::vector<std::string> sessionsMade;
    bool raises;
};

void PrintTo(const RegisterCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

// PlannerTest already derives from ::testing::Test, so the parameter comes in through the
// interface class; TestWithParam would bring in a second Test base.
class RegisterTest : public PlannerTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterTest, HandsUsableServersAndTheirFirstSessions)
{
    const RegisterCase& c = GetParam();
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner(c.function);
    pcPlanner->set_bi_caller(c.caller);
    pcPlanner->editParameters().sessions = c.sessions;
    pcPlanner->editParameters().redologs = c.redologs;
    // Sets by hand what the probe would otherwise find out, since brevik_init() is not run here.
    // The one flag decides availability and usability for both backup and archive.
    const auto addServer = [&](const char* pName, bool available, int32_t granted) {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(pName), 0);
        pServer->setNodeName(QEL_CString("NODEA"));
        // The server that must be left out has a proxy node, so its entry would be easy to tell
        // apart if it were handed over after all.
        pServer->setAsNode(QEL_CString(available ? "" : "PROXY"));
        pServer->setPassword(QEL_WString("pw"));
        pServer->setSessions(3);
        pServer->setGrantedSessions(granted);
        pServer->setAvailable(available);
        pServer->setUsableForBackup(available);
        pServer->setUsableForArchive(available);
        for (const char* pClass : {"B1", "B2"}) {
            pServer->addBackupMgmtClass(QEL_CString(pClass));
            // The class must have been added before it can be marked, as it is looked up by name.
            pServer->setMgmtClassAvailable(QEL_WString(pClass));
        }
        int16_t copy = 1;
        for (const char* pClass : {"A1", "A2"}) {
            pServer->addArchiveMgmtClass(QEL_CString(pClass));
            pServer->setMgmtClassAvailable(QEL_WString(pClass));
            // back() is the class added just above, so A1 holds copy 1 and A2 copy 2.
            pServer->getArchiveMgmtClasses().back().copy = copy++;
        }
        pcPlanner->addBrevikserver(std::move(pServer));
    };
    addServer("SRVA", true, c.granted);
    // This server has classes and three granted sessions like a good one, so its flags are all
    // that keeps it out.
    addServer("SRVB", false, 3);

    RecordingRegistry registry;
    bool raised = false;
    // The recorded lists are compared after an exception too. With fewer sessions than copies, the
    // server has already been handed over when the call raises, so servers come before sessions.
    try {
        pcPlanner->registerZarnSessions(registry);
    } catch (const QEL_Exception&) {
        raised = true;
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(registry.servers, c.servers);
    EXPECT_EQ(registry.sessions, c.sessionsMade);
}

const std::vector<std::string> kServerA = {"SRVA NODEA pw"};

// With 4 sessions and 2 copies there are two channels. The first takes A1 and A2; the second finds
// both in use and gets them again at the second attempt, as #2 and #3. Without granted sessions a
// backup ends quietly with empty lists, whereas an archive raises.
INSTANTIATE_TEST_SUITE_P(
    Planner, RegisterTest,
    ::testing::Values(
        // Three sessions, two classes: the third session reuses the first.
        RegisterCase{"BackupThreeSessionsTwoClasses",
                     "BRBACKUP",
                     "backup",
                     3,
                     1,
                     3,
                     kServerA,
                     {"SRVA/B1 kind 0 #0", "SRVA/B2 kind 0 #1", "SRVA/B1 kind 0 #2"},
                     false},
        RegisterCase{"BackupWithoutGrantsGetsNoServer", "BRBACKUP", "backup", 3, 1, 0, {}, {}, false},
        // One channel of two copies; the copy numbers count for an archive.
        RegisterCase{"ArchiveOneChannelTwoCopies",
                     "BRARCHIVE",
                     "archive",
                     3,
                     2,
                     3,
                     kServerA,
                     {"SRVA/A1 kind 1 #0", "SRVA/A2 kind 1 #1"},
                     false},
        // Any class serves when the function is not archive.
        RegisterCase{"LogBackupCopiesNotPassed",
                     "BRARCHIVE",
                     "backup",
                     2,
                     1,
                     3,
                     kServerA,
                     {"SRVA/A1 kind 1 #0", "SRVA/A2 kind 1 #1"},
                     false},
        // Sessions in use are ignored at the second attempt.
        RegisterCase{"ArchiveMoreChannelsThanClasses",
                     "BRARCHIVE",
                     "archive",
                     4,
                     2,
                     3,
                     kServerA,
                     {"SRVA/A1 kind 1 #0", "SRVA/A2 kind 1 #1", "SRVA/A1 kind 1 #2", "SRVA/A2 kind 1 #3"},
                     false},
        RegisterCase{"ArchiveFewerSessionsThanCopies", "BRARCHIVE", "archive", 1, 2, 3, kServerA, {}, true},
        RegisterCase{"ArchiveWithoutUsableServer", "BRARCHIVE", "archive", 2, 1, 0, {}, {}, true}),
    [](const ::testing::TestParamInfo<RegisterCase>& info) { return std::string(info.param.name); });

TEST_F(PlannerTest, ArchiveSessionForACopyWhoseClassesAreInUse)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("archive");
    pcPlanner->set_bi_caller("BRARCHIVE");
    pcPlanner->editParameters().redologs = 2;
    auto pServer = std::make_unique<Brevikserver>();
    pServer->setServerName(QEL_CString("SRVA"), 0);
    pServer->setSessions(2);
    pServer->setGrantedSessions(2);
    pServer->setAvailable(true);
    pServer->setUsableForArchive(true);
    pServer->addArchiveMgmtClass(QEL_CString("A2"));
    pServer->setMgmtClassAvailable(QEL_WString("A2"));
    pServer->getArchiveMgmtClasses().back().copy = 2;
    // The server's single class is already in use, so a session can be had just by accepting a
    // class that is taken.
    pServer->getArchiveMgmtClasses().back().used = 1;
    pcPlanner->addBrevikserver(std::move(pServer));

    RecordingRegistry registry;
    // With false as its first argument the call passes over classes in use and finds nothing for
    // copy 2. The call below does accept the used class.
    EXPECT_FALSE(pcPlanner->addArchiveSession(false, 2, registry));
    EXPECT_TRUE(pcPlanner->addArchiveSessionForCopyNr(2, registry));
    EXPECT_FALSE(pcPlanner->addArchiveSessionForCopyNr(1, registry)) << "no class holds copy 1";
    // One session in all, numbered 0: the two refused calls recorded nothing and did not use up a
    // number.
    EXPECT_EQ(registry.sessions, (std::vector<std::string>{"SRVA/A2 kind 1 #0"}));
}

}  // namespace
