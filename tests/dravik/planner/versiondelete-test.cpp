// The instruction to delete old full backups that a run's answer carries:
// when there is one, which servers it names and what it keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-versiondeletemessage.h"
#include "tests/dravik/planner/planner-test-support.h"

using namespace plannertest;

namespace {

// One run and whether its answer should carry the instruction. The failed run matters only in
// relation to the id run-17, which run() gives the planner.
struct DecisionCase {
    const char* pName;
    const char* pBackup;
    const char* pRequest;
    int32_t rc;
    const char* pLastFailedRun;  // the process-wide failed library run
    bool expected;
};

void PrintTo(const DecisionCase& c, std::ostream* os)
{
    *os << c.pName;
}

// The parameter interface is added beside PlannerTest, because deriving from TestWithParam as well
// would bring in a second ::testing::Test base.
class VersionDeleteTest : public PlannerTest, public ::testing::WithParamInterface<DecisionCase> {
protected:
    // The failed run id is static in QEL_Para and outlives the planner, so a row that sets run-17
    // would otherwise spoil a later test whose run has the same id.
    void TearDown() override
    {
        QEL_Para::setLastFailedSormiRunId(QEL_WString());
        PlannerTest::TearDown();
    }
    // A BRBACKUP run whose settings are completed as after the profile.
    QEL_CountedPointer<QEL_Para> run(const char* pBackup, const char* pRequest, int32_t rc)
    {
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("backup");
        pcPlanner->set_bi_caller("BRBACKUP");
        pcPlanner->set_bi_backup(pBackup);
        pcPlanner->set_bi_request(pRequest);
        pcPlanner->set_bi_run(QEL_CString("run-17"));
        pcPlanner->editParameters().max_versions = 3;
        pcPlanner->editParameters().bid_prefix = QEL_WString("C11___");
        pcPlanner->set_bid(QEL_WString("C11___A0K1ABCDEF"));
        // Caller, backup type, request, version limit and backup id are set before this call and
        // the return code after it, so the settings are completed before the outcome of the run is
        // known.
        pcPlanner->completeRunSettings();
        pcPlanner->setRc(rc);
        return pcPlanner;
    }
    // Gives the planner a server with the same number of sessions set and granted. The usable
    // argument drives both the available and the usable-for-backup flag. Each class is added, but
    // only those paired with true are marked available. The server is moved into the planner, so
    // the returned reference must not outlive it.
    Brevikserver& addServer(QEL_Para& planner, const char* pName, int32_t sessions, bool usable,
                            const std::vector<std::pair<const char*, bool>>& classes)
    {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(pName), 0);
        pServer->setNodeName(QEL_CString("NODEA"));
        pServer->setAsNode(QEL_CString("PROXY"));
        pServer->setPassword(QEL_WString("secret-pw"));
        pServer->setSessions(sessions);
        pServer->setGrantedSessions(sessions);
        pServer->setAvailable(usable);
        pServer->setUsableForBackup(usable);
        for (const auto& [pClass, available] : classes) {
            pServer->addBackupMgmtClass(QEL_CString(pClass));
            if (available) {
                pServer->setMgmtClassAvailable(QEL_WString(pClass));
            }
        }
        return planner.addBrevikserver(std::move(pServer));
    }
    static std::vector<std::string> names(const QEL_List<QEL_ServerInfo>& servers)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < servers.size(); ++i) {
            const QEL_ServerInfo& info = servers.get(i);
            // An empty label stays visible as two slashes in a row, as in SRVA//NODEA, so the
            // comparison also notices a class name where none is expected.
            out.push_back(str(info.getServerName()) + "/" + str(info.getServerLabel()) + "/" + str(info.getNodeName()) +
                          "/" + str(info.getSessionOptions()));
        }
        return out;
    }
};

TEST_P(VersionDeleteTest, Decision)
{
    const DecisionCase& c = GetParam();
    QEL_Para::setLastFailedSormiRunId(QEL_WString(c.pLastFailedRun));
    QEL_CountedPointer<QEL_Para> pcPlanner = run(c.pBackup, c.pRequest, c.rc);
    addServer(*pcPlanner, "SRVA", 2, true, {{"BACK", true}});

    QEL_OnlyPointer<QEL_VersionDeleteMessage> pMessage = pcPlanner->createVersionDeleteMessage();

    // Fatal on a mismatch, so that the checks below never dereference a null message.
    ASSERT_EQ(pMessage.get() != nullptr, c.expected);
    if (c.expected) {
        EXPECT_EQ(pMessage->getVersionsToKeep(), 3);
        EXPECT_EQ(str(pMessage->getZarnInfo().getBackupIdPrefix()), "C11___");
        EXPECT_EQ(str(pMessage->getZarnInfo().getBackupId()), "C11___A0K1ABCDEF");
    }
}

// The first row is the run that qualifies. The others change one value each: return code 2, a
// partial backup, an old request, or a failed library run. Of those two failed runs only run-17,
// the planner's own id, suppresses the message.
INSTANTIATE_TEST_SUITE_P(
    Runs, VersionDeleteTest,
    ::testing::Values(DecisionCase{"FullNewSucceeded", "FULL", "NEW", 0, "", true},
                      DecisionCase{"FullNewFailed", "FULL", "NEW", 2, "", false},
                      DecisionCase{"Partial", "PARTIAL", "NEW", 0, "", false},
                      DecisionCase{"OldRequest", "FULL", "OLD", 0, "", false},
                      DecisionCase{"AssociatedLibraryRunFailed", "FULL", "NEW", 0, "run-17", false},
                      DecisionCase{"AnotherLibraryRunFailed", "FULL", "NEW", 0, "run-16", true}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.pName); });

// SRVA gets one stub entry without a class but one inquiry entry for each available class, which
// leaves out GONE. SRVB has a session but is not usable, so it is named for stubs only. SRVC is
// usable but has no session and appears in neither list.
TEST_F(VersionDeleteTest, ServersWithSessionsForStubsAndAvailableClassesForTheInquiry)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = run("FULL", "NEW", 0);
    addServer(*pcPlanner, "SRVA", 2, true, {{"BACK1", true}, {"BACK2", true}, {"GONE", false}});
    addServer(*pcPlanner, "SRVB", 1, false, {{"BACK1", true}});
    addServer(*pcPlanner, "SRVC", 0, true, {{"BACK1", true}});

    QEL_OnlyPointer<QEL_VersionDeleteMessage> pMessage = pcPlanner->createVersionDeleteMessage();

    ASSERT_NE(pMessage.get(), nullptr);
    const QEL_VersionDeleteMessage::ZarnInfo& info = pMessage->getZarnInfo();
    EXPECT_EQ(names(info.getStubServers()),
              (std::vector<std::string>{"SRVA//NODEA/ -asnode=PROXY", "SRVB//NODEA/ -asnode=PROXY"}));
    EXPECT_EQ(names(info.getInquireServers()),
              (std::vector<std::string>{"SRVA/BACK1/NODEA/ -asnode=PROXY", "SRVA/BACK2/NODEA/ -asnode=PROXY"}));
    EXPECT_EQ(str(info.getStubServers().get(0).getPassword()), "secret-pw");
    const std::string printed = str(pMessage->toString());
    // The entries carry the password for the receiver, as checked above, but the printed form must
    // not show it.
    EXPECT_EQ(printed.find("secret-pw"), std::string::npos) << printed;
}

}  // namespace
