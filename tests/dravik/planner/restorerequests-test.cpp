// The planner's side of a restore against the real restore supervisor: the
// requests it builds per session, per server and one file at a time, the
// sessions they hold, the file states they set, the pending count, the
// answers, the return code at the end and the file modes applied.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "common/messages/qel-trevlerestoremessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-vqmfile.h"
#include "dravik/planner/para.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "tests/dravik/planner/heap-counter-test-support.h"
#include "tests/dravik/planner/planner-test-support.h"
#include "tests/dravik/planner/standin-test-support.h"
#include "tests/dravik/planner/stat-counter-test-support.h"
#include "tests/dravik/restore/restore-test-support.h"
#include "tests/library/base/block-counter-test-support.h"

using namespace plannertest;

namespace {

// kSrvA and kSrvA2 share the server name and differ only in the second argument. The planner's
// servers are found by name, so sessions taken for either one count against the single SRVA that
// addServer() makes.
const QEL_ServerInfo kSrvA = restoretest::server("SRVA", "MC1");
const QEL_ServerInfo kSrvA2 = restoretest::server("SRVA", "MC2");
const QEL_ServerInfo kSrvB = restoretest::server("SRVB", "MC1");
// One backup ID runs through the list lines, the inquiry records and the located keys of the
// planner tests. They must agree, because a data key is built from both the file name and this ID.
const char* const kBid = "ABCDEFGHIJKLMNOP";

std::vector<std::string> filesOf(const QEL_RestoreMessage& message)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < message.getDataKeys().size(); ++i) {
        out.push_back(str(message.getDataKey(i).getFileName()));
    }
    return out;
}

// The real supervisor, with the calls the planner makes counted and an
// answer that can be scripted instead of processed.
class CountingSupervisor : public QEL_RestoreSupervisor {
public:
    explicit CountingSupervisor(int32_t copy) : QEL_RestoreSupervisor(copy) {}
    // The call is counted before it is passed on, so an unchanged count proves that the planner
    // answered from its own session book-keeping and never came here.
    QEL_OnlyPointer<QEL_RestoreMessage> getRestoreMessageForServer(const QEL_ServerInfo& server) override
    {
        ++serverCalls;
        return QEL_RestoreSupervisor::getRestoreMessageForServer(server);
    }
    // A scripted message is handed out once: it is cloned, the pointer is cleared, and the next
    // call goes to the real supervisor again. The planner gets a copy of its own, so the test's
    // message can stay on the stack.
    QEL_OnlyPointer<QEL_RestoreMessage> getRestoreMessageForSession(int32_t sessionIndex) override
    {
        if (pScripted != nullptr) {
            QEL_OnlyPointer<QEL_RestoreMessage> copy(pScripted->clone());
            pScripted = nullptr;
            return copy;
        }
        return QEL_RestoreSupervisor::getRestoreMessageForSession(sessionIndex);
    }
    // With scripted answers every session index belongs to SRVA. A scripted message carries an
    // index the real supervisor never gave out, so the base class has no session to look up for
    // it.
    QEL_ServerInfo getServerInfo(int32_t sessionIndex) override
    {
        return scriptedAnswers ? kSrvA : QEL_RestoreSupervisor::getServerInfo(sessionIndex);
    }
    // Scripted answers are counted but not processed: the result is true, meaning the restore goes
    // on, and neither the operations nor the retry handler is reached. This lets a test send an
    // answer that matches no request.
    bool handleRestoreResponse(const QEL_RestoreResponseMessage& response) override
    {
        ++answers;
        return scriptedAnswers ? true : QEL_RestoreSupervisor::handleRestoreResponse(response);
    }
    int32_t serverCalls = 0;
    int32_t answers = 0;
    bool scriptedAnswers = false;
    // Borrowed, not owned: the message has to live until the next request by session has cloned
    // it.
    const QEL_RestoreMessage* pScripted = nullptr;
};

