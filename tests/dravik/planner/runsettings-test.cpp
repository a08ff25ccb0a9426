// The run settings that depend on the kind of operation, and the planner's
// accessors of its profile, usable servers and the running planners.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "library/base/qel-system.h"
#include "tests/dravik/planner/planner-test-support.h"

using namespace plannertest;

namespace {

// Builds planners with makePlanner, writes the inputs of a run into their parameters and checks
// what completeRunSettings() derives from them: batch and retries, versioning, backup id and
// prefix, and the trace file name. These tests set all inputs first, then make the one call, then
// read the results through getters, because the derived values do not exist before it. Tables of
// cases feed the parameterised tests, one planner per row. The remaining tests skip that call and
// look at the profile access, the filter over the servers and the list of living planners.
struct SettingsCase {
    const char* pName;
    const char* pFunction;
    int32_t databaseType;
    int32_t profileBatch;  // -1: not in the profile
    int32_t expectedBatch;
    int32_t expectedRetries;
};

// GoogleTest finds this overload through the argument's namespace and uses it wherever it prints a
// parameter. Without it a failing row would appear as a dump of the struct's bytes.
void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.pName;
}

// PlannerTest supplies the fixture and WithParamInterface adds GetParam(), so one test body runs
// once per row with a new fixture object each time.
class RunSettingsTest : public PlannerTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(RunSettingsTest, BatchAndRetries)
{
    const SettingsCase& c = GetParam();
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner(c.pFunction);
    pcPlanner->editParameters().database_type = c.databaseType;
    pcPlanner->editParameters().batch = c.profileBatch;
    // Every row starts with 3 retries, so an expected 0 proves that completeRunSettings()
    // overwrote the value and an expected 3 that it left it alone.
    pcPlanner->editParameters().file_retries = 3;
    // The id is given here, so these rows do not depend on a generated one, which
    // EmptyPrefixGivesDefaultPrefixAndNewId covers.
    pcPlanner->set_bid(QEL_WString("C11___A0K1ABCDEF"));
    EXPECT_EQ(pcPlanner->completeRunSettings(), 0);
    EXPECT_EQ(pcPlanner->getParameters().batch, c.expectedBatch);
    EXPECT_EQ(pcPlanner->getParameters().file_retries, c.expectedRetries);
}

// A missing batch (-1) becomes 1 for a backup but 0 for a restore, while a 0 or 1 from the profile
// stays for both. Inquire and delete end at 1 even from 0 or -1. In the last row database type 2
// outweighs the restore rule: batch goes from 0 to 1 and the retries from 3 to 0.
INSTANTIATE_TEST_SUITE_P(Kinds, RunSettingsTest,
                         ::testing::Values(SettingsCase{"BackupWithoutBatch", "backup", 1, -1, 1, 3},
                                           SettingsCase{"RestoreWithoutBatch", "restore", 1, -1, 0, 3},
                                           SettingsCase{"RestoreWithBatch", "restore", 1, 1, 1, 3},
                                           SettingsCase{"BackupWithBatchOff", "backup", 1, 0, 0, 3},
                                           SettingsCase{"InquireAlwaysBatch", "inquire", 1, 0, 1, 3},
                                           SettingsCase{"DeleteAlwaysBatch", "delete", 1, -1, 1, 3},
                                           SettingsCase{"SormiBatchNoRetries", "restore", 2, 0, 1, 0}),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) {
                             // The name becomes part of the test name, so it has to be unique
                             // within the table and made of letters and digits.
                             return std::string(info.param.pName);
                         });

struct VersioningCase {
    const char* pName;
    const char* pCaller;
    const char* pBackup;
    const char* pRequest;
    int32_t maxVersions;
    bool expected;
};

void PrintTo(const VersioningCase& c, std::ostream* os)
{
    *os << c.pName;
}

class VersioningTest : public PlannerTest, public ::testing::WithParamInterface<VersioningCase> {};

