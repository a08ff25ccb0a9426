// Storage-server entries and their management classes.

#include "tests/dravik/planner/planner-test-support.h"

#include "dravik/planner/brevikserver.h"

using namespace plannertest;

namespace {

QEL_WString w(const char* pText)
{
    return QEL_WString(pText);
}

// Builds an entry stored as SRV1 that holds backup classes only. A name is added when
// isNewBackupMgmtClass accepts it, so spellings that differ only in case become one class. With
// available false the classes stay as added, which is not available, and a test can switch them on
// by name.
Brevikserver serverWith(std::vector<const char*> backupClasses, bool available = true)
{
    Brevikserver server;
    server.setServerName("srv1", 0);
    for (const char* pName : backupClasses) {
        if (server.isNewBackupMgmtClass(pName)) {
            server.addBackupMgmtClass(pName);
        }
    }
    if (available) {
        for (MgmtClass& mgmtClass : server.getBackupMgmtClasses()) {
            mgmtClass.available = true;
        }
    }
    return server;
}

// Four names give two classes: mc_a and MC_A fold to MC_A, mc_b is the second, and the empty name
// adds none.
TEST(BrevikserverTest, ClassNamesInUpperCaseOnce)
{
    Brevikserver server = serverWith({"mc_a", "MC_A", "mc_b", ""});
    EXPECT_EQ(str(server.getBREVIKServername()), "SRV1");
    ASSERT_EQ(server.getBackupMgmtClasses().size(), 2u);
    EXPECT_EQ(str(server.getBackupMgmtClasses()[0].getName()), "MC_A");
}

// A class fits when its use count is not above the first argument, and handing it out raises the
// count by one. Limit 0 gives A (0 to 1), then B (0 to 1), then an empty name since both stand at
// 1; limit 1 gives A again (1 to 2).
TEST(BrevikserverTest, FirstFitAndReuse)
{
    Brevikserver server = serverWith({"A", "B"});
    struct Step {
        int32_t iuc;
        const char* expected;
    };
    for (const Step& step : std::vector<Step>{{0, "A"}, {0, "B"}, {0, ""}, {1, "A"}}) {
        EXPECT_EQ(str(server.getnextBackupMgmtclass(step.iuc, 0, false)), step.expected);
    }
    EXPECT_EQ(server.getBackupMgmtClassUsed(w("A")), 2);
    EXPECT_EQ(server.getBackupMgmtClassUsed(w("B")), 1);
}

// The class holds copy number 2. Asking for copy 1 finds nothing unless the flag lets another
// number in; copy 0 asks for no particular number.
TEST(BrevikserverTest, CopyNumbersOfClasses)
{
    Brevikserver server = serverWith({"C2"});
    server.getBackupMgmtClasses()[0].copy = 2;
    struct Case {
        int32_t copy;
        bool flag;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{{1, false, ""}, {1, true, "C2"}, {0, false, "C2"}, {2, false, "C2"}}) {
        // A successful pick raises the use count and the limit is 0, so without this reset the
        // cases after the first hit would get an empty name.
        server.setBackupMgmtClassUsed(w("C2"), 0);
        EXPECT_EQ(str(server.getnextBackupMgmtclass(0, c.copy, c.flag)), c.expected) << c.copy << c.flag;
    }
}

TEST(BrevikserverTest, UnavailableClassIsNeverChosen)
{
    Brevikserver server = serverWith({"A"}, false);
    EXPECT_EQ(str(server.getnextBackupMgmtclass(1, 0, true)), "");
    server.setMgmtClassAvailable(w("A"));
    EXPECT_EQ(str(server.getnextBackupMgmtclass(1, 0, true)), "A");
}

// freeBackupMgmtclass returns the count after its change, increment and decrement the count before
// theirs. The count of A runs 0, -1, 0, 1, 0 through these calls. An unknown name also gives -1.
TEST(BrevikserverTest, UseCountFamily)
{
    Brevikserver server = serverWith({"A"});
    EXPECT_EQ(server.freeBackupMgmtclass(w("NOSUCH")), -1);
    EXPECT_EQ(server.getBackupMgmtClassUsed(w("A")), 0);
    EXPECT_EQ(server.freeBackupMgmtclass(w("A")), -1);  // from 0 to -1: nothing guards it
    EXPECT_EQ(server.incrementBackupMgmtClassUse(w("A")), -1);
    EXPECT_EQ(server.incrementBackupMgmtClassUse(w("A")), 0);
    EXPECT_EQ(server.decrementBackupMgmtClassUse(w("A")), 1);
    EXPECT_EQ(server.incrementBackupMgmtClassUse(w("a")), -1);  // names compare exactly
    EXPECT_EQ(server.findBackupMgmtClass(w("A"))->getUsed(), 0);
    EXPECT_EQ(server.findArchiveMgmtClass(w("A")), nullptr);
}

// LOG1 stays unavailable throughout, so the search for copy 2 lands on LOG2 and raises its use
// count to 1; freeing it returns 0.
TEST(BrevikserverTest, ArchiveClassesAndCopyNumber)
{
    Brevikserver server;
    server.setServerName("s", 0);
    server.addArchiveMgmtClass("LOG1");
    server.addArchiveMgmtClass("LOG2");
    EXPECT_FALSE(server.isNewArchiveMgmtClass("log1"));
    EXPECT_EQ(server.getArchiveCopyNumber(w("LOG2")), -1);  // not available yet
    server.setMgmtClassAvailable(w("LOG2"));
    server.getArchiveMgmtClasses()[1].copy = 2;
    EXPECT_EQ(server.getArchiveCopyNumber(w("LOG2")), 2);
    EXPECT_EQ(str(server.getnextArchiveMgmtclass(0, 2, false)), "LOG2");
    EXPECT_EQ(server.freeArchiveMgmtclass(w("LOG2")), 0);
    EXPECT_EQ(str(server.listArchiveMgmtClasses()), "[LOG1] LOG2 ");
}

// A space follows each name, and brackets mark a class that is not available. A server without
// classes gives [] with no space.
TEST(BrevikserverTest, ClassListTexts)
{
    Brevikserver server = serverWith({"A", "B"}, false);
    server.setMgmtClassAvailable(w("A"));
    EXPECT_EQ(str(server.listBackupMgmtClasses()), "A [B] ");
    EXPECT_EQ(str(Brevikserver().listBackupMgmtClasses()), "[]");
}

// Days count from 0 for Sunday, as in tm_wday. Clearing them first makes the result rest on the
// calls below and not on the state of a new entry.
TEST(BrevikserverTest, UseAtWeekdays)
{
    Brevikserver server;
    server.setServerName("s", 0);
    for (int32_t day = 0; day <= 6; ++day) {
        server.setUseAtDay(day, false);
    }
    server.setUseAtDay(1, true);
    server.setUseAtDay(3, true);
    server.setUseAtDay(7, true);  // ignored
    std::vector<bool> usable;
    for (int32_t day = 0; day <= 6; ++day) {
        usable.push_back(server.isUsableOnDay(day));
    }
    EXPECT_EQ(usable, (std::vector<bool>{false, true, false, true, false, false, false}));
    std::tm now{};
    QEL_System::getCurrentLocalTime(now);
    // isUsableToday goes by the local clock, so the expected value is true on Mondays and
    // Wednesdays.
    EXPECT_EQ(server.isUsableToday(), now.tm_wday == 1 || now.tm_wday == 3);
}

TEST(BrevikserverTest, AddressReplacesTheFormerOne)
{
    Brevikserver server;
    server.setServerName("srv1", 0);
    server.setTcpAddress("host-a.example");
    EXPECT_EQ(str(server.getBREVIKServername()), "SRV1@host-a.example");
    server.setTcpAddress("host-b.example");
    EXPECT_EQ(str(server.getBREVIKServername()), "SRV1@host-b.example");
}

// Naming the entry again resets its sessions: the configured count goes from 4 to 1 and the
// granted count from 2 to -1. Code that fills an entry must therefore name it before it sets
// sessions.
TEST(BrevikserverTest, NamesResetAndNodes)
{
    Brevikserver server;
    server.setServerName("srv1", 0);
    server.setSessions(4);
    server.setGrantedSessions(2);
    server.setNodeName("node_a");
    server.setAsNode("Proxy");
    EXPECT_EQ(str(server.getNodeName()), "NODE_A");
    EXPECT_EQ(str(server.getAsNode()), "Proxy");
    server.setServerName("srv2", 0);
    EXPECT_EQ(server.getSessionsCfg(), 1);
    EXPECT_EQ(server.getSessions(), -1);
}

// A granted count of -1 means that sessions are not checked yet and does not stop a backup, while
// 0 does. A backup needs the backup flag, a restore does not. In the two-argument form the kind
// picks the flag that counts: with the backup flag alone, kind 3 fails and kind 1 passes.
TEST(BrevikserverTest, Usability)
{
    struct Case {
        const char* label;
        bool available;
        int32_t granted;
        bool forBackup;
        bool forArchive;
        int32_t function;
        int32_t kind;  // 0: the one-argument form
        bool expected;
    };
    const std::vector<Case> cases = {
        {"PasswordNeverProbed", false, -1, false, false, 6, 0, true},
        {"InquireNeedsConnection", true, 0, false, false, 3, 0, true},
        {"InquireWithoutConnection", false, 5, true, true, 3, 0, false},
        {"BackupBeforeSessionCheck", true, -1, true, false, 1, 0, true},
        {"BackupGrantedNone", true, 0, true, false, 1, 0, false},
        {"BackupNoClass", true, 2, false, false, 1, 0, false},
        {"RestoreNoClassNeeded", true, 2, false, false, 2, 0, true},
        {"KindArchive", true, 2, true, false, 1, 3, false},
        {"KindFull", true, 2, true, false, 1, 1, true},
        {"KindPasswordAlways", false, 0, false, false, 6, 1, true},
    };
    for (const Case& c : cases) {
        Brevikserver server;
        server.setServerName("s", 0);
        server.setAvailable(c.available);
        server.setGrantedSessions(c.granted);
        server.setUsableForBackup(c.forBackup);
        server.setUsableForArchive(c.forArchive);
        const bool usable = c.kind == 0 ? server.usable(c.function) : server.usable(c.function, c.kind);
        EXPECT_EQ(usable, c.expected) << c.label;
    }
}

// The warning goes out for a class the server holds and not for an unknown name, so two calls
// leave one 5023.
TEST_F(PlannerTest, NoArchiveCopyGroupWarning)
{
    Brevikserver server = serverWith({"A"});
    server.warnNoArchiveCopyGroup(w("A"));
    server.warnNoArchiveCopyGroup(w("UNUSED"));
    EXPECT_EQ(mpcLog->numbers(), (std::vector<int32_t>{5023}));
}

// The planner takes over the entry and pServer is empty after the move. Lookups compare exactly
// with the stored upper-case name, so srv1 finds nothing, and an unknown server yields an empty
// password.
TEST_F(PlannerTest, ServerLookups)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    auto pServer = std::make_unique<Brevikserver>();
    pServer->setServerName("srv1", 0);
    pServer->setNodeName("n1");
    pServer->setPassword(w("secret"));
    pcPlanner->addBrevikserver(std::move(pServer));
    EXPECT_NE(pcPlanner->findBrevikserver(w("SRV1")), nullptr);
    EXPECT_EQ(pcPlanner->findBrevikserver(w("srv1")), nullptr);
    EXPECT_EQ(str(pcPlanner->getServerNodeName(w("SRV1"))), "N1");
    EXPECT_EQ(str(pcPlanner->getServerPassword(w("SRV1"))), "secret");
    EXPECT_EQ(str(pcPlanner->getServerPassword(w("NONE"))), "");
}

}  // namespace