class RestoreRequestTest : public PlannerTest {
protected:
    // Runs before each test and leaves the planner without servers and without a supervisor; those
    // come from addServer() and list(). The request tests add at most 4 server sessions, below the
    // 8 set here, so a server's own limit is the one they meet.
    void SetUp() override
    {
        PlannerTest::SetUp();
        mpcClient = std::make_shared<RecordingClient>(0);
        mpcPlanner = QEL_CountedPointer<Para>(new Para(mpcClient, QEL_WString(path("init.vqm").c_str())));
        mpcPlanner->set_bi_function("restore");
        mpcPlanner->editParameters().sessions = 8;
    }
    // Sets the configured and the granted sessions to the same number, so that number is the
    // server's limit in the tests. The planner takes ownership, and the reference returned points
    // into its list.
    Brevikserver& addServer(const char* pName, int32_t sessions)
    {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(pName), 0);
        pServer->setSessions(sessions);
        pServer->setGrantedSessions(sessions);
        pServer->setAvailable(true);
        pServer->setUsableForBackup(true);
        return mpcPlanner->addBrevikserver(std::move(pServer));
    }
    // The restore list ("<name>" or "<name> <target>" lines) and, per name,
    // the copies the inquiry found; the supervisor gets the same list.
    void list(const std::string& lines, const std::vector<std::pair<std::string, int32_t>>& copies,
              int32_t activeCopy = 1)
    {
        // Puts the backup ID in front of each line. "/f1\n/f2" is cut at 3, start moves to 4, and
        // the second search finds no line end, so substr() takes the rest and start jumps to the
        // size. The text becomes two lines, each ended by a newline; a newline at the end of the
        // input adds no empty line.
        std::string text;
        size_t start = 0;
        while (start < lines.size()) {
            const size_t end = lines.find('\n', start);
            text += std::string(kBid) + " " + lines.substr(start, end - start) + "\n";
            start = end == std::string::npos ? lines.size() : end + 1;
        }
        mpcPlanner->editParameters().input_text = QEL_CString(text.c_str());
        ASSERT_GT(mpcPlanner->readrestorefile(), 0);
        // The copies are given apart from the lines because one listed name may have several:
        // {"/f1", 1} and {"/f1", 2} make two records for one line. Each record carries the backup
        // ID of the line it belongs to.
        for (const auto& [name, copy] : copies) {
            auto pEntry = std::make_unique<Fileinfo>(QEL_CString(name.c_str()));
            pEntry->backupId = QEL_WString(kBid);
            pEntry->copy = copy;
            pEntry->size = 10;
            mpcPlanner->addInquireinfo(pEntry);
        }
        // The counted pointer handed to the planner owns the supervisor. mpSupervisor is only a
        // view of it, kept so that tests can read the counters and set the scripts after the
        // hand-over.
        mpSupervisor = new CountingSupervisor(activeCopy);
        mpcPlanner->setRestoreSupervisor(QEL_CountedPointer<QEL_RestoreSupervisor>(mpSupervisor));
        // Both handlers write into mVerdicts. The retry handler gets an empty script here; a test
        // that needs a retry decision installs its own handler after list() returns.
        QEL_OnlyPointer<QEL_RestoreSupervisor::OperationsHandler> operations(
            new restoretest::RecordingOperations(&mVerdicts));
        QEL_OnlyPointer<QEL_RestoreSupervisor::RetryHandler> retry(new restoretest::ScriptedRetry(&mVerdicts, {}));
        mpSupervisor->setOperationsHandler(operations);
        mpSupervisor->setRetryHandler(retry);
        // The supervisor is filled from the planner's own inquiry records rather than from the
        // test's text, so the two sides work on the same files and targets.
        std::vector<Fileinfo> records;
        mpcPlanner->getnextinquirefiles(records);
        mpSupervisor->addInquireData(records.data(), static_cast<int32_t>(records.size()));
    }
    // Only collects: nothing reaches the planner until the test passes mInquired to
    // addInquiredData(). Calling it twice for one name with different copy numbers gives the file
    // two stored copies.
    void found(const char* pName, const QEL_MuxKey& location)
    {
        mInquired.addLocation(QEL_DataKey(QEL_WString(pName), QEL_WString(kBid)), location, 10.0);
    }
    // "<name>/<copy>/<state>/<session>" of every restore entry.
    std::vector<std::string> entries()
    {
        std::vector<std::string> out;
        for (const auto& pEntry : mpcPlanner->getRestoreList()) {
            out.push_back(str(pEntry->name) + "/" + std::to_string(pEntry->copy) + "/" + std::to_string(pEntry->state) +
                          "/" + std::to_string(pEntry->session));
        }
        return out;
    }
    int32_t used(const char* pServer)
    {
        return mpcPlanner->findBrevikserver(QEL_WString(pServer))->getSessionUseCount();
    }
    // Builds the answer a request would get, with one status for all its files. The locations have
    // to be echoed, because the planner gives back one session for each location in the answer;
    // without them the server would stay in use.
    static QEL_RestoreResponseMessage answerOf(const QEL_RestoreMessage& message, int32_t status)
    {
        QEL_RestoreResponseMessage response;
        response.setSessionIndex(message.getSessionIndex());
        for (int32_t i = 0; i < message.getDataKeys().size(); ++i) {
            response.putFileResult(message.getDataKey(i), status);
        }
        for (int32_t i = 0; i < message.getMuxKeys().size(); ++i) {
            response.addLocation(message.getMuxKey(i));
        }
        // A failed answer also gives the first stored object a result of its own, so a request
        // answered with a non-zero status must hold at least one mux key.
        if (status != 0) {
            response.putLocationResult(message.getMuxKey(0), 5);
        }
        return response;
    }

    std::shared_ptr<RecordingClient> mpcClient;
    QEL_CountedPointer<Para> mpcPlanner;
    // Null until list() has run; a test that never calls list() has a planner without a
    // supervisor.
    CountingSupervisor* mpSupervisor = nullptr;
    QEL_InquiredMessage mInquired;
    std::vector<std::string> mVerdicts;
};

TEST_F(RestoreRequestTest, ServerAtItsLimitAnswersNoneWithoutAskingTheSupervisor)
{
    addServer("SRVA", 1);
    list("/f1\n/f2", {{"/f1", 1}, {"/f2", 1}});
    found("/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    found("/f2", restoretest::key(kSrvA, 1, 1, "o2"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));

    // The first request takes the only session of SRVA. The second gets null while serverCalls
    // stays at 1, so the refusal is the planner's own, and it changes neither the use count nor
    // the pending count.
    QEL_OnlyPointer<QEL_RestoreMessage> first = mpcPlanner->getRestoreMessageForServer(kSrvA);
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(mpSupervisor->serverCalls, 1);
    EXPECT_EQ(mpcPlanner->getRestoreMessageForServer(kSrvA).get(), nullptr);
    EXPECT_EQ(mpSupervisor->serverCalls, 1);
    EXPECT_EQ(used("SRVA"), 1);
    EXPECT_EQ(mpcPlanner->getPendingRestoreMessages(), 1);
}

TEST_F(RestoreRequestTest, SupervisorWithoutARequestGetsTheSessionBack)
{
    addServer("SRVA", 2);
    addServer("SRVB", 2);
    list("/f1", {{"/f1", 1}});
    found("/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));

    // Nothing is stored on SRVB, so the supervisor is asked once and has no request. No session
    // may stay counted after that, neither on the server nor in the planner's total; otherwise
    // each fruitless question would cost SRVB one of its two sessions.
    EXPECT_EQ(mpcPlanner->getRestoreMessageForServer(kSrvB).get(), nullptr);
    EXPECT_EQ(mpSupervisor->serverCalls, 1);
    EXPECT_EQ(used("SRVB"), 0);
    EXPECT_EQ(mpcPlanner->getsessions(), 0);
    EXPECT_FALSE(mpcPlanner->hasPendingRestoreMessages());
}

TEST_F(RestoreRequestTest, RequestFromTheSecondCopyLeavesTheFirstOtherCopy)
{
    addServer("SRVA", 2);
    // The last argument makes copy 2 the supervisor's active copy, and the only location found
    // below is of that copy as well.
    list("/f1", {{"/f1", 1}, {"/f1", 2}}, 2);
    found("/f1", restoretest::key(kSrvA, 2, 1, "second"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));

    QEL_OnlyPointer<QEL_RestoreMessage> message = mpcPlanner->getRestoreMessageForServer(kSrvA);
    ASSERT_NE(message.get(), nullptr);
    const std::string session = std::to_string(message->getSessionIndex() + 1);
    // The restore list need not hold the copies in ascending order, hence the sort. Only the entry
    // of the requested copy gets the session; the other becomes OTHER_COPY and keeps -1, unlike
    // the one-file requests further down, where both entries carry it.
    std::vector<std::string> got = entries();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"/f1/1/14/-1", "/f1/2/41/" + session}));
}

