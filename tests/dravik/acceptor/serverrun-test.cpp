// The server run over loopback: the server options, clients served at once
// with the initial handlers, a stop during the wait, a port in use, refused
// peers, the listen address from the registry and the classes registered.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dravik/acceptor/dravikoptions.h"
#include "dravik/acceptor/qel-dravik.h"
#include "dravik/acceptor/qel-serverexit.h"
#include "dravik/acceptor/serverrun.h"
#include "library/base/qel-number.h"
#include "library/base/qel-version.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-thread.h"
#include "platform/korvane-registry.h"
#include "platform/korvane-toolrunner.h"
#include "tests/dravik/acceptor/daemon-test-support.h"

namespace {

// Library threads end by themselves; the last of them is released here, so
// the program ends without a thread left to it.
class JoinLibraryThreads : public testing::Environment {
public:
    void TearDown() override { QEL_Thread::joinAllThreads(); }
};

[[maybe_unused]] testing::Environment* const gJoinLibraryThreads =
    testing::AddGlobalTestEnvironment(new JoinLibraryThreads());

using daemontest::clientOf;
using daemontest::endClient;
using daemontest::freePort;
using daemontest::HeldPort;

size_t count(const std::string& text, const std::string& part)
{
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// ---- options ---------------------------------------------------------------

struct OptionCase {
    const char* name;
    std::vector<const char*> arguments;
    int32_t exitCode;  // -1: the options are taken
    std::string port;
    std::string monitorHost;
    int32_t monitorPort;
    bool banner;
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerOptions : public testing::TestWithParam<OptionCase> {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

TEST_P(ServerOptions, ParseOrEndWithUsage)
{
    const OptionCase& c = GetParam();
    std::vector<const char*> argv{"/opt/dravik"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Monitor_Host = QEL_CString();
    Monitor_Port = 0;
    DravikOptions options;
    testing::internal::CaptureStdout();
    int32_t exitCode = -1;
    try {
        parseServerOptions(options, static_cast<int32_t>(argv.size()), argv.data());
    } catch (const QEL_ServerExit& exit) {
        exitCode = exit.getExitCode();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(out.find("Usage: /opt/dravik -p port [-v]\n") != std::string::npos, c.exitCode == 1) << out;
    EXPECT_EQ(out.find("Dravik 8.1.9.1 (Build 759A) compiled ") != std::string::npos, c.banner) << out;
    if (c.exitCode == -1) {
        EXPECT_EQ(std::string(options.listenPort.data()), c.port);
        EXPECT_EQ(std::string(Monitor_Host.data()), c.monitorHost);
        EXPECT_EQ(Monitor_Port, c.monitorPort);
        EXPECT_NE(options.pcLogWriter, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerOptions,
    testing::Values(OptionCase{"PortOnly", {"-p", "57000"}, -1, "57000", "", 0, false},
                    OptionCase{"PortWithBlanks", {"-p", " 57000 "}, -1, " 57000 ", "", 0, false},
                    OptionCase{"ToolsServer", {"-p", "57000", "hostA", "4711"}, -1, "57000", "hostA", 4711, false},
                    OptionCase{"OneOperand", {"-p", "57000", "hostA"}, 1, "", "", 0, false},
                    OptionCase{"BannerThenRun", {"-v", "-p", "57000"}, -1, "57000", "", 0, true},
                    OptionCase{"OperandsFirstHidePort", {"hostA", "4711", "-p", "57000"}, 1, "", "", 0, false},
                    OptionCase{"PortArgumentMissing", {"-p"}, 1, "", "", 0, false},
                    OptionCase{"PortArgumentIsAnOption", {"-p", "-v"}, 1, "", "", 0, false},
                    OptionCase{"NoPort", {"-v"}, 1, "", "", 0, true}, OptionCase{"C", {"-c"}, 1, "", "", 0, false},
                    OptionCase{"Help", {"-h", "-p", "1"}, 1, "", "", 0, false},
                    OptionCase{"Question", {"-?"}, 1, "", "", 0, false},
                    OptionCase{"UnknownLetter", {"-x", "-p", "1"}, 1, "", "", 0, false},
                    OptionCase{"IgnoredOptions", {"-s", "text", "-n", "-p", "2"}, -1, "2", "", 0, false},
                    OptionCase{"LetterTakesRestOfWord", {"-pxyz", "3"}, -1, "3", "", 0, false},
                    OptionCase{"ToolsPortNoNumber", {"-p", "1", "h", "x"}, -1, "1", "h", 0, false}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// ---- the run ---------------------------------------------------------------

// Records each connection's handlers; the version handler of each connection
// waits until `together` connections are inside it, so two answers prove that
// two connections were served at once.
struct HandlerRecord {
    std::mutex mutex;
    std::condition_variable changed;
    int32_t inside = 0;
    int32_t together = 1;
    std::vector<uint32_t> peerUids;
    std::vector<std::vector<std::string>> names;
};

HandlerRecord* gRecord = nullptr;

class MeetingHandler : public QEL_SerializableHandler {
public:
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable>) override
    {
        // An error logged on a connection thread must not raise anything.
        QEL_DefaultLog::error(QEL_MsgString(1234, "VQM1234E"));
        std::unique_lock<std::mutex> lock(gRecord->mutex);
        ++gRecord->inside;
        gRecord->changed.notify_all();
        const bool met = gRecord->changed.wait_for(lock, std::chrono::seconds(60),
                                                   [] { return gRecord->inside >= gRecord->together; });
        return QEL_OnlyPointer<QEL_Serializable>(new QEL_Number(int32_t(met ? 1 : 0)));
    }
};

QEL_Dravik::InitialHandlers recordingHandlers(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                              const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter)
{
    QEL_Dravik::InitialHandlers handlers = QEL_Dravik::makeStandInHandlers(pcConnection, pcLogWriter);
    handlers[0].pHandler = new MeetingHandler();
    std::lock_guard<std::mutex> lock(gRecord->mutex);
    gRecord->peerUids.push_back(pcConnection->getPeerUid());
    std::vector<std::string> names;
    for (const QEL_Dravik::InitialHandler& handler : handlers) {
        names.push_back(handler.className.toAscii().data());
    }
    gRecord->names.push_back(names);
    return handlers;
}

// Counts the listeners that have started listening.
struct ListenerGate {
    std::mutex mutex;
    std::condition_variable changed;
    int32_t started = 0;
};

ListenerGate* gGate = nullptr;

void listenerStarted()
{
    std::lock_guard<std::mutex> lock(gGate->mutex);
    ++gGate->started;
    gGate->changed.notify_all();
}

class ServerRun : public testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        gRecord = &mRecord;
        gGate = &mGate;
        resetServerStopForTests();
        QEL_Dravik::setWaitingHookForTests(&listenerStarted);
        QEL_Dravik::setInitialHandlerFactory(&recordingHandlers);
    }
    void TearDown() override
    {
        QEL_Dravik::setInitialHandlerFactory(QEL_Dravik::InitialHandlerFactory());
        QEL_Dravik::setWaitingHookForTests(nullptr);
        resetServerStopForTests();
        gRecord = nullptr;
        gGate = nullptr;
    }

    // Runs the server on a thread of its own with "-p port".
    void start(uint16_t port)
    {
        mPort = std::to_string(port);
        mThread = std::thread([this] {
            const char* argv[] = {"dravik", "-p", mPort.c_str(), nullptr};
            mResult = runServer(3, argv);
        });
    }
    void waitForListener(int32_t started)
    {
        std::unique_lock<std::mutex> lock(mGate.mutex);
        mGate.changed.wait(lock, [&] { return mGate.started >= started; });
    }
    // One run on the calling thread with "-p port"; its standard output.
    int32_t runHere(const std::string& port, std::string& out)
    {
        const char* argv[] = {"dravik", "-p", port.c_str(), nullptr};
        testing::internal::CaptureStdout();
        const int32_t result = runServer(3, argv);
        out = testing::internal::GetCapturedStdout();
        return result;
    }
    int32_t finish()
    {
        requestServerStop();
        mThread.join();
        return mResult;
    }

    daemontest::RegistryRoot mRegistry;
    HandlerRecord mRecord;
    ListenerGate mGate;
    std::string mPort;
    std::thread mThread;
    int32_t mResult = -1;
};

TEST_F(ServerRun, TwoClientsAreServedAtOnceWithTheFourHandlers)
{
    mRecord.together = 2;
    const uint16_t port = freePort();
    testing::internal::CaptureStdout();
    start(port);
    waitForListener(1);
    auto pcFirst = clientOf(port);
    auto pcSecond = clientOf(port);
    // A message object is used by one thread at a time: one each.
    QEL_Version firstVersion(QEL_WString(u"QEL_Trevle"), 8, 1, 9, 1);
    QEL_Version secondVersion(QEL_WString(u"QEL_Trevle"), 8, 1, 9, 1);
    QEL_OnlyPointer<QEL_Serializable> firstAnswer;
    std::thread other([&] { firstAnswer = pcFirst->sendSerializable(&firstVersion, 60); });
    QEL_OnlyPointer<QEL_Serializable> secondAnswer = pcSecond->sendSerializable(&secondVersion, 60);
    other.join();
    endClient(pcFirst);
    endClient(pcSecond);
    EXPECT_EQ(finish(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(firstAnswer.get(), nullptr);
    ASSERT_NE(secondAnswer.get(), nullptr);
    EXPECT_EQ(static_cast<QEL_Number&>(*firstAnswer).toInt(), 1);
    EXPECT_EQ(static_cast<QEL_Number&>(*secondAnswer).toInt(), 1);
    const std::vector<std::string> four{"QEL_Version", "QEL_InitMessage", "QEL_StatusCheckMessage",
                                        "QEL_TrevleInitMessage"};
    ASSERT_EQ(mRecord.names.size(), 2u);
    EXPECT_EQ(mRecord.names[0], four);
    EXPECT_EQ(mRecord.names[1], four);
    // A live loopback client of this process is its own user.
    EXPECT_EQ(mRecord.peerUids, (std::vector<uint32_t>(2, korvane::platform::effectiveUserId())));
    EXPECT_EQ(out.find("VQM9201E"), std::string::npos) << out;
}

// The closing socket factory ends the listener's wait with an exception;
// after a requested stop that is the run's normal end, no failure.
TEST_F(ServerRun, AStopDuringTheWaitIsNoFailure)
{
    testing::internal::CaptureStdout();
    start(freePort());
    waitForListener(1);
    EXPECT_EQ(finish(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "unhandled exception: "), 0u) << out;
    EXPECT_EQ(QEL_Thread::getRunningCount(), 0);
}

TEST_F(ServerRun, AStopBeforeTheLoopOpensThePortOnceAndReturns)
{
    requestServerStop();
    std::string out;
    EXPECT_EQ(runHere(std::to_string(freePort()), out), 0);
    EXPECT_EQ(count(out, "unhandled exception: "), 0u) << out;
}

TEST_F(ServerRun, APortInUseEverywhereEndsWithTen)
{
    HeldPort v4(QEL_PlatformSocket::FAMILY_INET, 0);
    ASSERT_TRUE(v4.ok());
    HeldPort v6(QEL_PlatformSocket::FAMILY_INET6, v4.port());
    std::string out;
    EXPECT_EQ(runHere(std::to_string(v4.port()), out), 10) << out;
}

TEST_F(ServerRun, BadOptionsEndWithOne)
{
    const char* argv[] = {"dravik", "-c", nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(runServer(2, argv), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Usage: dravik -p port [-v]"), std::string::npos);
}

TEST_F(ServerRun, TheRegistryListenAddressIsTheOnlyOneBound)
{
    if (!daemontest::haveIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    ASSERT_EQ(korvane::platform::writeRegistryString(DRAVIK_PARAMETERS_KEY, "listenaddress", "::1"), 0);
    const uint16_t port = freePort();
    testing::internal::CaptureStdout();
    start(port);
    waitForListener(1);
    // The IPv4 loopback address is free for anybody else.
    HeldPort v4(QEL_PlatformSocket::FAMILY_INET, port);
    EXPECT_TRUE(v4.ok());
    auto pcClient = clientOf(port);
    endClient(pcClient);
    EXPECT_EQ(finish(), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(ServerRun, UnknownAllowedUsersAreReported)
{
    ASSERT_EQ(korvane::platform::writeRegistryString(DRAVIK_PARAMETERS_KEY, "allowedusers", "no-such-user-here"), 0);
    requestServerStop();
    std::string out;
    EXPECT_EQ(runHere(std::to_string(freePort()), out), 0);
    EXPECT_NE(out.find("VQM2092W"), std::string::npos) << out;
    EXPECT_NE(out.find("no-such-user-here"), std::string::npos) << out;
}

TEST_F(ServerRun, EveryDaemonClassCanBeMadeByName)
{
    registerDaemonClasses();
    const char16_t* names[] = {u"QEL_SormiInitMessage",
                               u"QEL_SormiOpenMessage",
                               u"QEL_SormiCloseMessage",
                               u"QEL_RmanInitMessage",
                               u"QEL_ORDEXInitMessage",
                               u"QEL_OrdexLfmInitMessage",
                               u"QEL_TrevleForHanaInitMessage",
                               u"QEL_StatusCheckMessage",
                               u"QEL_ServiceKey",
                               u"QEL_Version",
                               u"QEL_ServiceMessage",
                               u"QEL_ServiceResponseMessage",
                               u"QEL_ServiceStartedMessage",
                               u"QEL_ServiceDoneMessage",
                               u"QEL_Exception",
                               u"QEL_BriInitMessage",
                               u"QEL_TrevleInitMessage",
                               u"QEL_TrevleProfile",
                               u"QEL_TrevleServerProfile",
                               u"QEL_MultiSegmentProfile",
                               u"QEL_InitMessage",
                               u"QEL_InquireMessage",
                               u"QEL_InquiredMessage",
                               u"QEL_IncrementVersionMessage",
                               u"QEL_Number",
                               u"QEL_DataKey",
                               u"QEL_MuxKey",
                               u"QEL_StubKey",
                               u"QEL_ServerInfo",
                               u"QEL_RestoreInfo",
                               u"QEL_ZarnSessionStateMessage",
                               u"QEL_ChangeConfigMessage",
                               u"QEL_FakeMode",
                               u"QEL_PerformanceMessage",
                               u"QEL_RestoreResponseMessage",
                               u"QEL_RestoreResponseMessage::Attrib",
                               u"QEL_VqmFile",
                               u"QEL_VqmFile::ServerEntry",
                               u"QEL_Guid",
                               u"QEL_Profile",
                               u"QEL_Profile::ParameterDescriptor",
                               u"QEL_PortalCommunicator::AllowedMessageFilter",
                               u"QEL_PortalCommunicator::DefaultAllowedMessageFilter"};
    EXPECT_EQ(sizeof names / sizeof names[0], 43u);
    for (const char16_t* name : names) {
        std::unique_ptr<QEL_Serializable> pObject;
        EXPECT_EQ(
            acceptortest::raisedId([&] { pObject.reset(QEL_Serializable::createByClassName(QEL_WString(name))); }), "")
            << QEL_WString(name).toAscii().data();
        if (pObject) {
            EXPECT_EQ(std::string(pObject->getClassName().toAscii().data()), QEL_WString(name).toAscii().data());
        }
    }
}

// ---- the listener ------------------------------------------------------------

class RefusingCheck : public QEL_PeerCheck {
public:
    explicit RefusingCheck(bool found) : QEL_PeerCheck(1, ""), mFound(found) {}
    Result check(QEL_Socket&) const override
    {
        Result result;
        result.found = mFound;
        result.uid = 4242;
        result.peer = "127.0.0.1 port 1";
        return result;
    }

private:
    bool mFound;
};

struct RefusalCase {
    const char* name;
    bool found;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListenerRefusal : public testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        gRecord = &mRecord;
        QEL_Dravik::setInitialHandlerFactory(&recordingHandlers);
    }
    void TearDown() override
    {
        QEL_Dravik::setInitialHandlerFactory(QEL_Dravik::InitialHandlerFactory());
        gRecord = nullptr;
    }
    HandlerRecord mRecord;
};

TEST_P(ListenerRefusal, ClosesTheSocketAndWaitsOn)
{
    const RefusalCase& c = GetParam();
    const uint16_t port = freePort();
    DravikOptions options;
    options.listenPort = QEL_CString(std::to_string(port).c_str());
    options.pcPeerCheck = std::make_shared<RefusingCheck>(c.found);
    std::string readOutcome;
    testing::internal::CaptureStdout();
    {
        QEL_Dravik listener(options);
        std::thread runner([&] {
            try {
                listener.run();
            } catch (...) {
            }
        });
        QEL_CountedPointer<QEL_Portal> pcClient = daemontest::connectTo(port);
        char byte = 0;
        // The daemon closes the connection without a word.
        try {
            pcClient->read(&byte, 1, 60);
            readOutcome = "read";
        } catch (const QEL_Exception& exception) {
            readOutcome = "raised " + cattest::text(exception.getMessage());
        }
        listener.stop();
        runner.join();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(readOutcome.rfind("raised", 0), 0u) << readOutcome;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("127.0.0.1 port 1"), std::string::npos) << out;
    EXPECT_EQ(out.find("4242") != std::string::npos, c.found) << out;
    EXPECT_TRUE(mRecord.names.empty());
}

INSTANTIATE_TEST_SUITE_P(Peers, ListenerRefusal,
                         testing::Values(RefusalCase{"AnotherUser", true, "VQM2090W"},
                                         RefusalCase{"NoEntry", false, "VQM2091W"}),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
