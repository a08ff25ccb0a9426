// The client's handler of the server entries the daemon sends ahead of the
// configuration: each entry is logged on to on a thread of its own, the
// handler waits for its logons before it goes, and the storage server's
// later session finds the password verified.

#include "trevle/frontend/qel-logonaheadhandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/messages/qel-configmessage.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

QEL_ServerInfo entry(const char* server, const char* node, const char* password)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(server));
    info.setNodeName(QEL_WString(node));
    info.setPassword(QEL_WString(password));
    return info;
}

struct HandlerCase {
    const char* name;
    std::vector<QEL_ServerInfo> entries;
    std::vector<std::string> logons;  // "<server> <node> <password>" in turn
};

void PrintTo(const HandlerCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogonAheadHandlerTest : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(LogonAheadHandlerTest, LogsOnToEachEntryAndWaitsForItsLogonsWhenItGoes)
{
    const HandlerCase& c = GetParam();
    std::mutex mutex;
    std::vector<std::string> logons;
    {
        QEL_LogonAheadHandler handler([&](const QEL_ServerInfo& server) {
            std::lock_guard<std::mutex> lock(mutex);
            logons.push_back(zarntest::str(server.getServerName()) + " " + zarntest::str(server.getNodeName()) + " " +
                             zarntest::str(server.getPassword()));
        });
        for (const QEL_ServerInfo& server : c.entries) {
            EXPECT_EQ(handler.handleMessage(QEL_OnlyPointer<QEL_Serializable>(server.clone())).get(), nullptr)
                << "no answer";
        }
    }
    std::sort(logons.begin(), logons.end());
    EXPECT_EQ(logons, c.logons);
}

INSTANTIATE_TEST_SUITE_P(Entries, LogonAheadHandlerTest,
                         ::testing::Values(HandlerCase{"None", {}, {}},
                                           HandlerCase{"One", {entry("SRVA", "NODEA", "pw-a")}, {"SRVA NODEA pw-a"}},
                                           HandlerCase{"TwoServers",
                                                       {entry("SRVB", "NODEA", "pw-b"), entry("SRVA", "NODEA", "pw-a")},
                                                       {"SRVA NODEA pw-a", "SRVB NODEA pw-b"}}),
                         [](const ::testing::TestParamInfo<HandlerCase>& info) {
                             return std::string(info.param.name);
                         });

// The handler as the client installs it: its logon goes to the storage
// server of the client's option file, the pool's session of the entry is
// the one it opened (no second open, no second derivation), and a session
// that no pool took ends with the handler.
class LogonAheadStandinTest : public zarntest::ZarnTest {};

// The message catalogue of the fixture gives the exception its text.
TEST_F(LogonAheadStandinTest, AnotherClassIsRefusedAndLogsOnToNothing)
{
    QEL_Serializable::registerClass(new QEL_ConfigMessage());
    int logons = 0;
    {
        QEL_LogonAheadHandler handler([&](const QEL_ServerInfo&) { ++logons; });
        EXPECT_THROW(handler.handleMessage(QEL_OnlyPointer<QEL_Serializable>(new QEL_ConfigMessage())),
                     QEL_IllegalParameterException);
    }
    EXPECT_EQ(logons, 0);
}

TEST_F(LogonAheadStandinTest, ThePoolTakesTheSessionItOpened)
{
    const std::string derived = std::string("password of node ") + zarntest::kNode + " derived";
    writeOptionFile("OTHERSRV");
    {
        QEL_LogonAheadHandler handler;
        handler.handleMessage(QEL_OnlyPointer<QEL_Serializable>(serverInfo().clone()));
        handler.handleMessage(QEL_OnlyPointer<QEL_Serializable>(serverInfo("OTHERSRV").clone()));
        handler.waitForLogons();
        // The two logons ran at once on the same node: each may have
        // derived the password.
        const size_t derivedAhead = standinLogCount(derived);
        EXPECT_GE(derivedAhead, 1u) << standinLog();
        EXPECT_EQ(standinLogCount("opened for node"), 2u) << standinLog();
        QEL_ZARNSessionResouceController pool(QEL_WString(mConfig.c_str()), 4, false, QEL_WString(u"SIMPLE"), 0);
        {
            QEL_ZARNSessionResouceController::Holder holder = pool.acquire(serverInfo());
            EXPECT_NE(holder->get()->getHandle(), 0u);
        }
        EXPECT_EQ(standinLogCount(derived), derivedAhead) << standinLog();
        EXPECT_EQ(standinLogCount("opened for node"), 2u) << "the pool opened none of its own\n" << standinLog();
        EXPECT_EQ(standinLogCount(" terminated"), 0u) << standinLog();
    }
    // The pool's session ended with the pool, the other one with the
    // handler.
    EXPECT_EQ(standinLogCount(" terminated"), 2u) << standinLog();
}

}  // namespace