TEST_F(RestoreRequestTest, ThreeStoredObjectsOfAnAnswerGiveBackThreeSessions)
{
    addServer("SRVA", 4);
    list("/f1", {{"/f1", 1}});
    found("/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));
    mpSupervisor->scriptedAnswers = true;
    // Sessions are taken directly, without a request, so the use count rises to 3 while the
    // pending count stays at 0.
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(mpcPlanner->requestSessionForServer(kSrvA));
    }
    // The answer holds three stored objects and no file result. Each object releases one session,
    // 3 - 3 = 0, but the answer counts as one message, so the pending count goes from 0 to -1 and
    // not to -3.
    QEL_RestoreResponseMessage response;
    for (const char* pObject : {"a", "b", "c"}) {
        response.addLocation(restoretest::key(kSrvA, 1, 1, pObject));
    }

    EXPECT_TRUE(mpcPlanner->handleRestore(response));
    EXPECT_EQ(used("SRVA"), 0);
    EXPECT_EQ(mpSupervisor->answers, 1);
    EXPECT_EQ(mpcPlanner->getPendingRestoreMessages(), -1);
}

TEST_F(RestoreRequestTest, AnswerAfterTheStopOnlyLowersTheCount)
{
    addServer("SRVA", 4);
    list("/f1", {{"/f1", 1}});
    found("/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));
    QEL_OnlyPointer<QEL_RestoreMessage> message = mpcPlanner->getRestoreMessageForServer(kSrvA);
    ASSERT_NE(message.get(), nullptr);
    // The stop counts as a pending message too: the request and the stop make the 2 checked below.
    // Taking another session adds nothing to that count.
    mpcPlanner->send_stop_msg(2);
    ASSERT_TRUE(mpcPlanner->requestSessionForServer(kSrvA));
    EXPECT_EQ(mpcPlanner->getPendingRestoreMessages(), 2);

    // After the stop an answer returns false and is not passed to the supervisor. It still has to
    // be counted, 2 - 1 = 1, so that only the stop itself remains pending.
    EXPECT_FALSE(mpcPlanner->handleRestore(answerOf(*message, 0)));
    EXPECT_EQ(mpcPlanner->getPendingRestoreMessages(), 1);
    EXPECT_EQ(mpSupervisor->answers, 0);
    EXPECT_EQ(used("SRVA"), 1);
}

// The status is what the answer reports for its file, and rc is the planner's return code after
// it: 0 leads to 0, and a failed file with status 1 leads to 2.
struct EndCase {
    const char* pName;
    int32_t status;
    int32_t rc;
};

// GoogleTest finds this overload by argument-dependent look-up and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.pName;
}

// The base fixture is already a GoogleTest test class, so only the parameter interface is added.
// TestWithParam would bring in a second testing::Test base.
class RestoreEndTest : public RestoreRequestTest, public ::testing::WithParamInterface<EndCase> {};

// One file over one session: the answer ends the restore, the return code
// comes from the supervisor's verdict, the stop goes out and stays pending.
TEST_P(RestoreEndTest, LastAnswerComputesTheReturnCodeAndStops)
{
    const EndCase& c = GetParam();
    addServer("SRVA", 1);
    list("/f1 /back/f1", {{"/f1", 1}});
    found("/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));
    std::vector<std::string> servers;
    QEL_RestoreSupervisor::ServerIterator iter = mpcPlanner->getRestoreServers();
    // The iterator starts in front of the first server, so next() has to succeed before current()
    // may be read.
    while (iter.next()) {
        servers.push_back(str(iter.current().getServerName()));
    }
    EXPECT_EQ(servers, std::vector<std::string>{"SRVA"});
    QEL_OnlyPointer<QEL_RestoreMessage> message = mpcPlanner->getRestoreMessageForServer(kSrvA);
    ASSERT_NE(message.get(), nullptr);
    EXPECT_EQ(entries(), std::vector<std::string>{"/f1/1/41/" + std::to_string(message->getSessionIndex() + 1)});
    EXPECT_EQ(mpcPlanner->getRestoreMessageForServer(kSrvA).get(), nullptr);

    // False tells the caller that the restore is over. The pending count is 1 before the call,
    // drops to 0 with the answer and rises to 1 again with the stop, which has not been answered
    // yet.
    EXPECT_FALSE(mpcPlanner->handleRestore(answerOf(*message, c.status)));
    EXPECT_EQ(mpcPlanner->getRc(), c.rc);
    EXPECT_EQ(mpcClient->postedWith("stop"), std::vector<std::string>{"stop"});
    EXPECT_EQ(used("SRVA"), 0);
    EXPECT_EQ(mpcPlanner->getPendingRestoreMessages(), 1);
}

// The generator's strings become part of the test names, so they must be unique within the suite
// and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Verdicts, RestoreEndTest,
                         ::testing::Values(EndCase{"Restored", 0, 0}, EndCase{"Failed", 1, 2}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.pName); });

