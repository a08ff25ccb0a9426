// The backup and archive states against a library client over loopback:
// which sessions an open reserves, what the answer names, how samples end
// the requests and when an increment-version request brings the version
// delete.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-incrementversionmessage.h"
#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-serviceresponsemessage.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "dravik/planner/brevikserver.h"
#include "dravik/planner/qel-para.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-number.h"
#include "tests/dravik/handlers/handlers-test-support.h"
#include "tests/dravik/processadmin/libraryclient-support.h"
#include "tests/dravik/processadmin/sormistate-support.h"

namespace {

using libtest::narrow;
using libtest::wide;

using BackupStateTest = libtest::SormiStateTest;

// One open request and the sessions it should take. A redoLogCopies above 0 switches the planner
// to archive backup with that many copies. An empty reservedPositions means that every session
// must keep the state it had before the open.
struct OpenCase {
    const char* name;
    const char* function;
    int32_t mode;
    int32_t redoLogCopies;  // 0: the profile's backup mode
    bool firstBusy;         // the first session in use before the open
    int32_t status;
    std::vector<int32_t> reservedPositions;  // positions in the controller's order
};

// Has to stay in the namespace of OpenCase, because gtest finds it by argument-dependent lookup.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

// The shared fixture is already a gtest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second ::testing::Test base.
class BackupOpenTest : public BackupStateTest, public ::testing::WithParamInterface<OpenCase> {};

// Compares the session states before and after one open, then checks that the answer names exactly
// the sessions that changed. For a first session in use and one free, the states go from 2, 0 to
// 2, 1, and the answer has to name the second session alone.
TEST_P(BackupOpenTest, TheOpenReservesFreeSessionsOrReleasesThem)
{
    const OpenCase& e = GetParam();
    auto pcAssociation = startService(e.function);
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    {
        // What getSessions() returns is held while the planner's parameters change and is given up
        // at the end of this block, before the client sends its open.
        const auto sessions = controler.getSessions();
        ASSERT_EQ(sessions.size(), 2u);
        if (e.redoLogCopies > 0) {
            controler.getPlanner().editParameters().bi_backup = QEL_Para::ARCHIVE_BACKUP;
            controler.getPlanner().editParameters().redologs = e.redoLogCopies;
        }
        if (e.firstBusy) {
            (*sessions.begin())->setState(2);
        }
    }
    // Taken after the first session was marked busy, so that its state 2 belongs to the starting
    // point and must survive the open. Each pair holds the session's index and its state.
    const auto before = sessionStates(controler);
    std::unique_ptr<QEL_SormiOpenResponseMessage> pResponse = open("piece_1", e.mode);
    ASSERT_NE(pResponse, nullptr);
    EXPECT_EQ(pResponse->getStatus(), e.status);
    const auto after = sessionStates(controler);
    std::vector<int32_t> expected;
    for (size_t i = 0; i < before.size(); ++i) {
        // The table speaks of positions in the controller's order, while the answer names sessions
        // by index. The position is used here to find the pair, and the index in that pair is what
        // goes into the expected list.
        const bool reserved =
            std::find(e.reservedPositions.begin(), e.reservedPositions.end(), int32_t(i)) != e.reservedPositions.end();
        EXPECT_EQ(after[i].second, reserved ? 1 : before[i].second) << "session " << i;
        if (reserved) {
            expected.push_back(before[i].first);
        }
    }
    // A refused open has no backup message attached, so the checks on the open result below apply
    // to a successful one only.
    if (e.status != QEL_SormiOpenResponseMessage::SUCCESS) {
        EXPECT_FALSE(pResponse->hasAttachment());
        return;
    }
    const QEL_BackupMessage& backup = QEL_BackupMessage::asBackupMessage(pResponse->getOpenResult());
    ASSERT_EQ(backup.getDataKeys().size(), 1);
    EXPECT_EQ(narrow(backup.getDataKeys().getFirst().getFileName()), "piece_1");
    EXPECT_EQ(narrow(backup.getDataKeys().getFirst().getBackupId()), narrow(controler.getBackupId()));
    // No row sets the number of versions, so this is the value the service has from its start.
    EXPECT_EQ(backup.getVersionsToKeep(), 5u);
    // The flag is expected for just those rows that switched the planner to archive backup with a
    // number of copies.
    EXPECT_EQ(backup.getHanaFlag(), e.redoLogCopies > 0);
    // Stays 1 even when two copies are asked for: the second copy shows as a second server entry,
    // not as a higher number here.
    EXPECT_EQ(backup.getCopyNumber(), 1);
    // The session is named in the value the data mover reports back.
    std::vector<int32_t> named;
    for (int32_t i = 0; i < backup.getServers().size(); ++i) {
        const QEL_ServerInfo& server = backup.getServers().get(i);
        EXPECT_EQ(narrow(server.getServerName()), "SRVA");
        EXPECT_EQ(narrow(server.getNodeName()), "NODEA");
        named.push_back(int32_t(server.getServerValue()));
    }
    // The order counts too. For two copies, the entries must come in the controller's order of
    // sessions, although both name the same server and node.
    EXPECT_EQ(named, expected);
}

// Both full backups take a single session, the first one that is free. The last row has one free
// session for two copies, and it must read 0 again afterwards: an open gets all the sessions it
// needs or keeps none.
INSTANTIATE_TEST_SUITE_P(Opens, BackupOpenTest,
                         ::testing::Values(OpenCase{"FullTakesTheOneFreeSession",
                                                    "backup",
                                                    QEL_SormiOpenMessage::BACKUP,
                                                    0,
                                                    true,
                                                    QEL_SormiOpenResponseMessage::SUCCESS,
                                                    {1}},
                                           OpenCase{"FullTakesTheFirstOfTwoFree",
                                                    "backup",
                                                    QEL_SormiOpenMessage::BACKUP,
                                                    0,
                                                    false,
                                                    QEL_SormiOpenResponseMessage::SUCCESS,
                                                    {0}},
                                           OpenCase{"ArchiveOfTwoCopiesTakesBoth",
                                                    "archive",
                                                    QEL_SormiOpenMessage::ARCHIVE,
                                                    2,
                                                    false,
                                                    QEL_SormiOpenResponseMessage::SUCCESS,
                                                    {0, 1}},
                                           OpenCase{"ArchiveOfTwoCopiesWithOneFreeKeepsItFree",
                                                    "archive",
                                                    QEL_SormiOpenMessage::ARCHIVE,
                                                    2,
                                                    true,
                                                    QEL_SormiOpenResponseMessage::NO_IDLE_SESSIONS,
                                                    {}}),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// The service has two sessions, so three copies cannot be served and the first open is refused.
// The second open asks for two copies and needs both sessions, so it would fail if the first had
// kept even one of them.
TEST_F(BackupStateTest, AnOpenWithoutFreeSessionsLeavesTheNextOpenItsSessions)
{
    auto pcAssociation = startService("archive");
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    {
        const auto sessions = controler.getSessions();
        controler.getPlanner().editParameters().bi_backup = QEL_Para::ARCHIVE_BACKUP;
        controler.getPlanner().editParameters().redologs = 3;
    }
    std::unique_ptr<QEL_SormiOpenResponseMessage> pFirst = open("piece_1", QEL_SormiOpenMessage::ARCHIVE);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->getStatus(), QEL_SormiOpenResponseMessage::NO_IDLE_SESSIONS);
    {
        const auto sessions = controler.getSessions();
        // Lowering the copies from 3 to 2 is the only change between the two opens, and no session
        // is reset by hand. A success below therefore shows that the refused open itself left both
        // sessions free.
        controler.getPlanner().editParameters().redologs = 2;
    }
    std::unique_ptr<QEL_SormiOpenResponseMessage> pSecond = open("piece_2", QEL_SormiOpenMessage::ARCHIVE);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pSecond->getStatus(), QEL_SormiOpenResponseMessage::SUCCESS);
    EXPECT_EQ(QEL_BackupMessage::asBackupMessage(pSecond->getOpenResult()).getServers().size(), 2);
}

