// The checks before an operation: session counts, grants over the servers,
// the server mode with the copy numbers of the archive classes, and the
// buffer-copy mode with its size limit.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/dravik/planner/planner-test-support.h"

using namespace plannertest;

namespace {

// Gives each test a planner that posts its messages to a recording client and is set to the backup
// function. A test fills in parameters and servers and then calls the check it is about.
class ChecksTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        mpcClient = std::make_shared<RecordingClient>(0);
        mpcPlanner = QEL_CountedPointer<Para>(new Para(mpcClient, QEL_WString("/p")));
        mpcPlanner->set_bi_function("backup");
    }
    // Adds a server that is available and usable for both kinds of work, so that session counts
    // and classes decide the outcome. The name comes before setSessions because setServerName
    // resets the count. The planner owns the entry; through the returned reference a test can set
    // the granted sessions.
    Brevikserver& addServer(const char* pName, int32_t sessions, std::vector<const char*> backupClasses,
                            std::vector<const char*> archiveClasses)
    {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(pName), 0);
        pServer->setSessions(sessions);
        pServer->setAvailable(true);
        pServer->setUsableForBackup(true);
        pServer->setUsableForArchive(true);
        for (const char* pClass : backupClasses) {
            pServer->addBackupMgmtClass(QEL_CString(pClass));
            // A new class is not available until it is marked by name. The tests pass names in
            // upper case, the form in which the entry stores them.
            pServer->setMgmtClassAvailable(QEL_WString(pClass));
        }
        for (const char* pClass : archiveClasses) {
            pServer->addArchiveMgmtClass(QEL_CString(pClass));
            pServer->setMgmtClassAvailable(QEL_WString(pClass));
        }
        return mpcPlanner->addBrevikserver(std::move(pServer));
    }
    std::vector<std::string> errors() const { return mpcClient->postedWith("error:"); }

    std::shared_ptr<RecordingClient> mpcClient;
    QEL_CountedPointer<Para> mpcPlanner;
};

// A count of -1 stands for one that is not given. expectedControl is compared only when
// expectedResult is 0.
struct SessionsCase {
    const char* pName;
    int32_t sessions, control, arch, back, rest;
    int32_t expectedResult;
    int32_t expectedControl;
};

void PrintTo(const SessionsCase& c, std::ostream* os)
{
    *os << c.pName;
}

class SessionCountTest : public ChecksTest, public ::testing::WithParamInterface<SessionsCase> {};