TEST_F(RestoreRequestTest, SessionRequestCountsTheSessionOfItsServer)
{
    addServer("SRVA", 2);
    list("/f1", {{"/f1", 1}});
    found("/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));
    mpSupervisor->scriptedAnswers = true;
    // The supervisor never opened session 3, so the message is scripted and getServerInfo()
    // answers SRVA for it. On this path the session index is given and the server follows from it,
    // yet the session must still be counted on that server.
    QEL_TrevleRestoreMessage scripted;
    scripted.addDataKey(QEL_DataKey(QEL_WString("/f1"), QEL_WString(kBid)));
    scripted.addMuxKey(restoretest::key(kSrvA, 1, 1, "o1"));
    scripted.setSessionIndex(3);
    mpSupervisor->pScripted = &scripted;

    QEL_OnlyPointer<QEL_RestoreMessage> message = mpcPlanner->getRestoreMessage(3);
    ASSERT_NE(message.get(), nullptr);
    // Session index 3 appears as 4 in the entry, because the planner stores the index plus one.
    EXPECT_EQ(entries(), std::vector<std::string>{"/f1/1/41/4"});
    EXPECT_EQ(used("SRVA"), 1);
    EXPECT_EQ(mpcPlanner->getPendingRestoreMessages(), 1);
}

TEST_F(RestoreRequestTest, DataKeyWithoutAnEntryOfItsCopyIsAnIllegalState)
{
    addServer("SRVA", 2);
    list("/f1", {{"/f1", 1}});
    found("/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));
    mpSupervisor->scriptedAnswers = true;
    QEL_TrevleRestoreMessage scripted;
    // The name is not in the restore list, so the planner finds no entry to mark as restoring. It
    // raises 9211 instead of handing out a request whose file it could not follow.
    scripted.addDataKey(QEL_DataKey(QEL_WString("/elsewhere"), QEL_WString(kBid)));
    scripted.addMuxKey(restoretest::key(kSrvA, 1, 1, "o1"));
    scripted.setSessionIndex(0);
    mpSupervisor->pScripted = &scripted;

    EXPECT_EQ(raisedNumber([&] { mpcPlanner->getRestoreMessage(0); }), 9211);
}

TEST_F(RestoreRequestTest, WithoutASupervisorEveryRequestIsAnIllegalState)
{
    // list() is not called, so the planner has a server with free sessions but no supervisor. The
    // use count is checked afterwards, because a request that raises must not leave a session
    // taken.
    addServer("SRVA", 2);
    EXPECT_EQ(raisedNumber([&] { mpcPlanner->getRestoreMessageForServer(kSrvA); }), 9211);
    EXPECT_EQ(raisedNumber([&] { mpcPlanner->getNextFileRestoreMessage(); }), 9211);
    EXPECT_EQ(raisedNumber([&] { mpcPlanner->getRestoreServers(); }), 9211);
    EXPECT_EQ(used("SRVA"), 0);
    // A restore without a supervisor is never reported a success.
    EXPECT_EQ(mpcPlanner->calc_rc(), 2);
}

// ---- SAP HANA: one file at a time ------------------------------------------------

TEST_F(RestoreRequestTest, HanaRequestMarksEveryCopyWithItsSession)
{
    addServer("SRVA", 2);
    // Both copies of the file lie on SRVA under different second key parts. The single message
    // therefore carries two mux keys and takes two sessions of the same server, but counts as one
    // pending message.
    list("/log1", {{"/log1", 1}, {"/log1", 2}});
    found("/log1", restoretest::key(kSrvA, 1, 1, "c1"));
    found("/log1", restoretest::key(kSrvA2, 2, 1, "c2"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));

    QEL_OnlyPointer<QEL_RestoreMessage> message = mpcPlanner->getNextFileRestoreMessage();
    ASSERT_NE(message.get(), nullptr);
    EXPECT_EQ(message->getMuxKeys().size(), 2);
    EXPECT_EQ(used("SRVA"), 2);
    EXPECT_EQ(mpcPlanner->getPendingRestoreMessages(), 1);
    // Each copy's key marks its own entry RESTORING and the other one
    // OTHER_COPY, so the last key's copy is the one left RESTORING.
    const std::string session = std::to_string(message->getSessionIndex() + 1);
    // The test leaves open which copy comes last and reads it from the second key. If that is copy
    // 2, the expected states are 14 for copy 1 and 41 for copy 2, both with the same session.
    const int32_t lastCopy = message->getMuxKey(1).getCopyNumber();
    std::vector<std::string> got = entries();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"/log1/1/" + std::string(lastCopy == 1 ? "41/" : "14/") + session,
                                             "/log1/2/" + std::string(lastCopy == 2 ? "41/" : "14/") + session}));
    EXPECT_EQ(mpcPlanner->getNextFileRestoreMessage().get(), nullptr);
}

TEST_F(RestoreRequestTest, HanaCopiesShortOfSessionsWithNothingPendingRaise8650)
{
    // One session cannot carry the two copies. With nothing pending, no answer could ever free
    // another, so the planner has to raise; a null result would leave the caller waiting for good.
    addServer("SRVA", 1);
    list("/log1", {{"/log1", 1}, {"/log1", 2}});
    found("/log1", restoretest::key(kSrvA, 1, 1, "c1"));
    found("/log1", restoretest::key(kSrvA2, 2, 1, "c2"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));

    // Stays empty if nothing is raised, and then the search for the message text fails the test.
    // That is why no separate check that an exception came is needed.
    std::string text;
    try {
        mpcPlanner->getNextFileRestoreMessage();
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMsgString().getNumber(), 8650);
        text = cattest::text(exception.getMessage());
    }
    EXPECT_NE(text.find("2 log copies need 2 sessions; only 1 sessions are granted"), std::string::npos) << text;
}