TEST_F(BackupStateTest, AnOpenWithTheFlagAndTooFewSessionsIsRefusedAndReservesNothing)
{
    auto pcAssociation = startService("archive");
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    {
        const auto sessions = controler.getSessions();
        controler.getPlanner().editParameters().bi_backup = QEL_Para::ARCHIVE_BACKUP;
        controler.getPlanner().editParameters().redologs = 3;
    }
    // The same shortage of three copies on two sessions, but with the third argument true. The
    // refusal then reaches the client as an exception with a message number, not as a response
    // with a status.
    QEL_SormiOpenMessage message(QEL_WString(u"piece_1"), QEL_SormiOpenMessage::ARCHIVE, true, 0);
    try {
        mClient->sendSerializable(&message, 60);
        // This records a failure without leaving the test, so the session states below are checked
        // in either case.
        ADD_FAILURE() << "the open was answered";
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMessage().getNumber(), 9211);
    }
    for (const auto& [index, state] : sessionStates(controler)) {
        EXPECT_EQ(state, 0) << "session " << index;
    }
}

// The number of states is the number of objects opened: the first state is reported for piece_1,
// the second for piece_2 and so on. In the rows below, 3 stands for complete, 2 for failed and 1
// for still reading.
struct SampleCase {
    const char* name;
    std::vector<int32_t> states;  // of piece_1, piece_2, ...
    bool successful;
};