namespace {

// A server section of a profile, read by the profile's own section reader
// into the planner's entry.
TEST_F(PlannerTest, ProfileSectionFillsTheEntry)
{
    const std::string file = writeFile("server.prf",
                                       "SERVER srv1\nTCP_ADDRESS host-a.example\nBREVIKNODE node1\nSESSIONS 4\n"
                                       "BRARCHIVEMGTCLASS log1 LOG1 log2\nBRBACKUPMGTCLASS mc_a Mc_A\nUSE_AT 1 3\n");
    // parse fills only the section object; updateParameters then carries its values into the
    // entry. The three log names fold to LOG1 and LOG2, the two backup names to MC_A. The brackets
    // show that a class from the profile starts as not available.
    QEL_TrevleServerProfile section;
    QEL_Profile::StandardParser parser(QEL_CString(file.c_str()));
    parser.parse(section);
    Brevikserver server;
    section.updateParameters(server);
    EXPECT_EQ(str(server.getBREVIKServername()), "SRV1@host-a.example");
    EXPECT_EQ(str(server.getNodeName()), "NODE1");
    EXPECT_EQ(server.getSessionsCfg(), 4);
    EXPECT_EQ(str(server.listArchiveMgmtClasses()), "[LOG1] [LOG2] ");
    EXPECT_EQ(str(server.listBackupMgmtClasses()), "[MC_A] ");
    std::vector<bool> usable;
    for (int32_t day = 0; day <= 6; ++day) {
        usable.push_back(server.isUsableOnDay(day));
    }
    EXPECT_EQ(usable, (std::vector<bool>{false, true, false, true, false, false, false}));
}

}  // namespace