TEST_F(RestoreRequestTest, HanaFileNoServerCanServeBecomesNoSessionOnlyWhenNothingIsPending)
{
    addServer("SRVA", 2);
    addServer("SRVB", 2);
    // The restore list takes the files in the reverse order, /log1 first.
    list("/log2\n/log1", {{"/log1", 1}, {"/log2", 1}});
    found("/log1", restoretest::key(kSrvA, 1, 1, "c1"));
    // Stored only on a server this operation is not configured for.
    found("/log2", restoretest::key(restoretest::server("SRVC"), 1, 3, "c2"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));

    QEL_OnlyPointer<QEL_RestoreMessage> message;
    ASSERT_EQ(restoretest::explain([&] { message = mpcPlanner->getNextFileRestoreMessage(); }), "");
    ASSERT_NE(message.get(), nullptr);
    EXPECT_EQ(filesOf(*message), std::vector<std::string>{"/log1"});
    // While the first file's request is pending the second waits.
    EXPECT_EQ(mpcPlanner->getNextFileRestoreMessage().get(), nullptr);
    EXPECT_EQ(entries(), (std::vector<std::string>{"/log1/1/41/1", "/log2/1/40/-1"}));

    // Switched on only now, since the request above had to come from the real supervisor. The
    // scripted answer keeps the restore going although /log1 was its last file that can be served,
    // so the next request meets a planner with nothing pending.
    mpSupervisor->scriptedAnswers = true;
    EXPECT_TRUE(mpcPlanner->handleRestore(answerOf(*message, 0)));
    EXPECT_EQ(mpcPlanner->getNextFileRestoreMessage().get(), nullptr);
    // The list now holds /log1 first and /log2 second. With no answer outstanding that could
    // change anything, /log2 moves from 40 to 11.
    EXPECT_EQ(entries()[1], "/log2/1/11/-1");
}

TEST_F(RestoreRequestTest, HanaFileBackToRestoreIsAskedForBeforeTheFilesAfterIt)
{
    addServer("SRVA", 2);
    // The restore list takes the files in the reverse order, /log1 first.
    list("/log3\n/log2\n/log1", {{"/log1", 1}, {"/log2", 1}, {"/log3", 1}});
    found("/log1", restoretest::key(kSrvA, 1, 1, "c1"));
    found("/log2", restoretest::key(kSrvA, 1, 2, "c2"));
    found("/log3", restoretest::key(kSrvA, 1, 3, "c3"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));
    // The first answer fails its file, and the retry reuses the copy.
    QEL_OnlyPointer<QEL_RestoreSupervisor::RetryHandler> retry(
        new restoretest::ScriptedRetry(&mVerdicts, {QEL_RestoreSupervisor::RetryHandler::REUSE_LATER}));
    // Replaces the handler with the empty script that list() installed, and has to happen before
    // the failing answer below, because that answer is what asks for the decision.
    mpSupervisor->setRetryHandler(retry);

    QEL_OnlyPointer<QEL_RestoreMessage> first = mpcPlanner->getNextFileRestoreMessage();
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(filesOf(*first), std::vector<std::string>{"/log1"});
    // The first two requests use both sessions of SRVA. The failed answer gives one back, so the
    // third request has a session to take, and the test shows that it goes to /log1 and not to
    // /log3.
    QEL_OnlyPointer<QEL_RestoreMessage> second = mpcPlanner->getNextFileRestoreMessage();
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(filesOf(*second), std::vector<std::string>{"/log2"});
    ASSERT_EQ(restoretest::explain([&] { EXPECT_TRUE(mpcPlanner->handleRestore(answerOf(*first, 1))); }), "");
    // What the daemon's operations handler does with the retried file: it
    // waits again, before the third, though a walk passed it.
    mpcPlanner->changeFileinfoStateFromTo(QEL_DataKey(QEL_WString("/log1"), QEL_WString(kBid)), Fileinfo::RESTORING,
                                          Fileinfo::TO_RESTORE);
    QEL_OnlyPointer<QEL_RestoreMessage> again;
    ASSERT_EQ(restoretest::explain([&] { again = mpcPlanner->getNextFileRestoreMessage(); }), "");
    ASSERT_NE(again.get(), nullptr);
    EXPECT_EQ(filesOf(*again), std::vector<std::string>{"/log1"});
}

// ---- file modes of an answer --------------------------------------------------------

class FileAttribTest : public RestoreRequestTest {
protected:
    // The directory must exist before a test sets its list, since a target counts as a directory
    // only if it is one on disk; "back" then means back/f1 for a file named f1.
    void SetUp() override
    {
        RestoreRequestTest::SetUp();
        addServer("SRVA", 2);
        mBack = path("back");
        std::filesystem::create_directories(mBack);
    }
    // The mode is set by chmod() after the file is written, because the mode given when a file is
    // created is cut by the umask and would depend on the environment.
    std::string file(const std::string& name, mode_t mode)
    {
        const std::string made = writeFile(name, "x");
        ::chmod(made.c_str(), mode);
        return made;
    }
    // lstat() looks at the name itself, so a link is not silently replaced by its target. The mask
    // drops the file type bits: 0100640 becomes 0640 and can be compared with a plain mode.
    static mode_t modeOf(const std::string& name)
    {
        struct stat status {};
        ::lstat(name.c_str(), &status);
        return status.st_mode & 07777;
    }
    std::string mBack;
};