void PrintTo(const SampleCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackupProgressTest : public BackupStateTest, public ::testing::WithParamInterface<SampleCase> {};

// Opens one object after the other and collects a sample for each, then hands them over in a
// single report. The run counts as successful only if every opened object was reported complete.
TEST_P(BackupProgressTest, SamplesEndTheirRequests)
{
    const SampleCase& e = GetParam();
    auto pcAssociation = startService("backup");
    ASSERT_NE(pcAssociation, nullptr);
    QEL_PerformanceMessage report;
    for (size_t i = 0; i < e.states.size(); ++i) {
        const std::string name = "piece_" + std::to_string(i + 1);
        std::unique_ptr<QEL_SormiOpenResponseMessage> pResponse = open(name, QEL_SormiOpenMessage::BACKUP);
        ASSERT_NE(pResponse, nullptr);
        ASSERT_EQ(pResponse->getStatus(), QEL_SormiOpenResponseMessage::SUCCESS);
        QEL_PerformanceMessage::Head sample;
        // The sample has to carry the name used in the open, since the name is what the two have
        // in common.
        sample.mName = wide(name);
        sample.mState = e.states[i];
        report.addSample(sample);
        // The client hands the session back before the next object.
        for (const auto& pcSession : pcAssociation->getControler()->getSessions()) {
            // Each backup open reserves one of the two sessions, so without this reset a row with
            // three states would find none free for its third open.
            pcSession->setState(0);
        }
    }
    // The report goes straight to the association here, not through the client as the opens did,
    // and its effect is read from the controller on the next line.
    pcAssociation->progress(report);
    EXPECT_EQ(pcAssociation->getControler()->wasSuccessful(), e.successful);
}

// The first object is complete in each row, so the second decides. A failed one and one still
// being read both keep the run from being successful.
INSTANTIATE_TEST_SUITE_P(Samples, BackupProgressTest,
                         ::testing::Values(SampleCase{"CompleteAndFailed", {3, 2}, false},
                                           SampleCase{"BothComplete", {3, 3}, true},
                                           SampleCase{"OneStillReading", {3, 1}, false}),
                         [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// The announced number is sent unchanged with each request. The length of attached sets how many
// requests are sent, and its entries say which answers must bring the version delete.
struct VersionCase {
    const char* name;
    int32_t versionLimit;
    int32_t announced;
    std::vector<bool> attached;  // per request sent
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class IncrementVersionTest : public BackupStateTest, public ::testing::WithParamInterface<VersionCase> {};

// With two requests announced, the first answer is empty and the second brings the version delete.
// With 0 announced, the first request already brings it. A version limit of 0 suppresses it
// however many requests arrive.
TEST_P(IncrementVersionTest, OnlyTheLastAnnouncedRequestBringsTheVersionDelete)
{
    const VersionCase& e = GetParam();
    auto pcAssociation = startService("backup");
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    {
        const auto sessions = controler.getSessions();
        controler.getPlanner().editParameters().max_versions = e.versionLimit;
        // Cleared at the start, so that a true value at the end of the test can only come from the
        // requests sent below.
        controler.getPlanner().editParameters().versioning = false;
    }
    for (size_t i = 0; i < e.attached.size(); ++i) {
        QEL_IncrementVersionMessage request;
        request.setValue(e.announced);
        QEL_OnlyPointer<QEL_Serializable> pAnswer = mClient->sendSerializable(&request, 60);
        auto* pResponse = dynamic_cast<QEL_ServiceResponseMessage*>(pAnswer.get());
        ASSERT_NE(pResponse, nullptr) << i;
        // The result is 0 with or without an attachment: a request that brings no version delete
        // is still answered as a success.
        EXPECT_EQ(pResponse->getResult(), 0) << i;
        QEL_OnlyPointer<QEL_Serializable> pAttachment(pResponse->getAttachment());
        ASSERT_EQ(pAttachment.get() != nullptr, bool(e.attached[i])) << i;
        if (pAttachment.get() == nullptr) {
            continue;
        }
        auto* pDelete = dynamic_cast<QEL_VersionDeleteMessage*>(pAttachment.get());
        ASSERT_NE(pDelete, nullptr);
        // The number to keep is the limit set in the planner above, not the number of requests
        // announced.
        EXPECT_EQ(pDelete->getVersionsToKeep(), e.versionLimit);
        const QEL_VersionDeleteMessage::ZarnInfo& info = pDelete->getZarnInfo();
        EXPECT_EQ(narrow(info.getBackupIdPrefix()), narrow(controler.getBackupIdPrefix()));
        EXPECT_EQ(narrow(info.getBackupId()), narrow(controler.getBackupId()));
        // Two sessions on one server and class: one stub.
        ASSERT_EQ(info.getStubServers().size(), 1);
        EXPECT_EQ(narrow(info.getStubServers().getFirst().getServerName()), "SRVA");
        EXPECT_EQ(narrow(info.getStubServers().getFirst().getServerLabel()), "BACK");
        ASSERT_EQ(info.getInquireServers().size(), 1);
        EXPECT_EQ(narrow(info.getInquireServers().getFirst().getServerName()), "SRVA");
        // Stubs and inquiries differ in their label. The stub names the class BACK it is written
        // to, while the inquiry leaves the class empty and so names the server alone.
        EXPECT_EQ(narrow(info.getInquireServers().getFirst().getServerLabel()), "");
    }
    const auto sessions = controler.getSessions();
    // The planner's versioning setting has to be true exactly when one of the requests brought the
    // version delete, so it stays false for a limit of 0.
    EXPECT_EQ(controler.getPlanner().getParameters().versioning,
              std::find(e.attached.begin(), e.attached.end(), true) != e.attached.end());
}

INSTANTIATE_TEST_SUITE_P(Requests, IncrementVersionTest,
                         ::testing::Values(VersionCase{"LastOfTwo", 3, 2, {false, true}},
                                           VersionCase{"NoneAnnounced", 3, 0, {true}},
                                           VersionCase{"LimitZeroNeverDeletes", 0, 2, {false, false}}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             return std::string(info.param.name);
                         });

// Describes a second server, SRVOLD, that is added beside SRVA after the service has started. The
// last field says whether the version delete should ask it.
struct InquiredServerCase {
    const char* name;
    bool available;
    int32_t grantedSessions;
    bool usableForBackup;
    bool inquired;
};

void PrintTo(const InquiredServerCase& c, std::ostream* os)
{
    *os << c.name;
}

class IncrementVersionServerTest : public BackupStateTest, public ::testing::WithParamInterface<InquiredServerCase> {};

// The versions to give up are looked for on every server marked usable,
// also on those this run writes nothing to: older versions lie there too.
TEST_P(IncrementVersionServerTest, TheVersionDeleteAsksEveryUsableServer)
{
    const InquiredServerCase& c = GetParam();
    auto pcAssociation = startService("backup");
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    {
        const auto sessions = controler.getSessions();
        QEL_Para& planner = controler.getPlanner();
        // Must be above 0, as a limit of 0 brings no version delete and there would be no server
        // list to look at.
        planner.editParameters().max_versions = 2;
        auto pServer = std::make_unique<Brevikserver>();
        pServer->init(QEL_CString("SRVOLD"), 0);
        pServer->setNodeName(QEL_CString("NODEOLD"));
        pServer->setAvailable(c.available);
        pServer->setGrantedSessions(c.grantedSessions);
        pServer->setUsableForBackup(c.usableForBackup);
        planner.addBrevikserver(std::move(pServer));
    }
    QEL_IncrementVersionMessage request;
    // With nothing announced, the very first request brings the version delete, so a single one is
    // enough here.
    request.setValue(0);
    QEL_OnlyPointer<QEL_Serializable> pAnswer = mClient->sendSerializable(&request, 60);
    auto* pResponse = dynamic_cast<QEL_ServiceResponseMessage*>(pAnswer.get());
    ASSERT_NE(pResponse, nullptr);
    QEL_OnlyPointer<QEL_Serializable> pAttachment(pResponse->getAttachment());
    auto* pDelete = dynamic_cast<QEL_VersionDeleteMessage*>(pAttachment.get());
    ASSERT_NE(pDelete, nullptr);
    std::vector<std::string> inquired;
    const QEL_List<QEL_ServerInfo> servers = pDelete->getZarnInfo().getInquireServers();
    for (int32_t i = 0; i < servers.size(); ++i) {
        inquired.push_back(narrow(servers.get(i).getServerName()));
    }
    // SRVA is asked in every row, and SRVOLD, added to the planner later, must follow it, since
    // the lists are compared in order.
    std::vector<std::string> expected{"SRVA"};
    if (c.inquired) {
        expected.push_back("SRVOLD");
    }
    EXPECT_EQ(inquired, expected);
    // The stubs go only where this run writes.
    ASSERT_EQ(pDelete->getZarnInfo().getStubServers().size(), 1);
}

// Only availability decides. SRVOLD is asked without granted sessions and also when it is not
// usable for backups, but not when it is unavailable, even with two sessions and the backup flag
// set.
INSTANTIATE_TEST_SUITE_P(Table, IncrementVersionServerTest,
                         ::testing::Values(InquiredServerCase{"AvailableWithoutSessions", true, 0, true, true},
                                           InquiredServerCase{"AvailableNotForBackups", true, 2, false, true},
                                           InquiredServerCase{"NotAvailable", false, 2, true, false}),
                         [](const ::testing::TestParamInfo<InquiredServerCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
