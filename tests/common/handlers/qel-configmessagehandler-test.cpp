// The config road against the stand-in daemon: every config applied and
// acknowledged, the one-time work done once, the library's config answered
// with its done message, the server log, and refused messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-perfmonagent.h"
#include "common/handlers/qel-configmessagehandler.h"
#include "common/handlers/qel-datamoverhandlers.h"
#include "common/messages/qel-serverinfo.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "tests/common/datamover/datamover-test-support.h"

namespace {

using dmtest::CountingListener;

class ConfigRoad : public dmtest::DataMoverTest {
protected:
    void SetUp() override
    {
        dmtest::DataMoverTest::SetUp();
        // The registration is set through a static function and the last test clears it, so it is
        // installed anew for each test.
        QEL_DataMoverHandlers::install();
    }

    // Runs one operation against a stand-in of these settings.
    int32_t runWith(const standin::Settings& settings)
    {
        startStandin(settings);
        return runInit(u"backup");
    }
    size_t lines(const std::string& text)
    {
        const std::vector<std::string> transcript = mpStandin->transcript();
        // Counts lines equal to the text as a whole; a line that merely begins with it is not
        // counted.
        return static_cast<size_t>(std::count(transcript.begin(), transcript.end(), text));
    }
};

TEST_F(ConfigRoad, EveryConfigIsAcknowledgedAndTheFirstDoesTheOneTimeWork)
{
    QEL_CountedPointer<CountingListener> listener(new CountingListener());
    dataMover().addEntryExitListener(listener.get());
    standin::Settings settings;
    settings.configs = 2;
    settings.autoContinue = 1;  // only the first config carries it
    settings.initCode = 3;
    EXPECT_EQ(runWith(settings), 3);
    EXPECT_EQ(lines("Config_OK"), 2u);
    // Two configs arrived, yet the listener hears of one entry: this is the one-time work.
    EXPECT_EQ(listener->entries(), 1);
    // The second config does not carry the setting, so it must not reset what the first one
    // switched on.
    EXPECT_TRUE(dataMover().isAutoContinue());
    // Each config brings a factory of its own; the last one is in place.
    const std::vector<QEL_DataMover::SessionFactoryPtr> factories = mpCallback->factories();
    // Stops the test here if the count is wrong, because the next line reads element 1.
    ASSERT_EQ(factories.size(), 2u);
    EXPECT_EQ(dataMover().getSessionFactory().get(), factories[1].get());
}

TEST_F(ConfigRoad, LibraryConfigIsAnsweredWithItsDoneMessage)
{
    standin::Settings settings;
    // This config replaces the usual one: the reply is a done message with code 0, and no
    // Config_OK may be sent beside it.
    settings.sormiConfig = true;
    EXPECT_EQ(runWith(settings), 0);
    EXPECT_EQ(lines("QEL_ServiceDoneMessage QEL_SormiConfigMessage 0"), 1u);
    EXPECT_EQ(lines("Config_OK"), 0u);
}

struct ServerLogCase {
    const char* name;
    int32_t level;
    const char* server;
    // How often message 1023 is expected in the log.
    size_t warnings;
    // Whether the data mover holds a server log writer after the run.
    bool writer;
};

void PrintTo(const ServerLogCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerLog : public ConfigRoad, public ::testing::WithParamInterface<ServerLogCase> {};

// The run must return 0 in every row: a server log that cannot be set up costs a warning, not the
// operation.
TEST_P(ServerLog, OnlyALevelAboveZeroTouchesTheLog)
{
    standin::Settings settings;
    settings.serverLogLevel = GetParam().level;
    settings.server = GetParam().server;
    settings.password = zarntest::kPassword;
    EXPECT_EQ(runWith(settings), 0);
    EXPECT_EQ(count(1023), GetParam().warnings);
    EXPECT_EQ(dataMover().getServerLogWriter() != nullptr, GetParam().writer);
}

// In the last row level 1 with an unknown server gives one message 1023 and no writer, while level
// 0 gives neither.
INSTANTIATE_TEST_SUITE_P(Levels, ServerLog,
                         ::testing::Values(ServerLogCase{"LevelZeroLeavesTheLogAlone", 0, zarntest::kServer, 0, false},
                                           ServerLogCase{"GoodServerEntryAddsTheWriter", 1, zarntest::kServer, 0, true},
                                           ServerLogCase{"BadServerEntryWarns", 1, "NO_SUCH_SERVER", 1, false}),
                         [](const ::testing::TestParamInfo<ServerLogCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ConfigRoad, PerformanceMonitorStartsTheAgent)
{
    standin::Settings settings;
    settings.configs = 2;
    settings.performanceMonitor = true;
    EXPECT_EQ(runWith(settings), 0);
    std::shared_ptr<QEL_PerfMonAgent> agent = dataMover().getPerfMonAgent();
    // Ends the test on a null agent, since the next line dereferences it.
    ASSERT_NE(agent, nullptr);
    // The run is over by now, so the agent has to outlast the operation that started it.
    EXPECT_FALSE(agent->isInState(QEL_Service::STOPPED));
}

TEST_F(ConfigRoad, SessionsComeFromTheFactoryOfTheLastConfig)
{
    // The same message is used before and after the config, so the factory is the only thing that
    // can turn the refusal into a session.
    QEL_BackupMessage message;
    message.addDataKey(QEL_DataKey(QEL_WString(u"/data/file0"), QEL_WString(u"2024010112000001")));
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(zarntest::kServer));
    info.setNodeName(QEL_WString(zarntest::kNode));
    info.setPassword(QEL_WString(zarntest::kPassword));
    info.setServerLabel(QEL_WString(u"STANDARD"));
    message.addServer(info);
    message.setCopyNumber(1);
    // No config, no factory.
    EXPECT_THROW(dataMover().createBackupSession(message), QEL_IllegalStateException);
    EXPECT_EQ(runWith(standin::Settings()), 0);
    QEL_CountedPointer<QEL_SessionManager> session = dataMover().createBackupSession(message);
    ASSERT_NE(session.get(), nullptr);
    EXPECT_EQ(session->getState(), QEL_SessionManager::PREPARED);
    // The refused call before the run must not have counted as a created session.
    EXPECT_EQ(mpCallback->sessionsCreated(), 1);
    // The data mover's end aborts what its factory still has alive.
    mpDataMover = QEL_CountedPointer<QEL_DataMover>();
    // The local counted pointer keeps the session object alive after the data mover is gone, so
    // its state can still be read.
    EXPECT_EQ(session->getState(), QEL_SessionManager::DONE);
}

TEST_F(ConfigRoad, AnotherClassIsRefusedBeforeAnythingIsApplied)
{
    startStandin(standin::Settings());
    // Only init() is called, not run(), so no config has been handled and any factory found below
    // would be the handler's doing.
    dataMover().init(callback(), connect());
    QEL_ConfigMessageHandler handler(dataMover().getDravikConnector(), dataMover());
    // A server info can be passed as a serializable object but is no config, so the handler has to
    // check the class itself.
    EXPECT_THROW(handler.handleMessage(QEL_OnlyPointer<QEL_Serializable>(new QEL_ServerInfo())),
                 QEL_IllegalParameterException);
    // The refusal must come before any side effect: neither handlers registered nor a factory
    // handed to the callback.
    EXPECT_FALSE(handler.areHandlersRegistered());
    EXPECT_TRUE(mpCallback->factories().empty());
}

TEST_F(ConfigRoad, ConfigWithoutAHandlerEndsTheConnection)
{
    // Without the handlers' registration the config finds nobody.
    QEL_DataMover::setHandlerRegistration(nullptr);
    standin::Settings settings;
    // The steps of runWith are written out so that the expected exception is tied to run() alone;
    // one thrown by the start or by init() fails the test.
    startStandin(settings);
    dataMover().init(callback(), connect());
    QEL_TrevleInitMessage init;
    // Here the failure reaches the caller as an exception, not as a return code.
    EXPECT_THROW(dataMover().run(init), QEL_Exception);
    EXPECT_EQ(count(2026), 1u);
    EXPECT_FALSE(logged(2024));
}

}  // namespace