// A general count of 5 fills in a missing control count, while a given control count of 1 stays.
// Without the general count, arch 2, back 3 and rest 4 are enough and control becomes 3, equal to
// back; with back missing as well the check returns -1 and posts one error.
TEST_P(SessionCountTest, Defaults)
{
    const SessionsCase& c = GetParam();
    ParaParameters& p = mpcPlanner->editParameters();
    p.sessions = c.sessions;
    p.control_sessions = c.control;
    p.arch_sessions = c.arch;
    p.back_sessions = c.back;
    p.rest_sessions = c.rest;
    EXPECT_EQ(mpcPlanner->checkSessions(), c.expectedResult);
    if (c.expectedResult == 0) {
        EXPECT_EQ(p.control_sessions, c.expectedControl);
        EXPECT_TRUE(errors().empty());
    } else {
        EXPECT_EQ(errors(), (std::vector<std::string>{"error:VQM1202E: No session count is defined in the profile."}));
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, SessionCountTest,
                         ::testing::Values(SessionsCase{"NoSessionCount", -1, -1, 2, -1, 2, -1, 0},
                                           SessionsCase{"OthersGiven", -1, -1, 2, 3, 4, 0, 3},
                                           SessionsCase{"AllFromSessions", 5, -1, -1, -1, -1, 0, 5},
                                           SessionsCase{"ControlGiven", 5, 1, -1, -1, -1, 0, 1}),
                         [](const ::testing::TestParamInfo<SessionsCase>& info) {
                             return std::string(info.param.pName);
                         });

struct ArchiveCase {
    const char* pName;
    int32_t databaseType;
    int32_t copies;
    int32_t sessions;
    int32_t expected;
};

void PrintTo(const ArchiveCase& c, std::ostream* os)
{
    *os << c.pName;
}

class ArchiveSessionsTest : public ChecksTest, public ::testing::WithParamInterface<ArchiveCase> {};

// Sessions are rounded down to a multiple of the copies: 5 sessions with 2 copies give 4, and 3
// with 3 stay 3. The library client rows are not rounded, so 3 sessions with 2 copies stay 3, but
// fewer sessions than copies give -1.
TEST_P(ArchiveSessionsTest, Rounding)
{
    const ArchiveCase& c = GetParam();
    mpcPlanner->editParameters().database_type = c.databaseType;
    mpcPlanner->editParameters().redologs = c.copies;
    EXPECT_EQ(mpcPlanner->getBRArchiveSessions(c.sessions), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ArchiveSessionsTest,
    ::testing::Values(ArchiveCase{"TwoCopiesFiveSessions", 1, 2, 5, 4}, ArchiveCase{"OneCopyFiveSessions", 1, 1, 5, 5},
                      ArchiveCase{"ThreeCopiesThreeSessions", 1, 3, 3, 3},
                      ArchiveCase{"LibraryClientShort", 2, 3, 2, -1}, ArchiveCase{"LibraryClientEnough", 2, 2, 3, 3}),
    [](const ::testing::TestParamInfo<ArchiveCase>& info) { return std::string(info.param.pName); });

// Three copies with two sessions fall short, so the call returns -1 and the planner's result code
// becomes 2. The second planner runs into the same shortage to show where its message goes.
TEST_F(ChecksTest, LibraryClientShortageNamesBothCounts)
{
    mpcPlanner->editParameters().redologs = 3;
    mpcPlanner->editParameters().database_type = QEL_Para::DB_SORMI;
    EXPECT_EQ(mpcPlanner->getBRArchiveSessions(2), -1);
    EXPECT_EQ(mpcPlanner->getRc(), 2);
    // A library client's planner is told nothing over a client connection;
    // its finding goes to the log.
    QEL_CountedPointer<QEL_Para> pcLibrary = makePlanner("backup");
    pcLibrary->editParameters().database_type = QEL_Para::DB_SORMI;
    pcLibrary->editParameters().redologs = 3;
    EXPECT_EQ(pcLibrary->getBRArchiveSessions(2), -1);
    EXPECT_FALSE(pcLibrary->isOk());
    EXPECT_EQ(mpcLog->plainTexts(),
              (std::vector<std::string>{"VQM1203E: 3 sessions are needed but only 2 are available."}));
}

// expectedGrants runs parallel to serverSessions, and expectedRemain is the part of wanted that no
// server could take.
struct GrantCase {
    const char* pName;
    std::vector<int32_t> serverSessions;
    int32_t wanted;
    std::vector<int32_t> expectedGrants;
    int32_t expectedRemain;
    int32_t expectedResult;  // of check_setup
};

void PrintTo(const GrantCase& c, std::ostream* os)
{
    *os << c.pName;
}

class GrantTest : public ChecksTest, public ::testing::WithParamInterface<GrantCase> {};

// Servers are filled in the order they were added, each up to its own count, until the wanted
// sessions are used up. For 4 wanted, servers with 3 and 3 get 3 and 1; with 2, 2 and 2 the last
// gets 0. A single server with 3 leaves 1 over, and check_setup fails.
TEST_P(GrantTest, OverServers)
{
    const GrantCase& c = GetParam();
    mpcPlanner->set_bi_caller("BRBACKUP");
    mpcPlanner->set_bi_backup("FULL");
    mpcPlanner->editParameters().sessions = c.wanted;
    for (size_t i = 0; i < c.serverSessions.size(); ++i) {
        const std::string name = std::string(1, 'S').append(std::to_string(i + 1));
        addServer(name.c_str(), c.serverSessions[i], {"MC"}, {"LOG"});
    }
    EXPECT_EQ(mpcPlanner->check_setup(), c.expectedResult);
    std::vector<int32_t> grants;
    for (const std::unique_ptr<Brevikserver>& pServer : mpcPlanner->getBrevikservers()) {
        // getSessions gives the granted count; the configured one comes from getSessionsCfg.
        grants.push_back(pServer->getSessions());
    }
    EXPECT_EQ(grants, c.expectedGrants);
    EXPECT_EQ(mpcPlanner->getRemainSessions(), c.expectedRemain);
    // The text holds the numbers of OneServerShort, 4 wanted and 3 available. A further failing
    // row with other counts would need its own text.
    if (c.expectedResult != 0) {
        EXPECT_EQ(errors(),
                  (std::vector<std::string>{"error:VQM1203E: 4 sessions are needed but only 3 are available."}));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, GrantTest,
                         ::testing::Values(GrantCase{"TwoServers", {3, 3}, 4, {3, 1}, 0, 0},
                                           GrantCase{"OneServerShort", {3}, 4, {3}, 1, -1},
                                           GrantCase{"ThirdServerGetsNothing", {2, 2, 2}, 4, {2, 2, 0}, 0, 0}),
                         [](const ::testing::TestParamInfo<GrantCase>& info) { return std::string(info.param.pName); });

struct BufferCase {
    const char* pName;
    const char* pFunction;
    const char* pBuffcopy;
    uint32_t buffsize;
    int32_t multiplexing;
    int32_t buffcount;
    int32_t expectedResult;
    const char* pExpectedMode;
    int32_t expectedCount;
};

void PrintTo(const BufferCase& c, std::ostream* os)
{
    *os << c.pName;
}

class BufferTest : public ChecksTest, public ::testing::WithParamInterface<BufferCase> {};

// A backup count below the multiplexing factor is replaced by four times the factor: 0 with factor
// 1 becomes 4, 2 with factor 3 becomes 12, while 5 with factor 3 stays. Size 917504 is still
// accepted and 1048576 is too large; PREVENT then fails, while AUTO falls back to SIMPLE. The
// restore goes to SIMPLE and leaves the count at 0.
TEST_P(BufferTest, Modes)
{
    const BufferCase& c = GetParam();
    mpcPlanner->set_bi_function(c.pFunction);
    mpcPlanner->set_bi_caller("BRBACKUP");
    mpcPlanner->set_bi_backup("FULL");
    mpcPlanner->editParameters().sessions = 1;
    mpcPlanner->editParameters().buffcopy = QEL_WString(c.pBuffcopy);
    mpcPlanner->editParameters().buffsize = c.buffsize;
    mpcPlanner->editParameters().multiplexing = c.multiplexing;
    mpcPlanner->editParameters().buffcount = c.buffcount;
    // One server with the one wanted session and a class of each kind satisfies the session and
    // class checks, so the buffer settings decide the result.
    addServer("S1", 1, {"MC"}, {"LOG"});
    EXPECT_EQ(mpcPlanner->check_setup(), c.expectedResult);
    EXPECT_EQ(str(mpcPlanner->getParameters().buffcopy), c.pExpectedMode);
    EXPECT_EQ(mpcPlanner->getParameters().buffcount, c.expectedCount);
    // A refusal logs 1229 once and sends the stop; the fallback to SIMPLE does neither.
    EXPECT_EQ(mpcLog->count(1229), c.expectedResult == 0 ? 0u : 1u);
    EXPECT_EQ(mpcPlanner->isStopSent(), c.expectedResult != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, BufferTest,
    ::testing::Values(BufferCase{"PreventTooLarge", "backup", "PREVENT", 1048576, 1, 0, -1, "PREVENT", 4},
                      BufferCase{"AutoFallsBack", "backup", "AUTO", 1048576, 1, 0, 0, "SIMPLE", 4},
                      BufferCase{"PreventAtLimit", "backup", "PREVENT", 917504, 1, 2, 0, "PREVENT", 2},
                      BufferCase{"RestoreAlwaysSimple", "restore", "PREVENT", 1048576, 1, 0, 0, "SIMPLE", 0},
                      BufferCase{"CountBelowFactor", "backup", "AUTO", 32768, 3, 2, 0, "AUTO", 12},
                      BufferCase{"CountKept", "backup", "AUTO", 32768, 3, 5, 0, "AUTO", 5}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.pName); });

// Both servers hold the 2 wanted sessions, and the mode comes out as HA_MODE. Copy numbers run
// through the classes of S1 before those of S2.
TEST_F(ChecksTest, HaModeNumbersArchiveClassesInListOrder)
{
    mpcPlanner->set_bi_caller("BRARCHIVE");
    mpcPlanner->editParameters().sessions = 2;
    mpcPlanner->editParameters().redologs = 2;
    // checkServerMode is called here without check_setup, so the grants are set by hand.
    addServer("S1", 2, {}, {"A1", "A2"}).setGrantedSessions(2);
    addServer("S2", 2, {}, {"B1", "B2"}).setGrantedSessions(2);
    EXPECT_EQ(mpcPlanner->checkServerMode(), 0);
    EXPECT_EQ(mpcPlanner->getServerMode(), QEL_Para::HA_MODE);
    std::vector<int32_t> copies;
    for (const std::unique_ptr<Brevikserver>& pServer : mpcPlanner->getBrevikservers()) {
        for (const MgmtClass& mgmtClass : pServer->getArchiveMgmtClasses()) {
            copies.push_back(mgmtClass.getCopy());
        }
    }
    EXPECT_EQ(copies, (std::vector<int32_t>{1, 2, 3, 4}));
}

// S1 holds 1 of the 2 wanted sessions, and the mode comes out as HP_MODE. Numbers are dealt in
// passes over the servers: the first gives A1 copy 1 and B1 copy 2, the second gives B2 copy 3. A2
// keeps 0, which means that it got no number.
TEST_F(ChecksTest, HpModeGivesOneCopyPerServerAndPass)
{
    mpcPlanner->set_bi_caller("BRARCHIVE");
    mpcPlanner->editParameters().sessions = 2;
    mpcPlanner->editParameters().redologs = 3;
    addServer("S1", 1, {}, {"A1", "A2"}).setGrantedSessions(1);
    addServer("S2", 2, {}, {"B1", "B2"}).setGrantedSessions(2);
    EXPECT_EQ(mpcPlanner->checkServerMode(), 0);
    EXPECT_EQ(mpcPlanner->getServerMode(), QEL_Para::HP_MODE);
    std::vector<int32_t> copies;
    for (const std::unique_ptr<Brevikserver>& pServer : mpcPlanner->getBrevikservers()) {
        for (const MgmtClass& mgmtClass : pServer->getArchiveMgmtClasses()) {
            copies.push_back(mgmtClass.getCopy());
        }
    }
    // S1 holds one session, so it numbers one class only.
    EXPECT_EQ(copies, (std::vector<int32_t>{1, 0, 2, 3}));
}

struct ClassCase {
    const char* pName;
    const char* pCaller;
    std::vector<const char*> backupClasses;
    std::vector<const char*> archiveClasses;
    int32_t copies;
    int32_t expectedResult;
    int32_t expectedMessage;  // 0: none
};

void PrintTo(const ClassCase& c, std::ostream* os)
{
    *os << c.pName;
}

class ClassCheckTest : public ChecksTest, public ::testing::WithParamInterface<ClassCase> {};

// The caller decides which classes are required: BRBACKUP without a backup class gives 1216,
// BRARCHIVE without an archive class 1217. One archive class for two copies stops BRARCHIVE with
// 1205 but gives BRBACKUP only a warning and result 0.
TEST_P(ClassCheckTest, Findings)
{
    const ClassCase& c = GetParam();
    mpcPlanner->set_bi_caller(c.pCaller);
    mpcPlanner->editParameters().sessions = 1;
    mpcPlanner->editParameters().redologs = c.copies;
    addServer("S1", 1, c.backupClasses, c.archiveClasses).setGrantedSessions(1);
    EXPECT_EQ(mpcPlanner->checkServerMode(), c.expectedResult);
    // 1206 is a warning and is looked up in the log, since errors() collects only posts that start
    // with error:.
    if (c.expectedMessage == 1206) {
        EXPECT_EQ(mpcLog->count(1206), 1u);
    } else if (c.expectedMessage != 0) {
        // ASSERT ends the test when nothing was posted, before errors()[0] is read.
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_NE(errors()[0].find("VQM" + std::to_string(c.expectedMessage)), std::string::npos) << errors()[0];
    } else {
        EXPECT_TRUE(errors().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, ClassCheckTest,
                         ::testing::Values(ClassCase{"NoBackupClass", "BRBACKUP", {}, {"L"}, 1, -1, 1216},
                                           ClassCase{"NoArchiveClass", "BRARCHIVE", {"MC"}, {}, 1, -1, 1217},
                                           ClassCase{"TooFewArchiveClasses", "BRARCHIVE", {}, {"L1"}, 2, -1, 1205},
                                           ClassCase{"BackupWarnsOnFewCopies", "BRBACKUP", {"MC"}, {"L1"}, 2, 0, 1206},
                                           ClassCase{"Enough", "BRARCHIVE", {}, {"L1", "L2"}, 2, 0, 0}),
                         [](const ::testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.pName); });

// Two archive classes cover the two copies, so classes are not what is short. The single session
// is, and check_setup returns -1 with one 7062.
TEST_F(ChecksTest, HanaLogBackupNeedsASessionPerCopy)
{
    mpcPlanner->set_bi_caller("BRBACKUP");
    mpcPlanner->editParameters().database_type = QEL_Para::DB_HANA;
    mpcPlanner->editParameters().bi_backup = QEL_Para::ARCHIVE_BACKUP;
    mpcPlanner->editParameters().sessions = 1;
    mpcPlanner->editParameters().redologs = 2;
    addServer("S1", 1, {"MC"}, {"L1", "L2"});
    EXPECT_EQ(mpcPlanner->check_setup(), -1);
    EXPECT_EQ(mpcLog->count(7062), 1u);
}

}  // namespace