TEST_P(VersioningTest, VersionDeletes)
{
    const VersioningCase& c = GetParam();
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("backup");
    pcPlanner->set_bi_caller(c.pCaller);
    pcPlanner->set_bi_backup(c.pBackup);
    pcPlanner->set_bi_request(c.pRequest);
    pcPlanner->editParameters().max_versions = c.maxVersions;
    pcPlanner->set_bid(QEL_WString("C11___A0K1ABCDEF"));
    pcPlanner->completeRunSettings();
    EXPECT_EQ(pcPlanner->getParameters().versioning, c.expected);
}

// The first row is the one that turns versioning on. Each other row changes exactly one of its
// inputs (version count, backup kind, request or caller) and expects false, so every condition is
// shown to be necessary by itself.
INSTANTIATE_TEST_SUITE_P(Runs, VersioningTest,
                         ::testing::Values(VersioningCase{"FullNewTwoVersions", "BRBACKUP", "FULL", "NEW", 2, true},
                                           VersioningCase{"FullNewNoVersions", "BRBACKUP", "FULL", "NEW", 0, false},
                                           VersioningCase{"PartialBackup", "BRBACKUP", "PARTIAL", "NEW", 2, false},
                                           VersioningCase{"OldRequest", "BRBACKUP", "FULL", "OLD", 2, false},
                                           VersioningCase{"Brarchive", "BRARCHIVE", "FULL", "NEW", 2, false}),
                         [](const ::testing::TestParamInfo<VersioningCase>& info) {
                             return std::string(info.param.pName);
                         });

// The default prefix has 6 characters and the id 16, which leaves 10 generated ones. Those differ
// between runs, so just the length and the start are compared.
TEST_F(PlannerTest, EmptyPrefixGivesDefaultPrefixAndNewId)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("backup");
    pcPlanner->editParameters().bid_prefix = QEL_WString("");
    pcPlanner->completeRunSettings();
    EXPECT_EQ(str(pcPlanner->getBackupIdPrefix()), "SAP___");
    const std::string bid = str(pcPlanner->getBackupId());
    EXPECT_EQ(bid.size(), 16u);
    EXPECT_EQ(bid.substr(0, 6), "SAP___");
}

// Counterpart of the test above: a prefix and an id that are already set must come through
// unchanged, with nothing generated over them.
TEST_F(PlannerTest, GivenIdAndPrefixStay)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("backup");
    pcPlanner->editParameters().bid_prefix = QEL_WString("C11___");
    pcPlanner->set_bid(QEL_WString("C11___A0K1ABCDEF"));
    pcPlanner->completeRunSettings();
    EXPECT_EQ(str(pcPlanner->getBackupIdPrefix()), "C11___");
    EXPECT_EQ(str(pcPlanner->getBackupId()), "C11___A0K1ABCDEF");
}

struct TraceCase {
    const char* pName;
    int32_t databaseType;
    const char* pTraceFile;
    const char* pExpectedPattern;  // regex; HOST stands for the host name
};

void PrintTo(const TraceCase& c, std::ostream* os)
{
    *os << c.pName;
}

