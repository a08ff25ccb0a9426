// Service controllers and their factories: the counts of version requests,
// the Ordex counters that outlive controllers, object descriptions, the
// summary of a service's end, the readiness test, and who keeps a
// controller alive.

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dravik/acceptor/qel-ordexinitmessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "dravik/acceptor/serverrun.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "dravik/processadmin/qel-ordexservicecontroler.h"
#include "dravik/processadmin/qel-ordexservicecontrolerfactory.h"
#include "dravik/processadmin/qel-rmanservicecontrolerfactory.h"
#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "dravik/processadmin/qel-sormiservicecontroler.h"
#include "library/base/qel-exception.h"
#include "tests/library/base/catalogue-test-support.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-logwriter.h"
#include "platform/korvane-pslayer.h"
#include "tests/dravik/processadmin/libraryclient-support.h"

namespace {

using libtest::narrow;
using libtest::wide;

// Runs the action and returns the message id, the first eight characters of the exception's text,
// such as VQM9202E. The result is empty if nothing is thrown, so a comparison with an id fails
// then too. Exceptions of other types pass through.
std::string raisedId(const std::function<void()>& action)
{
    try {
        action();
    } catch (const QEL_Exception& exception) {
        return narrow(exception.getMessage().getText()).substr(0, 8);
    }
    return "";
}

// Every record's text, in order.
class TextWriter : public QEL_LogWriter {
public:
    void log(const QEL_MsgString& message) override
    {
        // The writer is installed as the process-wide default log, so records may come from
        // several threads at once, as in the test that starts four of them.
        std::lock_guard<std::mutex> lock(mMutex);
        mTexts.push_back(narrow(message.getText()));
    }
    void info(const QEL_MsgString& message) override { log(message); }
    void warning(const QEL_MsgString& message) override { log(message); }
    void error(const QEL_MsgString& message) override { log(message); }
    // Counts records and not occurrences: a record that contains the part twice adds one.
    size_t countContaining(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t count = 0;
        for (const std::string& text : mTexts) {
            count += text.find(part) != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mTexts;
};

class ServiceControlerTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, while SetUp() runs before each test.
    static void SetUpTestSuite() { cattest::openCatalogue(); }
    void SetUp() override
    {
        registerDaemonClasses();
        mpLog = std::make_shared<TextWriter>();
        // A new writer for each test, so that counts of records start from zero. TearDown() takes
        // it out of the default log again.
        QEL_DefaultLog::create(mpLog);
    }
    void TearDown() override { QEL_DefaultLog::replace(std::shared_ptr<QEL_LogWriter>(), mpLog); }

    // A library init message whose profile names no server.
    template <class Message>
    std::unique_ptr<Message> unready(const std::string& function, const std::string& profile = "initC11.vqm")
    {
        auto pMessage = std::make_unique<Message>();
        // The profile holds a session limit and nothing else, so a controller made from it exists
        // but is not ready. The path of the profile enters the service key, which is why the Ordex
        // test passes a file name of its own.
        libtest::prepare(*pMessage, function, mScratch.write(profile, "MAX_SESSIONS 1\n"));
        return pMessage;
    }

    libtest::Scratch mScratch;
    std::shared_ptr<TextWriter> mpLog;
    // For tests that make a controller directly. Those that look at the registry create their own
    // factory, so that its size counts their entries alone.
    QEL_RmanServiceControlerFactory mRman;
};

TEST_F(ServiceControlerTest, ThreeAnnouncementsOfThreeCompleteOnTheThird)
{
    auto pInit = unready<QEL_RmanInitMessage>("backup");
    auto pcControler = mRman.createServiceControler(*pInit);
    // The calls sit in a braced list, whose elements are evaluated from left to right; the third
    // element is therefore really the third announcement.
    EXPECT_EQ((std::vector<bool>{pcControler->countVersionRequest(3), pcControler->countVersionRequest(3),
                                 pcControler->countVersionRequest(3)}),
              (std::vector<bool>{false, false, true}));
    auto pcOther = mRman.createServiceControler(*pInit);
    // A second controller from the same init has its own count. With 0 announced, its first
    // request already completes it.
    EXPECT_TRUE(pcOther->countVersionRequest(0));
}

TEST_F(ServiceControlerTest, OrdexCountsSpanControllersAndTheFirstClientResets)
{
    QEL_ORDEXServiceControlerFactory factory;
    // Returns the controller without storing it. In the two calls below it is a temporary that
    // ends with its statement, so a count that carries over has to live outside the controllers.
    auto controlerFor = [&](int32_t sequence) {
        auto pInit = unready<QEL_ORDEXInitMessage>("backup", "initORD.vqm");
        pInit->setServiceSuffix(QEL_WString(u"DB1"));
        pInit->setSequenceNumber(sequence);
        return factory.createServiceControler(*pInit);
    };
    // Each client process connects after the one before has gone.
    EXPECT_FALSE(controlerFor(1)->countVersionRequest(2));
    // The second controller's first request makes two in all and completes the announced 2. A
    // count kept in the controller would stand at 1 here.
    EXPECT_TRUE(controlerFor(2)->countVersionRequest(2));
    // The counter's key is the path of the profile followed directly by the service suffix, with
    // nothing between them.
    const QEL_WString key = wide(mScratch.path("initORD.vqm") + "DB1");
    EXPECT_EQ(QEL_ORDEXServiceControler::getVersionRequestCount(key), 2u);
    // Sequence number 1 marks the first client of a new operation. Creating its controller is
    // enough to set the count from 2 back to 0, before any request is counted.
    auto pcNext = controlerFor(1);
    EXPECT_EQ(QEL_ORDEXServiceControler::getVersionRequestCount(key), 0u);
    EXPECT_TRUE(pcNext->countVersionRequest(0));
    // The request above is counted although 0 were announced and it was complete at once.
    EXPECT_EQ(QEL_ORDEXServiceControler::getVersionRequestCount(key), 1u);
}

// One description suffix: the second of the minute, the object counter and the version limit, with
// the text they must give.
struct SuffixCase {
    std::string name;
    int32_t seconds;
    int32_t counter;
    int32_t maxVersions;
    std::string suffix;
};

void PrintTo(const SuffixCase& e, std::ostream* pOut)
{
    *pOut << e.name;
}

class DescriptionSuffix : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(DescriptionSuffix, PadsEachField)
{
    const SuffixCase& e = GetParam();
    // The suffix is a #, two digits of seconds, a 0, the counter padded to three digits, a blank
    // and the limit padded to five. For 7, 2 and 5 this gives 07, 0, 002 and 00005. A counter of
    // 1000 is not cut but makes the suffix one character longer.
    EXPECT_EQ(narrow(QEL_SormiServiceControler::descriptionSuffix(e.seconds, e.counter, e.maxVersions)), e.suffix);
}

INSTANTIATE_TEST_SUITE_P(Sormi, DescriptionSuffix,
                         ::testing::Values(SuffixCase{"At101507Counter2", 7, 2, 5, "#070002 00005"},
                                           SuffixCase{"Counter1000Widens", 7, 1000, 5, "#0701000 00005"},
                                           SuffixCase{"FirstOfAMinute", 0, 0, 9999, "#000000 09999"}),
                         [](const ::testing::TestParamInfo<SuffixCase>& info) { return info.param.name; });

// One service end: the totals and the states of its requests, with the texts and the return code
// they must give.
struct SummaryCase {
    std::string name;
    QEL_LumoServiceControler::Summary summary;
    std::vector<std::string> texts;
    int32_t returnCode;
};

void PrintTo(const SummaryCase& e, std::ostream* pOut)
{
    *pOut << e.name;
}

class ServiceSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(ServiceSummary, TextsAndFinCode)
{
    const SummaryCase& e = GetParam();
    // Starts at a value that no row expects, so summarize() has to set it even when everything
    // succeeded.
    int32_t returnCode = -1;
    std::vector<std::string> texts;
    // The call runs once, before the first pass of the loop, and fills returnCode as a side
    // effect; the code is therefore final when it is checked below.
    for (const QEL_WString& text : QEL_LumoServiceControler::summarize(e.summary, returnCode)) {
        texts.push_back(narrow(text));
    }
    EXPECT_EQ(texts, e.texts);
    EXPECT_EQ(returnCode, e.returnCode);
}

// Builds one request's end state. In the rows below 0 adds no line, 1 is reported as a failure and
// 2 as not completed.
QEL_LumoServiceControler::ServiceState state(int32_t value, const char16_t* pDescription)
{
    QEL_LumoServiceControler::ServiceState result;
    result.state = value;
    result.description = QEL_WString(pDescription);
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    End, ServiceSummary,
    ::testing::Values(
        SummaryCase{
            "AllSucceeded",
            {3600, 4.0 * 1073741824.0, 2.0 * 1073741824.0, {state(0, u"Service A for x")}},
            {"Average transmission rate was 4.000 GB/h (1.137 MB/sec).\n", "Average compression factor was 2.000.\n"},
            0},
        SummaryCase{
            "NothingCompressedAndNoTimePassed",
            {0, 1048576.0, 0, {}},
            {"Average transmission rate was 0.000 GB/h (0.000 MB/sec).\n", "Average compression factor was 1.000.\n"},
            0},
        SummaryCase{
            "OneRunningOneFailed",
            {10, 0, 0, {state(2, u"Service A for x"), state(1, u"Service B for y"), state(0, u"Service C")}},
            {"Average transmission rate was 0.000 GB/h (0.000 MB/sec).\n", "Average compression factor was 1.000.\n",
             "Service Service A for x not completed\n", "Failure while processing Service B for y"},
            2}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

TEST_F(ServiceControlerTest, AControllerThatIsNotSetUpRefusesWithVqm9202e)
{
    auto pInit = unready<QEL_RmanInitMessage>("backup");
    auto pcControler = mRman.createServiceControler(*pInit);
    // isReady() can be asked at any time and does not throw. The calls below need a set-up
    // controller and must refuse with an exception, so that a caller cannot take an empty result
    // for a real one.
    EXPECT_FALSE(pcControler->isReady());
    EXPECT_EQ(raisedId([&] { pcControler->getSessionCount(); }), "VQM9202E");
    EXPECT_EQ(raisedId([&] { pcControler->getSessions(); }), "VQM9202E");
    EXPECT_EQ(raisedId([&] { pcControler->getBackupIdPrefix(); }), "VQM9202E");
    QEL_ConfigMessage config;
    EXPECT_EQ(raisedId([&] { pcControler->fillConfigMessage(config); }), "VQM9202E");
}

TEST_F(ServiceControlerTest, AKeyWithoutFactoryIsRefusedWithVqm9211e)
{
    // An RMAN init always gives a key, which only a factory may enter.
    auto pInit = unready<QEL_RmanInitMessage>("backup");
    // The controller is made directly with no factory given, and the refusal has to come while it
    // is being made.
    EXPECT_EQ(raisedId([&] { QEL_LumoServiceControler::make<QEL_SormiServiceControler>(*pInit, nullptr); }),
              "VQM9211E");
}

TEST_F(ServiceControlerTest, RequestsSucceedOnlyWhenEveryOneDid)
{
    auto pInit = unready<QEL_RmanInitMessage>("backup");
    auto pcControler = mRman.createServiceControler(*pInit);
    // Makes a new request object at each call. The one passed to finishService() is thus not the
    // one passed to requestService(), and the two can be matched by their contents but not by
    // address.
    auto request = [](const char16_t* object) {
        return QEL_OnlyPointer<QEL_ServiceRequest>(
            new QEL_ServiceRequest(QEL_WString(u"QEL_SormiOpenMessage"), QEL_WString(object)));
    };
    pcControler->requestService(request(u"a"));
    pcControler->requestService(request(u"b"));
    // Requests that are still open count as not successful, so the result turns true with the last
    // success and not before.
    EXPECT_FALSE(pcControler->wasSuccessful());
    pcControler->finishService(request(u"a"), true);
    EXPECT_FALSE(pcControler->wasSuccessful());
    pcControler->finishService(request(u"b"), true);
    EXPECT_TRUE(pcControler->wasSuccessful());
    EXPECT_EQ(pcControler->getFileId(QEL_WString(u"a")), 0);
    EXPECT_EQ(pcControler->getFileId(QEL_WString(u"b")), 1);
    // Asking again gives the same number: "a" keeps 0 after "b" has received 1.
    EXPECT_EQ(pcControler->getFileId(QEL_WString(u"a")), 0);
}

TEST_F(ServiceControlerTest, ReadyControllerDescribesObjectsPerSession)
{
    // Supplies an init message that leads to a controller that is ready, with two sessions, in
    // contrast to unready().
    libtest::ReadyService service(mScratch);
    QEL_RmanInitMessage init;
    service.prepare(init, "backup");
    auto pcControler = mRman.createServiceControler(init);
    // An assertion, since the calls that follow would throw on a controller that is not ready.
    ASSERT_TRUE(pcControler->isReady());
    ASSERT_EQ(pcControler->getSessionCount(), 2);
    std::vector<int32_t> indexes;
    std::shared_ptr<QEL_ZarnSession> pcFirst;
    for (const auto& pcSession : pcControler->getSessions()) {
        indexes.push_back(pcSession->getIndex());
        // Keeps the session with index 0, for which both descriptions are made below.
        if (!pcFirst) {
            pcFirst = pcSession;
        }
    }
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(narrow(pcFirst->getServerName()), "SRVA");
    EXPECT_EQ(std::string(pcFirst->getOptions().data()), "");
    QEL_BackupDescription first;
    QEL_BackupDescription second;
    // Each call advances the object counter, although the session is the same; the two names
    // therefore end in _0 and _1.
    pcControler->createBackupDescription(first, pcFirst);
    pcControler->createBackupDescription(second, pcFirst);
    const std::string bid = narrow(pcControler->getBackupId());
    // Checked first, because with an empty id the comparisons below would say little about the
    // names.
    ASSERT_FALSE(bid.empty());
    EXPECT_EQ(narrow(first.getName()), bid + "_0");
    EXPECT_EQ(narrow(second.getName()), bid + "_1");
    const std::string description = narrow(second.getDescription());
    // Looking backwards from position 0 makes this a test of the beginning: the id, the server and
    // the fixed part up to the #.
    EXPECT_EQ(description.rfind(bid + "_SRVA@BACK#", 0), 0u) << description;
    // The last nine characters are the padded counter, 001 for the second object, a blank and the
    // version limit. The seconds that stand before them depend on when the test runs and are left
    // out of the comparison.
    EXPECT_EQ(description.substr(description.size() - 9), "001 00005") << description;
    QEL_ConfigMessage config;
    pcControler->fillConfigMessage(config);
    const std::string traceFile = narrow(config.getPlannerText1());
    std::string threadSuffix = "_";
    threadSuffix += std::to_string(pslayer::currentThreadId());
    // The trace file's name ends in an underscore and the number of the calling thread.
    // fillConfigMessage() was called on this thread, so the number is this one's.
    EXPECT_EQ(traceFile.substr(traceFile.rfind('_')), threadSuffix);
}

TEST(ZarnSession, OptionsNameTheProxyNodeWithoutTrailingBlank)
{
    EXPECT_EQ(std::string(QEL_ZarnSession::optionsFor(QEL_CString()).data()), "");
    // The option starts with a blank, which sets it off from options before it, and ends directly
    // after the node name. Without a node the text is empty and has no blank either.
    EXPECT_EQ(std::string(QEL_ZarnSession::optionsFor(QEL_CString("PROXY1")).data()), " -asnode=PROXY1");
}

// ---- the factories' registries ------------------------------------------

TEST_F(ServiceControlerTest, ChannelsOfOneProfileShareAControllerWhileAnAssociationHoldsIt)
{
    QEL_RmanServiceControlerFactory factory;
    auto pFirst = unready<QEL_RmanInitMessage>("backup");
    auto pSecond = unready<QEL_RmanInitMessage>("backup");
    auto pRestore = unready<QEL_RmanInitMessage>("restore");
    // create() returns an association that holds the controller. The first two inits agree in
    // profile and function and meet in one controller; the third differs in its function and gets
    // another.
    auto pcOne = factory.create(*pFirst);
    auto pcTwo = factory.create(*pSecond);
    auto pcThree = factory.create(*pRestore);
    EXPECT_EQ(pcOne->getControler(), pcTwo->getControler());
    EXPECT_NE(pcOne->getControler(), pcThree->getControler());
    // Watches the controller without holding it. The two resets below remove its last owners, so a
    // factory that kept it alive would show up here.
    std::weak_ptr<QEL_LumoServiceControler> pcShared = pcOne->getControler();
    pcOne.reset();
    pcTwo.reset();
    // The last association ended the controller, and its entry went with it.
    EXPECT_TRUE(pcShared.expired());
    // The entry that is left belongs to the restore association, which still exists.
    EXPECT_EQ(factory.getRegistrySize(), 1u);
    EXPECT_FALSE(factory.findServiceControler(*pFirst->getServiceKey()));
    // The association has to be kept in a variable: the lookup below finds the controller only
    // while something holds it.
    auto pcAgain = factory.create(*pFirst);
    EXPECT_TRUE(factory.findServiceControler(*pFirst->getServiceKey()));
}

TEST_F(ServiceControlerTest, TwoOrdexSuffixesGetTwoControllers)
{
    QEL_ORDEXServiceControlerFactory factory;
    // The two inits differ in nothing but the suffix set below, so the suffix must be part of the
    // key.
    auto pA = unready<QEL_ORDEXInitMessage>("backup");
    auto pB = unready<QEL_ORDEXInitMessage>("backup");
    pA->setServiceSuffix(QEL_WString(u"A"));
    pB->setServiceSuffix(QEL_WString(u"B"));
    auto pcA = factory.create(*pA);
    auto pcB = factory.create(*pB);
    EXPECT_NE(pcA->getControler(), pcB->getControler());
    EXPECT_EQ(factory.getRegistrySize(), 2u);
}

TEST_F(ServiceControlerTest, TerminationLetsTheNextInitStartAfreshWhileAssociationsKeepTheOld)
{
    QEL_RmanServiceControlerFactory factory;
    auto pInit = unready<QEL_RmanInitMessage>("backup");
    auto pcOld = factory.create(*pInit);
    // Takes the entry out of the registry but does not end the controller, which pcOld still
    // holds.
    factory.terminateServiceControler(*pInit->getServiceKey());
    EXPECT_EQ(mpLog->countContaining("service controller of an earlier operation was removed"), 1u);
    EXPECT_EQ(factory.getRegistrySize(), 0u);
    ASSERT_TRUE(pcOld->getControler());
    // Uses the same key as before. The old controller is still alive at this point, so differing
    // addresses really mean two controllers.
    auto pcNew = factory.create(*pInit);
    EXPECT_NE(pcNew->getControler(), pcOld->getControler());
    // Nothing to end: nothing logged.
    QEL_RmanServiceControlerFactory other;
    // This factory has no entry for the key. The count of records must stay at the 1 reached
    // above.
    other.terminateServiceControler(*pInit->getServiceKey());
    EXPECT_EQ(mpLog->countContaining("service controller of an earlier operation was removed"), 1u);
}

// Connections of one service end on some threads while others send their
// init: each round ends the controller and makes the next, under the
// factory's lock and the controller's.
TEST_F(ServiceControlerTest, EndingAndStartingConnectionsOfOneServiceNeverDeadlock)
{
    QEL_RmanServiceControlerFactory factory;
    auto pInit = unready<QEL_RmanInitMessage>("backup");
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    // Keeps the threads in step twice a round: once when all four hold an association, and once
    // when all four have given theirs up.
    std::barrier<> round(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The threads use the factory, the init message and the barrier by reference, so they have
        // to be joined before these go out of scope.
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation = factory.create(*pInit);
                round.arrive_and_wait();
                pcAssociation->getControler()->countVersionRequest(0);
                // Must come before the second wait. The last of the four resets ends the
                // controller, so the next round has to make a new one; an association held past
                // the barrier could carry the old one over.
                pcAssociation.reset();
                round.arrive_and_wait();
            }
        });
    }
    // A deadlock would show as a test that hangs here and not as a failed expectation.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // After the last round nobody holds the controller, so the lookup has to come back empty.
    EXPECT_FALSE(factory.findServiceControler(*pInit->getServiceKey()));
}

}  // namespace
