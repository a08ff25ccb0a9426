// The data mover against the stand-in daemon: the version exchange, the run
// and its answer, the connector's failure reports, the listeners, and the
// services it offers the handlers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "common/messages/qel-configmessage.h"
#include "common/profiles/qel-fakemode.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/communication/qel-responseexception.h"
#include "library/thread/qel-logwriter.h"
#include "tests/common/datamover/datamover-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace dmtest {
namespace {

struct VersionCase {
    const char* name;
    const char* daemonName;
    uint16_t numbers[4];
    bool accepted;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; without
// it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionExchange : public DataMoverTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionExchange, NumbersDecideNamesDoNot)
{
    const VersionCase& c = GetParam();
    standin::Settings settings;
    settings.versionName = c.daemonName;
    std::copy(std::begin(c.numbers), std::end(c.numbers), std::begin(settings.version));
    startStandin(settings);
    if (c.accepted) {
        EXPECT_NO_THROW(dataMover().init(callback(), connect()));
        EXPECT_FALSE(logged(9009));
    } else {
        // The helper hands back the caught exception, or null if nothing was thrown, so the
        // assertion has to stop the test before the pointer is used.
        std::unique_ptr<QEL_Exception> error =
            zarntest::thrown<QEL_Exception>([&] { dataMover().init(callback(), connect()); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getMessage().getNumber(), 1222);
        EXPECT_EQ(count(9009), 1u);
    }
    // The transcript is compared as a whole, including its closing "connection ended", so the data
    // mover has to be ended before it is read.
    endDataMover();
    // The version is all the daemon ever received, whatever the answer.
    const std::vector<std::string> expected = {"QEL_Version QEL_DataMover 8.1.9.1", "connection ended"};
    EXPECT_EQ(mpStandin->transcript(), expected);
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits or underscores only.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionExchange,
    ::testing::Values(VersionCase{"SameNumbers", "QEL_DravikApplication", {8, 1, 9, 1}, true},
                      VersionCase{"OtherNameSameNumbers", "SomethingElse", {8, 1, 9, 1}, true},
                      VersionCase{"LastNumberDiffers", "QEL_DravikApplication", {8, 1, 9, 2}, false},
                      VersionCase{"FirstNumberDiffers", "QEL_DravikApplication", {9, 1, 9, 1}, false}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(DataMoverTest, SecondInitEndsTheFirstConnector)
{
    startStandin(standin::Settings());
    dataMover().init(callback(), connect());
    // Holding a shared pointer keeps the first connector alive past the second init. Its state can
    // still be read then, and its address cannot be reused by the new connector, which would spoil
    // the inequality check.
    std::shared_ptr<QEL_DravikConnector> first = dataMover().getDravikConnector();
    dataMover().init(callback(), connect());
    // There is no join before this check, so the second init must have stopped the old connector
    // by the time it returns.
    EXPECT_TRUE(first->isInState(QEL_Service::STOPPED));
    EXPECT_NE(dataMover().getDravikConnector(), first);
    EXPECT_TRUE(mpStandin->waitFor("connection ended"));
}

// One answer of the daemon: the code it sends back for the init message, and whether a version
// delete is attached to it.
struct RunCase {
    const char* name;
    int32_t code;
    bool versionDelete;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunAnswer : public DataMoverTest, public ::testing::WithParamInterface<RunCase> {};

// The code must come through run unchanged. In the last row the daemon answers 5 with a version
// delete attached; the delete fails, 5022 is logged, and run still returns 5 instead of throwing.
TEST_P(RunAnswer, ReturnsTheDaemonsCode)
{
    standin::Settings settings;
    settings.configs = 0;
    settings.initCode = GetParam().code;
    settings.versionDelete = GetParam().versionDelete;
    startStandin(settings);
    dataMover().init(callback(), connect());
    QEL_TrevleInitMessage init;
    init.setFunction(QEL_WString(u"backup"));
    // An exception is turned into a test failure carrying its message text, and the checks after
    // the block still run.
    try {
        EXPECT_EQ(dataMover().run(init), GetParam().code);
    } catch (const QEL_Exception& e) {
        ADD_FAILURE() << str(e.getMessage());
    }
    EXPECT_EQ(dataMover().getFunction(), QEL_WString(u"backup"));
    // A version delete that fails is a warning; the code stays.
    EXPECT_EQ(logged(5022), GetParam().versionDelete);
    EXPECT_TRUE(mpStandin->waitFor("QEL_TrevleInitMessage function=backup"));
}

INSTANTIATE_TEST_SUITE_P(Answers, RunAnswer,
                         ::testing::Values(RunCase{"Success", 0, false}, RunCase{"Warnings", 1, false},
                                           RunCase{"FailedVersionDeleteKeepsTheCode", 5, true}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(DataMoverTest, BrokenConnectionIsReportedWithoutReceiveError)
{
    standin::Settings settings;
    settings.closeAfter = 2;  // the version and the init message
    startStandin(settings);
    dataMover().init(callback(), connect());
    QEL_TrevleInitMessage init;
    // The daemon hangs up before it answers, so run has to end with an exception instead of
    // waiting for a code that never comes.
    EXPECT_THROW(dataMover().run(init), QEL_Exception);
    // The connector reports from its own thread; joining it first makes sure the log is complete
    // before messages are counted.
    dataMover().getDravikConnector()->join();
    EXPECT_EQ(count(2024), 1u);
    EXPECT_FALSE(logged(2026));
}

TEST_F(DataMoverTest, MessageWithoutHandlerShutsTheConnectorDown)
{
    standin::Settings settings;
    settings.configs = 0;
    settings.unhandledMessage = 299;
    startStandin(settings);
    dataMover().init(callback(), connect());
    QEL_TrevleInitMessage init;
    // The answer that follows the unknown message is never read.
    EXPECT_THROW(dataMover().run(init), QEL_Exception);
    dataMover().getDravikConnector()->join();
    EXPECT_EQ(count(2026), 1u);
    EXPECT_TRUE(dataMover().getDravikConnector()->isInState(QEL_Service::STOPPED));
}

// A writer that fails at every message.
class FailingLog : public QEL_LogWriter {
public:
    FailingLog() : QEL_LogWriter(QEL_WString(u"VQM"), 4) {}
    void error(const QEL_MsgString& /*message*/) override { throw QEL_Exception(0); }
};

// Same trigger as the test before, but here the report itself throws. Reaching STOPPED must not
// depend on the message having been written.
TEST_F(DataMoverTest, FailingLogWriterDoesNotKeepTheConnectorRunning)
{
    standin::Settings settings;
    settings.configs = 0;
    settings.unhandledMessage = 299;
    startStandin(settings);
    dataMover().init(callback(), connect());
    // The writer is set after init, which brings in a new connector, and before run, during which
    // the unknown message arrives.
    dataMover().getDravikConnector()->setLogWriter(std::make_shared<FailingLog>());
    QEL_TrevleInitMessage init;
    EXPECT_THROW(dataMover().run(init), QEL_Exception);
    dataMover().getDravikConnector()->join();
    EXPECT_TRUE(dataMover().getDravikConnector()->isInState(QEL_Service::STOPPED));
    // The recording log stays without 2026 because the connector's report went to the failing
    // writer instead.
    EXPECT_FALSE(logged(2026));
}

// One listener is created per answer, in this order; result is what both notifications should
// return. With no listeners the result is true.
struct ListenerCase {
    const char* name;
    std::vector<CountingListener::Answer> answers;
    bool result;
};

void PrintTo(const ListenerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Not built on the DataMoverTest fixture: the test needs a data mover of its own that it can
// destroy midway.
class Listeners : public ::testing::TestWithParam<ListenerCase> {};

TEST_P(Listeners, EveryListenerIsToldAndTheAnswersAreAnded)
{
    zarntest::RecordingLog unused;
    (void)unused;
    QEL_CountedPointer<QEL_DataMover> dataMover(new QEL_DataMover());
    // These references keep the listeners alive after the data mover is gone, so their counters
    // can still be read.
    std::vector<QEL_CountedPointer<CountingListener>> listeners;
    for (CountingListener::Answer answer : GetParam().answers) {
        listeners.push_back(new CountingListener(answer));
        dataMover->addEntryExitListener(listeners.back().get());
    }
    QEL_ConfigMessage config;
    // A refusal does not cut the round short. With YES, THROW, YES the exception counts as a no,
    // the third listener is still told, and the result is false.
    EXPECT_EQ(dataMover->notifyEntry(config), GetParam().result);
    EXPECT_EQ(dataMover->notifyExit(3), GetParam().result);
    // Dropping the last reference destroys the data mover, which notifies exit once more.
    dataMover = QEL_CountedPointer<QEL_DataMover>();
    for (const QEL_CountedPointer<CountingListener>& listener : listeners) {
        EXPECT_EQ(listener->entries(), 1);
        // Once by the call above, once when the data mover went.
        EXPECT_EQ(listener->exits(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Listeners,
    ::testing::Values(ListenerCase{"None", {}, true},
                      ListenerCase{"AllYes", {CountingListener::YES, CountingListener::YES}, true},
                      ListenerCase{"OneNo", {CountingListener::NO, CountingListener::YES}, false},
                      ListenerCase{"ThrowingInTheMiddle",
                                   {CountingListener::YES, CountingListener::THROW, CountingListener::YES},
                                   false}),
    [](const ::testing::TestParamInfo<ListenerCase>& info) { return std::string(info.param.name); });

TEST(DataMoverCallback, PasswordsAreKeptUnderUpperCaseServerAndNode)
{
    QEL_CountedPointer<RecordingCallback> callback(new RecordingCallback());
    EXPECT_FALSE(callback->hasPasswords());
    callback->setPassword(QEL_WString(u"tsm1"), QEL_WString(u"node_a"), QEL_WString(u"first"));
    // Both spellings lead to the key TSM1:NODE_A, so this call replaces the first password instead
    // of adding a second entry.
    callback->setPassword(QEL_WString(u"TSM1"), QEL_WString(u"Node_A"), QEL_WString(u"second"));
    EXPECT_EQ(QEL_DataMover::Callback::passwordKey(QEL_WString(u"tsm1"), QEL_WString(u"node_a")),
              QEL_WString(u"TSM1:NODE_A"));
    QEL_WString password;
    ASSERT_TRUE(callback->findPassword(QEL_WString(u"TSM1"), QEL_WString(u"NODE_A"), password));
    EXPECT_EQ(password, QEL_WString(u"second"));
    EXPECT_FALSE(callback->findPassword(QEL_WString(u"TSM2"), QEL_WString(u"NODE_A"), password));
}

TEST(DataMoverFileAccess, AccessModeOneRefusesSuspendAndResume)
{
    cattest::openCatalogue();
    QEL_CountedPointer<QEL_DataMover::FileAccessHandler> handler(new QEL_DataMover::FileAccessHandler());
    EXPECT_NO_THROW(handler->suspendDatabase());
    EXPECT_NO_THROW(handler->resumeDatabase());
    // Before this call suspend and resume both succeed on the same handler, so the refusals below
    // come from the mode alone.
    handler->setAccessMode(1);
    EXPECT_THROW(handler->suspendDatabase(), QEL_IllegalStateException);
    EXPECT_THROW(handler->resumeDatabase(), QEL_IllegalStateException);
}

TEST_F(DataMoverTest, FileInformationIsEmptyUntilTheDaemonSendsSome)
{
    QEL_FileInformationMessage* information = dataMover().getFileInformationMessage();
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(information->size(), 0);
    // Asking again gives the same object, so records entered through one pointer are seen through
    // the other.
    EXPECT_EQ(dataMover().getFileInformationMessage(), information);
}

TEST_F(DataMoverTest, SuccessLogWritesOneMessagePerKeyAtLevelZero)
{
    QEL_CountedPointer<QEL_SessionManager> manager(new QEL_SessionManager(QEL_FakeMode()));
    QEL_DataMover::SessionSuccessLog log(0, &dataMover());
    log.onSuccess(*manager, QEL_DataKey(QEL_WString(u"/data/f1"), QEL_WString(u"SIDA000000001")));
    log.onSuccess(*manager, QEL_DataKey(QEL_WString(u"/data/f2"), QEL_WString(u"SIDA000000001")));
    // The two keys differ only in their first part and still give a message each; the total of two
    // on the next line shows that nothing else was logged.
    EXPECT_EQ(count(53), 2u);
    EXPECT_EQ(mpLog->numbers().size(), 2u);
    // Looking the unknown names up enters no record: the file count stays put.
    EXPECT_EQ(dataMover().getFileInformationMessage()->size(), 0);
}

TEST(DataMoverServerLog, OptionFileIsTheServersBesideTheClientOptions)
{
    // The directory of the client options is kept and dsm.opt is replaced by the server key's file
    // name plus .opt. The expected name is taken from QEL_ZarnServerKey, so this test does not fix
    // the naming rule itself.
    EXPECT_EQ(
        QEL_DataMover::serverOptionFile(QEL_WString(u"/etc/brv/dsm.opt"), QEL_WString(u"tsm1")),
        QEL_WString(u"/etc/brv/") + QEL_ZarnServerKey(QEL_WString(u"tsm1")).getOptionFileName() + QEL_WString(u".opt"));
}

}  // namespace
}  // namespace dmtest