class TraceFileTest : public PlannerTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceFileTest, Suffixes)
{
    const TraceCase& c = GetParam();
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("backup");
    pcPlanner->editParameters().database_type = c.databaseType;
    pcPlanner->editParameters().tracefile = QEL_WString(c.pTraceFile);
    pcPlanner->set_bid(QEL_WString("C11___A0K1ABCDEF"));
    pcPlanner->completeRunSettings();
    std::string pattern = c.pExpectedPattern;
    // The host name differs between machines, so the expected pattern is completed at run time.
    const std::string host = str(QEL_System::getHostName());
    const size_t at = pattern.find("HOST");
    if (at != std::string::npos) {
        // The name is escaped before it enters the pattern: in db.local the dot becomes \. and no
        // longer matches any character. The 4 is the length of the placeholder HOST, and patterns
        // without it skip this step.
        pattern.replace(at, 4, std::regex_replace(host, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
    }
    // regex_match has to cover the whole name, so a missing, doubled or additional suffix fails.
    // The name is printed because the pattern alone would not show what was produced.
    EXPECT_TRUE(std::regex_match(str(pcPlanner->getParameters().tracefile), std::regex(pattern)))
        << str(pcPlanner->getParameters().tracefile);
}

// Type 1 adds just .dravik. Type 3 first adds the host and a time stamp of 14 digits, 20 followed
// by twelve more. An empty file name still receives the suffixes and then starts with a dot.
INSTANTIATE_TEST_SUITE_P(Files, TraceFileTest,
                         ::testing::Values(TraceCase{"Plain", 1, "/trc/op.trc", R"(/trc/op\.trc\.dravik)"},
                                           TraceCase{"PlainWithoutFile", 1, "", R"(\.dravik)"},
                                           TraceCase{"HanaHostAndTime", 3, "/trc/op.trc",
                                                     R"(/trc/op\.trc\.HOST\.20[0-9]{12}\.dravik)"},
                                           TraceCase{"HanaWithoutFile", 3, "", R"(\.HOST\.20[0-9]{12}\.dravik)"}),
                         [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.pName); });

TEST_F(PlannerTest, ProfileMissingIsIllegalAccess)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("backup");
    // The lambda delays getProfile() until the helper runs it, so the raised error can be turned
    // into a number and compared.
    EXPECT_EQ(raisedNumber([&] { pcPlanner->getProfile(); }), 9201);
}

TEST_F(PlannerTest, UsableServersKeepListOrder)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("backup");
    // S2 fails on availability alone and S3 on its granted sessions alone, so each expected list
    // below shows which of the two conditions was applied.
    const struct {
        const char* pName;
        bool available;
        int32_t granted;
    } entries[] = {{"S1", true, 2}, {"S2", false, 2}, {"S3", true, 0}, {"S4", true, 1}};
    for (const auto& entry : entries) {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(entry.pName), 0);
        pServer->setAvailable(entry.available);
        pServer->setGrantedSessions(entry.granted);
        pServer->setUsableForBackup(true);
        // The planner takes over the server; pServer is empty after this line and must not be used
        // again.
        pcPlanner->addBrevikserver(std::move(pServer));
    }
    // Turns the pointers into names so that one comparison checks both the members and their
    // order.
    const auto names = [](const std::vector<Brevikserver*>& list) {
        std::vector<std::string> result;
        for (const Brevikserver* pServer : list) {
            result.push_back(str(pServer->getBREVIKServername()));
        }
        return result;
    };
    // By default a server must be available and have a granted session, which drops S2 and S3.
    // INQUIRE does without the granted session and keeps S3; PASSWORD also accepts the unavailable
    // S2.
    EXPECT_EQ(names(pcPlanner->getUsableServers()), (std::vector<std::string>{"S1", "S4"}));
    EXPECT_EQ(names(pcPlanner->getUsableServers(QEL_Para::INQUIRE)), (std::vector<std::string>{"S1", "S3", "S4"}));
    EXPECT_EQ(names(pcPlanner->getUsableServers(QEL_Para::PASSWORD)),
              (std::vector<std::string>{"S1", "S2", "S3", "S4"}));
}

TEST_F(PlannerTest, RunningPlannersAreTheLivingOnes)
{
    // Other planners may be alive in the same process, so the counts below are relative to this
    // one.
    const size_t before = QEL_Para::getRunningPlanners().size();
    QEL_CountedPointer<QEL_Para> pcFirst = makePlanner("backup");
    {
        // The second planner is held by this block alone, and its end must take it off the list.
        // The list holds counted pointers, so a result kept beyond the block could keep that
        // planner alive and spoil the count.
        QEL_CountedPointer<QEL_Para> pcSecond = makePlanner("restore");
        EXPECT_EQ(QEL_Para::getRunningPlanners().size(), before + 2);
    }
    const auto living = QEL_Para::getRunningPlanners();
    ASSERT_EQ(living.size(), before + 1);
    bool found = false;
    // The count would also fit if the wrong planner had stayed, so the addresses are compared.
    for (const QEL_CountedPointer<QEL_Para>& pcPlanner : living) {
        found = found || pcPlanner.get() == pcFirst.get();
    }
    EXPECT_TRUE(found);
}

}  // namespace