TEST_F(FileAttribTest, OnlyFilesOfTheListChangeAtTheirDestination)
{
    const std::string inDirectory = file("back/f1", 0600);
    const std::string asGiven = file("back/g-target", 0600);
    // Not in the restore list, so the name in the answer is itself the path. The test's user could
    // change this file, which makes the unchanged 0600 a decision of the planner and not a lack of
    // rights.
    const std::string outside = file("other", 0600);
    const std::string linked = file("linked", 0600);
    std::filesystem::create_symlink(linked, path("back/h-link"));
    const std::string dir = mBack;
    list("/data/f1 " + dir + "\n/data/g " + asGiven + "\n/data/h " + path("back/h-link"),
         {{"/data/f1", 1}, {"/data/g", 1}, {"/data/h", 1}});
    found("/data/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));

    struct Case {
        const char* pLabel;
        std::string name;  // as the answer gives it
        std::string look;  // where the mode is looked at
        mode_t expected;
    };
    for (const Case& c : std::vector<Case>{{"directory target gets the base name", "/data/f1", inDirectory, 0640},
                                           {"target used as given", "/data/g", asGiven, 0640},
                                           {"a name outside the list is the path itself", outside, outside, 0600},
                                           {"a link at the destination is not followed", "/data/h", linked, 0600}}) {
        // The mode carries the regular-file type bits, as in st_mode. Owner and group 4321 differ
        // from the test's user, so an applied owner would show in the check after the loop when
        // the test runs as root.
        mpcPlanner->setFileAttrib(QEL_CString(c.name.c_str()), 0100640, 4321, 4321);
        EXPECT_EQ(modeOf(c.look), c.expected) << c.pLabel;
    }
    // Leaving an unlisted name or a link alone is normal and logs nothing; 4000 is kept for a mode
    // that should have been set and could not be.
    EXPECT_EQ(mpcLog->count(4000), 0u);
    struct stat status {};
    ::stat(inDirectory.c_str(), &status);
    EXPECT_EQ(status.st_uid, ::getuid()) << "owner is not applied";
}

// An answer for a client of another user changes a mode only as that user
// could: root's file at the destination keeps its mode.
TEST_F(FileAttribTest, TheClientsRightsDecideWhatChanges)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting with another user's rights needs root";
    }
    const std::string rootsFile = file("back/f1", 0600);
    list("/data/f1 " + rootsFile, {{"/data/f1", 1}});
    found("/data/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));
    // From here on the planner acts for user 65534, who does not own the file. POSIX lets only the
    // owner or a privileged process change a mode, so the change fails and 0600 stays, with one
    // warning that names the destination.
    mpcPlanner->setReadAccess(QEL_ReadAccess::forUser(65534));

    mpcPlanner->setFileAttrib(QEL_CString("/data/f1"), 0100666, 65534, 65534);

    EXPECT_EQ(modeOf(rootsFile), 0600u);
    ASSERT_EQ(mpcLog->count(4000), 1u);
    EXPECT_NE(mpcLog->texts(4000)[0].find(rootsFile), std::string::npos) << mpcLog->texts(4000)[0];
}

TEST_F(FileAttribTest, ModeThatCannotBeSetIsAWarning)
{
    // The directory "missing" is never made, so there is no file to change. The warning has to
    // name the destination and not /data/f1, the name the answer used.
    list("/data/f1 " + path("missing/f1"), {{"/data/f1", 1}});
    found("/data/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));

    mpcPlanner->setFileAttrib(QEL_CString("/data/f1"), 0644, 0, 0);

    ASSERT_EQ(mpcLog->count(4000), 1u);
    EXPECT_NE(mpcLog->texts(4000)[0].find(path("missing/f1")), std::string::npos) << mpcLog->texts(4000)[0];
}

// What an answer's mode does at each kind of destination, and how often the
// file system is asked about the path: the destination is the one the
// requests gave, and one look at its name tells a link and the mode.
struct LookCase {
    const char* pName;
    const char* pListTarget;  // the list line's target, under the test's directory
    const char* pFile;        // the file made there, 0600
    const char* pLink;        // a link to pFile at the destination, if any
    const char* pLook;        // where the mode is looked at
    uint32_t answerMode;
    mode_t expected;
};

void PrintTo(const LookCase& c, std::ostream* os)
{
    *os << c.pName;
}

class FileAttribLookTest : public FileAttribTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(FileAttribLookTest, OneLookAtTheDestination)
{
    const LookCase& c = GetParam();
    file(c.pFile, 0600);
    if (c.pLink != nullptr) {
        // The link gets the full path of the file, so it resolves whatever the working directory
        // is.
        std::filesystem::create_symlink(path(c.pFile), path(c.pLink));
    }
    list(std::string("/data/f1 ") + path(c.pListTarget), {{"/data/f1", 1}});
    found("/data/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));

    int64_t lookups = 0;
    {
        // The counter lives only around the one call. The look-ups made while the list was built,
        // and the lstat() in modeOf() afterwards, stay out of the count.
        StatCounter counter;
        mpcPlanner->setFileAttrib(QEL_CString("/data/f1"), c.answerMode, 0, 0);
        lookups = counter.lookups();
    }
    EXPECT_EQ(modeOf(path(c.pLook)), c.expected);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(mpcLog->count(4000), 0u);
}

// Every case must manage with one look, the directory target included: "back" has to lead to
// back/f1 without a second question. ModeAlreadySet sends the mode the file already has, and
// SymbolicLinkLeftAlone reads the link's target, which must keep 0600.
INSTANTIATE_TEST_SUITE_P(
    Looks, FileAttribLookTest,
    ::testing::Values(LookCase{"ModeToChange", "back/f1", "back/f1", nullptr, "back/f1", 0100640, 0640},
                      LookCase{"ModeAlreadySet", "back/f1", "back/f1", nullptr, "back/f1", 0100600, 0600},
                      LookCase{"TargetIsADirectory", "back", "back/f1", nullptr, "back/f1", 0100644, 0644},
                      LookCase{"SymbolicLinkLeftAlone", "back/f1", "other", "back/f1", "other", 0100644, 0600}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.pName); });

struct SwitchCase {
    const char* pName;
    // A whole profile line with its newline, because it is pasted into the profile text as it
    // stands.
    const char* pLine;
    mode_t expected;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.pName;
}

class AttributeSwitchTest : public FileAttribTest, public ::testing::WithParamInterface<SwitchCase> {};

// The profile's switch decides whether an answer's modes are applied at all.
TEST_P(AttributeSwitchTest, AnswerModes)
{
    const SwitchCase& c = GetParam();
    registerVqmFileClasses();
    std::filesystem::create_directories(path("conf"));
    QEL_VqmFile::storeEntries(QEL_CString(path("conf/servers.vqm").c_str()), {{"SRVA", "secret"}}, false);
    const std::string profile =
        writeFile("init.vqm", "CONFIG_FILE " + path("conf/servers.vqm") + "\n" + c.pLine +
                                  "SERVER srva\nBREVIKNODE NODEA\nBRARCHIVEMGTCLASS arch\nBRBACKUPMGTCLASS back\n");
    QEL_TrevleProfile parsed(QEL_TrevleProfile::FILE_MODE, QEL_CString());
    QEL_Profile::StandardParser parser(QEL_CString(profile.c_str()));
    parser.parse(parsed);
    // SetUp() has already added SRVA by hand. The list is emptied so that the planner's servers
    // come from the parsed profile alone.
    mpcPlanner->getBrevikservers().clear();
    ASSERT_EQ(mpcPlanner->parse(parsed), 0) << ::testing::PrintToString(mpcLog->plainTexts());
    const std::string target = file("back/f1", 0600);
    list("/data/f1 " + target, {{"/data/f1", 1}});
    found("/data/f1", restoretest::key(kSrvA, 1, 1, "o1"));
    ASSERT_TRUE(mpcPlanner->addInquiredData(mInquired));
    // The answer below carries only a file mode, with no file result and no location, so it is not
    // given to the real supervisor. The count of 1 in both cases shows that switching the modes
    // off does not keep the answer itself from being passed on.
    mpSupervisor->scriptedAnswers = true;
    QEL_RestoreResponseMessage response;
    response.addAttrib(QEL_CString("/data/f1"), 0100644, 0, 0);

    EXPECT_TRUE(mpcPlanner->handleRestore(response));
    EXPECT_EQ(modeOf(target), c.expected);
    EXPECT_EQ(mpSupervisor->answers, 1);
}

INSTANTIATE_TEST_SUITE_P(RestoreFileAttributes, AttributeSwitchTest,
                         ::testing::Values(SwitchCase{"On", "RESTORE_FILE_ATTRIBUTES YES\n", 0644},
                                           SwitchCase{"Off", "RESTORE_FILE_ATTRIBUTES NO\n", 0600}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                             return std::string(info.param.pName);
                         });

}  // namespace

namespace {

struct InquiredRecordsCase {
    const char* name;
    int32_t copies;  // stored locations a file, each on a server of its own
};

void PrintTo(const InquiredRecordsCase& c, std::ostream* os)
{
    *os << c.name;
}

class InquiredRecords : public RestoreRequestTest, public testing::WithParamInterface<InquiredRecordsCase> {
protected:
    // heap is the number of allocations HeapCounter saw and blocks the number from the base
    // library's block counter. The two are judged against separate limits.
    struct Cost {
        int64_t heap = 0;
        int64_t blocks = 0;
    };
    // The planner's records of an inquiry that found that many files, and
    // what making them cost.
    void recordsOf(int32_t files, Cost& cost)
    {
        const InquiredRecordsCase& c = GetParam();
        QEL_InquiredMessage inquired;
        for (int32_t f = 0; f < files; ++f) {
            const std::string name = "/db/f" + std::to_string(f);
            for (int32_t copy = 1; copy <= c.copies; ++copy) {
                const std::string server = "SRV" + std::to_string(copy);
                // The size grows with the file number, so a record that took another file's data
                // is noticed: file 3 must come back with 13. With two copies, 16 files make 32
                // locations.
                inquired.addLocation(QEL_DataKey(QEL_WString(name.c_str()), QEL_WString(kBid)),
                                     restoretest::key(restoretest::server(server.c_str()), copy, f + 1), 10.0 + f);
            }
        }
        // Each measurement uses a planner of its own, so its lists start empty and the second run
        // does not profit from room the first one made.
        QEL_CountedPointer<Para> pcPlanner(new Para(mpcClient, QEL_WString(path("init.vqm").c_str())));
        pcPlanner->set_bi_function("restore");
        {
            // Both counters start after the answer and the planner are built, and end before the
            // records are checked, so only addInquiredLocations() is measured.
            socktest::BlockCounter counter;
            HeapCounter heap;
            pcPlanner->addInquiredLocations(inquired);
            cost.blocks = counter.blocks();
            cost.heap = heap.allocations();
        }
        // Checks that the cheap walk still made complete records: one for each copy, with size,
        // backup ID and restore information.
        for (int32_t f = 0; f < files; ++f) {
            const std::string name = "/db/f" + std::to_string(f);
            const std::vector<const Fileinfo*> records = pcPlanner->getInquired(QEL_WString(name.c_str()));
            ASSERT_EQ(static_cast<int32_t>(records.size()), c.copies) << name;
            for (const Fileinfo* pRecord : records) {
                EXPECT_EQ(pRecord->size, 10 + f) << name;
                EXPECT_EQ(str(pRecord->backupId), kBid) << name;
                EXPECT_TRUE(pRecord->restoreInfo != nullptr) << name;
            }
        }
    }
};

// A record costs the same however many files the inquiry found: walking the
// answer copies no key and no list of locations, and asks the answer for
// nothing by key. What an inquiry costs once falls out of the difference.
TEST_P(InquiredRecords, CostTheSameAFileAtAnyCount)
{
    const int32_t few = 16;
    const int32_t many = 144;
    Cost small;
    Cost large;
    // An ASSERT inside recordsOf() only leaves that function, so the failure is checked here;
    // otherwise the limits would be applied to costs of a wrong result.
    ASSERT_NO_FATAL_FAILURE(recordsOf(few, small));
    ASSERT_NO_FATAL_FAILURE(recordsOf(many, large));
    // The number of additional records in the large run: 128 with one copy, 256 with two. Dividing
    // the difference of the runs by it removes what is paid once, and a limit of 8 allows 1024
    // more heap allocations for one copy.
    const double files = static_cast<double>((many - few) * GetParam().copies);
    // The record, its restore information and its place in the inquired
    // list; the strings the record is made of. Indexing the answer's key
    // list, two look-ups and a copy of the locations a file made 23 and 9.
    EXPECT_LE(static_cast<double>(large.heap - small.heap) / files, 8.0) << large.heap << " against " << small.heap;
    EXPECT_LE(static_cast<double>(large.blocks - small.blocks) / files, 7.0)
        << large.blocks << " against " << small.blocks;
}

INSTANTIATE_TEST_SUITE_P(Sizes, InquiredRecords,
                         testing::Values(InquiredRecordsCase{"OneCopy", 1}, InquiredRecordsCase{"TwoCopies", 2}),
                         [](const testing::TestParamInfo<InquiredRecordsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// ---- what the supervisor's plan of an inquiry's answer costs a file --------------------------

struct PlannedFilesCase {
    const char* name;
    int32_t copies;  // stored locations an entry, each on a server of its own
    double perFile;  // heap allocations a planned file may make
};

void PrintTo(const PlannedFilesCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlannedFiles : public testing::TestWithParam<PlannedFilesCase> {
protected:
    // The allocations of the supervisor's plan of a restore of that many
    // files whose answer has every file under long names.
    int64_t allocationsFor(int32_t files)
    {
        const PlannedFilesCase& c = GetParam();
        QEL_RestoreSupervisor supervisor(1);
        QEL_InquiredMessage inquired;
        for (int32_t f = 0; f < files; ++f) {
            const std::string name = "/database/sapdata1/file" + std::to_string(f) + ".data";
            // The target is registered with "#NULL" in the place of the backup ID, while the
            // answer's keys carry a real one. The plan has to succeed all the same, so these files
            // cannot be found by comparing whole keys.
            supervisor.addInquireTarget(QEL_WString(name.c_str()), QEL_WString(u"#NULL"),
                                        QEL_WString(("/restored" + name).c_str()));
            for (int32_t copy = 1; copy <= c.copies; ++copy) {
                const std::string server = "SRV" + std::to_string(copy);
                // Eight files in a row share the third key part: files 0 to 7 get 1 and files 8 to
                // 15 get 2. The small run thus has 2 different values and the large one 18.
                inquired.addLocation(QEL_DataKey(QEL_WString(name.c_str()), restoretest::kBid),
                                     restoretest::key(restoretest::server(server.c_str()), copy, f / 8 + 1), 10.0 + f);
            }
        }
        // Starts once the targets and the answer are complete, so building the long names is not
        // counted and only the planning is.
        HeapCounter heap;
        EXPECT_TRUE(supervisor.addInquiredData(inquired));
        return heap.allocations();
    }
};

// Finding each file of the list in the answer, and its stored object among
// the data sources, copies neither a name nor a list of locations: those
// copies made 27 allocations a file of one location and 44 of two.
TEST_P(PlannedFiles, CostWhatTheyKeep)
{
    const int32_t few = 16;
    const int32_t many = 144;
    const int64_t small = allocationsFor(few);
    const int64_t large = allocationsFor(many);
    // The runs differ by 128 files, so the limit of 16 allows 2048 more allocations and the limit
    // of 25 allows 3200. Raising a limit would hide a copy that has crept back into the look-ups.
    EXPECT_LE(static_cast<double>(large - small) / (many - few), GetParam().perFile) << large << " against " << small;
}

INSTANTIATE_TEST_SUITE_P(Answers, PlannedFiles,
                         testing::Values(PlannedFilesCase{"OneLocation", 1, 16}, PlannedFilesCase{"TwoCopies", 2, 25}),
                         [](const testing::TestParamInfo<PlannedFilesCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// ---- the supervisor's look-up of a listed file's destination -----------------------------------

// Asked for every file of every answer: one walk of the file's chain, with
// the name it is given. A test of the key (with a copy of the name) and a
// second walk made three allocations a file.
TEST(TargetDestinations, AreFoundWithTheGivenName)
{
    // The checks inside are EXPECTs because the lambda returns a value; a failing ASSERT returns
    // without one and would not compile here.
    const auto allocationsFor = [](int32_t files) {
        QEL_RestoreSupervisor supervisor(1);
        std::vector<QEL_WString> names;
        for (int32_t f = 0; f < files; ++f) {
            names.emplace_back(("/database/sapdata1/file" + std::to_string(f) + ".data").c_str());
            supervisor.addInquireTarget(names.back(), restoretest::kBid, QEL_WString(u"/restored"));
        }
        // Declared outside the loop and reused for all names, so the count shows the cost of the
        // look-up and not of a new result string each time.
        QEL_WString destination;
        HeapCounter heap;
        for (const QEL_WString& name : names) {
            EXPECT_TRUE(supervisor.findDestination(name, destination));
        }
        // Read before the checks that follow, since the conversion by str() and the look-up of the
        // unlisted name may allocate as well.
        const int64_t allocations = heap.allocations();
        // The destination comes back as it was registered, without the file's base name added. A
        // name that is not in the list gives false.
        EXPECT_EQ(str(destination), "/restored");
        EXPECT_FALSE(supervisor.findDestination(QEL_WString(u"/database/sapdata1/unlisted"), destination));
        return allocations;
    };
    const int32_t few = 16;
    const int32_t many = 144;
    const int64_t small = allocationsFor(few);
    const int64_t large = allocationsFor(many);
    // What is left is the walk's own iterator.
    EXPECT_LE(static_cast<double>(large - small) / (many - few), 2.0) << large << " against " << small;
}

}  // namespace
