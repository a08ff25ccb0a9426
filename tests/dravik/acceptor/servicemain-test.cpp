// The service mode: the arguments taken from the entry, the status record's
// check points, the error records, and the dravik program started as the
// service manager starts it (no mode word), found through its entry and
// stopped by SIGTERM or by the remove mode.

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "dravik/acceptor/servicemain.h"
#include "platform/korvane-daemonpeer.h"
#include "platform/korvane-registry.h"
#include "platform/korvane-servicehost.h"
#include "platform/korvane-sockettable.h"
#include "platform/korvane-toolrunner.h"
#include "tests/dravik/acceptor/daemon-test-support.h"
#include "tests/dravik/acceptor/service-test-support.h"

namespace {

const char* const kService = "SYSTEM\\CurrentControlSet\\Services\\Dravik";
const char* const kParameters = "SYSTEM\\CurrentControlSet\\Services\\Dravik\\Parameters";

// The expected list follows one pattern: the ImagePath value, the word -p and the port, then the
// tools host and tools port only as a pair. With no entry at all the first three places are still
// there, two of them empty.
struct ArgumentCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> service;     // values of the service key
    std::vector<std::pair<std::string, std::string>> parameters;  // values of Parameters (none: no key)
    std::vector<std::string> arguments;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the struct's contents.
void PrintTo(const ArgumentCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceArguments : public servicetest::ServiceFixture, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(ServiceArguments, ComeFromTheEntry)
{
    const ArgumentCase& c = GetParam();
    for (const auto& value : c.service) {
        ASSERT_EQ(korvane::platform::writeRegistryString(kService, value.first, value.second), 0);
    }
    // The Parameters key comes into being only through these writes, so a case with an empty list
    // reads an entry without that key.
    for (const auto& value : c.parameters) {
        ASSERT_EQ(korvane::platform::writeRegistryString(kParameters, value.first, value.second), 0);
    }
    // Comparing whole vectors fixes order and count too: an empty fourth element for a missing
    // host would fail.
    EXPECT_EQ(readServiceArguments(), c.arguments);
}

// The quotation marks are part of the stored value and are expected back unchanged, so reading the
// arguments must not strip them.
const std::string kImage = "\"/opt/korvane/dravik\"";

// The last two cases stand on both sides of each length limit. An image path of 256 letters plus
// slash and two quotes, 259 characters, is kept, while 260 gives an empty string. Ports are kept
// at 29 characters and emptied at 30, and the host is kept at 79 and dropped at 80. In the last
// case the tools port 4711 is short enough by itself, but it disappears along with its overlong
// host, as in ToolsPortWithoutHost.
INSTANTIATE_TEST_SUITE_P(
    Entries, ServiceArguments,
    testing::Values(ArgumentCase{"NoEntry", {}, {}, {"", "-p", ""}},
                    ArgumentCase{"NoParametersKey", {{"ImagePath", kImage}}, {}, {kImage, "-p", ""}},
                    ArgumentCase{
                        "PortOnly", {{"ImagePath", kImage}}, {{"listenport", "57000"}}, {kImage, "-p", "57000"}},
                    ArgumentCase{"AllThree",
                                 {{"ImagePath", kImage}},
                                 {{"listenport", "57000"}, {"toolsservername", "hostA"}, {"toolsserverport", "4711"}},
                                 {kImage, "-p", "57000", "hostA", "4711"}},
                    ArgumentCase{"HostWithoutToolsPort",
                                 {{"ImagePath", kImage}},
                                 {{"listenport", "57000"}, {"toolsservername", "hostA"}},
                                 {kImage, "-p", "57000"}},
                    ArgumentCase{"ToolsPortWithoutHost",
                                 {{"ImagePath", kImage}},
                                 {{"listenport", "57000"}, {"toolsserverport", "4711"}},
                                 {kImage, "-p", "57000"}},
                    ArgumentCase{"LongestValuesKept",
                                 {{"ImagePath", "\"/" + std::string(256, 'a') + "\""}},
                                 {{"listenport", std::string(29, '1')},
                                  {"toolsservername", std::string(79, 'h')},
                                  {"toolsserverport", std::string(29, '2')}},
                                 {"\"/" + std::string(256, 'a') + "\"", "-p", std::string(29, '1'),
                                  std::string(79, 'h'), std::string(29, '2')}},
                    ArgumentCase{"TooLongValuesEmpty",
                                 {{"ImagePath", "\"/" + std::string(257, 'a') + "\""}},
                                 {{"listenport", std::string(30, '1')},
                                  {"toolsservername", std::string(80, 'h')},
                                  {"toolsserverport", "4711"}},
                                 {"", "-p", ""}}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// The check points that a service manager would see, one report at a time.
struct Report {
    int32_t state;
    // Counts on across pending reports and reads 0 in the running and stopped states. Running does
    // not restart the count: the start ends at 4, so the stop's pending report gets 5.
    uint32_t checkPoint;
    // Stays 0 while the start is pending, so a stop is accepted only from the first running report
    // on.
    int32_t controlsAccepted;
};

TEST(ServiceStatus, CheckPointsOfAStartAndAStop)
{
    // The status record and its check point outlive a single call, so the expected numbers hold
    // only when counting starts from a fresh record.
    resetServiceStatusForTests();
    const std::vector<Report> reports{
        {SERVICE_STATE_START_PENDING, 1, 0},  // the service main
        {SERVICE_STATE_START_PENDING, 2, 0},  // the worker, three times
        {SERVICE_STATE_START_PENDING, 3, 0},
        {SERVICE_STATE_START_PENDING, 4, 0},
        {SERVICE_STATE_RUNNING, 0, SERVICE_ACCEPT_STOP},
        {SERVICE_STATE_RUNNING, 0, SERVICE_ACCEPT_STOP},       // an interrogation
        {SERVICE_STATE_STOP_PENDING, 5, SERVICE_ACCEPT_STOP},  // the stop control
        {SERVICE_STATE_STOPPED, 0, SERVICE_ACCEPT_STOP},
    };
    // The reports must run in this order, because each expected check point depends on the calls
    // before it. The index printed on failure tells apart rows with equal states.
    for (size_t i = 0; i < reports.size(); ++i) {
        ASSERT_TRUE(reportStatus(reports[i].state, 0, 3000));
        const ServiceStatusRecord status = currentServiceStatus();
        EXPECT_EQ(status.currentState, reports[i].state) << i;
        EXPECT_EQ(status.checkPoint, reports[i].checkPoint) << i;
        EXPECT_EQ(status.controlsAccepted, reports[i].controlsAccepted) << i;
        EXPECT_EQ(status.serviceSpecificExitCode, 0u) << i;
    }
    // Leaves no stopped state or advanced check point behind for later tests in the same process.
    resetServiceStatusForTests();
}

TEST(ServiceStatus, AnErrorRecordIsRememberedOnlyAsAService)
{
    resetServiceStatusForTests();
    setConsoleMode(true);
    // The same code, 13, is logged in both modes, so the remembered 0 here and 13 below can only
    // come from the mode.
    logServiceError("in console mode nothing is written", 13);
    EXPECT_EQ(rememberedServiceError(), 0);
    // The call reports success in console mode as well, although the record keeps its state, so a
    // caller cannot tell from the result whether a status was stored.
    ASSERT_TRUE(reportStatus(SERVICE_STATE_RUNNING, 0, 0));
    EXPECT_EQ(currentServiceStatus().currentState, SERVICE_STATE_STOPPED) << "no status kept in console mode";
    // Besides enabling the second half of the test, this leaves the process out of console mode
    // when the test ends.
    setConsoleMode(false);
    logServiceError("korvane test record", 13);
    EXPECT_EQ(rememberedServiceError(), 13);
    resetServiceStatusForTests();
}

// The daemon started as the service, with its entry made by the install mode.
class ServiceDaemon : public servicetest::ServiceFixture {
protected:
    void SetUp() override
    {
        servicetest::ServiceFixture::SetUp();
        // The port has to be chosen before the install, which stores it in the entry.
        mPort = daemontest::freePort();
        const servicetest::ProgramRun install = run({"-install", "-p", std::to_string(mPort), "hostT", "4711"});
        ASSERT_EQ(install.exitCode, 0) << install.output;
        // The daemon gets no arguments, so it can learn its port only from the entry that the
        // install has just made.
        ASSERT_TRUE(mDaemon.start(mProgram, {}, mEnvironment));
        mDaemon.readUntil("Please wait.\n");
        ASSERT_TRUE(waitUntilServing()) << mDaemon.output();
    }

    // Looks through the IPv4 and the IPv6 table, since a listener on either family counts.
    bool listening() const
    {
        std::vector<korvane::platform::SocketTableEntry> v4;
        std::vector<korvane::platform::SocketTableEntry> v6;
        korvane::platform::readSocketTable(4, v4);
        korvane::platform::readSocketTable(6, v6);
        for (const auto* pTable : {&v4, &v6}) {
            for (const auto& entry : *pTable) {
                // The state is compared as well as the port, because a connection accepted on the
                // port has the same local port as its listener.
                if (entry.state == korvane::platform::TCP_STATE_LISTEN && entry.localPort == mPort) {
                    return true;
                }
            }
        }
        return false;
    }

    // The read's return code is dropped and the string starts out empty, so callers compare text
    // only and take an empty result as no recorded id.
    std::string processId() const
    {
        std::string value;
        korvane::platform::readRegistryString(kService, "ProcessId", value);
        return value;
    }

    // Polls, with a bound, until the entry names the daemon's process and
    // its port listens.
    bool waitUntilServing() const
    {
        // The pauses alone add up to 6000 times 10 ms, about 60 seconds, before the wait is given
        // up.
        for (int round = 0; round < 6000; ++round) {
            // Both conditions are needed: the id shows that the entry belongs to this very
            // process, and the listener shows that it can be reached. The socket tables are read
            // only once the id matches.
            if (processId() == std::to_string(mDaemon.pid()) && listening()) {
                return true;
            }
            korvane::platform::pauseMilliseconds(10);
        }
        return false;
    }

    uint16_t mPort = 0;
    servicetest::RunningProgram mDaemon;
};

TEST_F(ServiceDaemon, ListensRecordsItsIdAndStopsOnSigterm)
{
    // SetUp has already collected this output while waiting for the start text, so no further read
    // is needed.
    EXPECT_NE(mDaemon.output().find("to run as a console app for debugging\n"), std::string::npos);
    // A failed kill ends the test here, since waiting for a daemon that was never told to stop
    // would make no sense.
    ASSERT_EQ(::kill(mDaemon.pid(), SIGTERM), 0);
    // The entry is examined only after the process has ended, because the daemon's stop is what
    // clears its id.
    const servicetest::ProgramRun end = mDaemon.finish();
    EXPECT_EQ(end.exitCode, 0) << end.output;
    // The stop is the run's normal end, not a failure of the listener.
    EXPECT_EQ(end.output.find("unhandled exception"), std::string::npos) << end.output;
    EXPECT_EQ(processId(), "") << "the id goes with the daemon";
    std::string imagePath;
    EXPECT_EQ(korvane::platform::readRegistryString(kService, "ImagePath", imagePath), 0) << "the entry stays";
}

TEST_F(ServiceDaemon, RemoveStopsItAndDeletesTheEntry)
{
    const servicetest::ProgramRun remove = run({"-remove"});
    EXPECT_EQ(remove.exitCode, 0) << remove.output;
    EXPECT_NE(remove.output.find("Stopping Dravik Service."), std::string::npos) << remove.output;
    // One string spans both lines, so it also proves that the stop is reported before the removal
    // with nothing printed between them.
    EXPECT_NE(remove.output.find("\nDravik Service stopped.\nDravik Service removed.\n"), std::string::npos)
        << remove.output;
    // The exit code 0 shows that the daemon shut down in an orderly way at the remove mode's
    // request.
    const servicetest::ProgramRun end = mDaemon.finish();
    EXPECT_EQ(end.exitCode, 0) << end.output;
    std::vector<korvane::platform::RegistryValue> values;
    std::string error;
    // ENOENT for the key itself means the whole entry is gone, not just its values.
    EXPECT_EQ(korvane::platform::readRegistryKey(kService, values, error), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(unitFile()));
}

class ServiceStart : public servicetest::ServiceFixture {};

TEST_F(ServiceStart, WithoutModeWordEndsWithTheServersCode)
{
    // The port is held, so the service's server cannot open it.
    daemontest::HeldPort v4(QEL_PlatformSocket::FAMILY_INET, 0);
    // Port 0 lets the system pick a free port for IPv4, and the same number is then taken for
    // IPv6, so the server finds neither family open to it.
    daemontest::HeldPort v6(QEL_PlatformSocket::FAMILY_INET6, v4.port());
    ASSERT_EQ(run({"-install", "-p", std::to_string(v4.port())}).exitCode, 0);
    const servicetest::ProgramRun start = run({});
    // The failing server's code 10 becomes the exit code of the whole program.
    EXPECT_EQ(start.exitCode, 10) << start.output;
    for (const char* line :
         {"dravik -remove                                             to remove the service\n",
          "\nStartServiceCtrlDispatcher being called.\n", "This may take several seconds.  Please wait.\n"}) {
        EXPECT_NE(start.output.find(line), std::string::npos) << line << start.output;
    }
    std::string processId;
    // A start that fails must leave no id behind that a later remove could take for a running
    // daemon.
    EXPECT_EQ(korvane::platform::readRegistryString(kService, "ProcessId", processId), ENOENT);
}

// A "ProcessId" that no longer names the daemon is never signalled: this
// test's own process (another program) or an id whose process has ended.
struct StaleCase {
    const char* name;
    // True stores the id of the live test process, false the id of a program that has already
    // finished.
    bool ownProcess;
};

void PrintTo(const StaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class StaleProcessId : public servicetest::ServiceFixture, public testing::WithParamInterface<StaleCase> {};

TEST_P(StaleProcessId, IsNotSignalled)
{
    ASSERT_EQ(run({"-install", "-p", "57000"}).exitCode, 0);
    uint32_t pid = korvane::platform::ownProcessId();
    if (!GetParam().ownProcess) {
        // The program is run only to obtain an id that really existed. Waiting for its end with
        // finish makes sure that the id no longer belongs to it when the entry is written.
        servicetest::RunningProgram ended;
        ASSERT_TRUE(ended.start(mProgram, {"-update"}, mEnvironment));
        pid = static_cast<uint32_t>(ended.pid());
        ended.finish();
    }
    // Written after the install, so that the remove mode finds an entry that is complete except
    // for its outdated id.
    ASSERT_EQ(korvane::platform::writeRegistryString(kService, "ProcessId", std::to_string(pid)), 0);
    const servicetest::ProgramRun remove = run({"-remove"});
    EXPECT_EQ(remove.exitCode, 0) << remove.output;
    // The missing text shows that the stop step was skipped. In the own-process case a signal
    // would have hit the test program itself.
    EXPECT_EQ(remove.output.find("Stopping"), std::string::npos) << remove.output;
    EXPECT_NE(remove.output.find("Dravik Service removed.\n"), std::string::npos) << remove.output;
}

INSTANTIATE_TEST_SUITE_P(Ids, StaleProcessId,
                         testing::Values(StaleCase{"AnotherProgram", true}, StaleCase{"EndedProcess", false}),
                         [](const testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

// The front end's check of the daemon's listener, on given tables.
korvane::platform::SocketTableEntry entry(uint16_t port, int32_t state, uint32_t uid, int32_t family = 4)
{
    korvane::platform::SocketTableEntry e;
    e.family = family;
    e.localPort = port;
    e.state = state;
    e.uid = uid;
    return e;
}

struct PeerCase {
    const char* name;
    std::vector<korvane::platform::SocketTableEntry> ipv4;
    std::vector<korvane::platform::SocketTableEntry> ipv6;
    bool accepted;
};

void PrintTo(const PeerCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaemonListener : public testing::TestWithParam<PeerCase> {};

TEST_P(DaemonListener, IsTheAccountsOrRoots)
{
    const PeerCase& c = GetParam();
    // Port 57323 is checked for the user ids 0 and 1001, root and the account. The tables are
    // passed in, so the outcome does not depend on the sockets of the machine running the test.
    const korvane::platform::DaemonPeerResult result =
        korvane::platform::checkDaemonListener(57323, {0, 1001}, korvane::platform::ReachedAddress(), c.ipv4, c.ipv6);
    EXPECT_EQ(result.accepted, c.accepted) << result.reason;
    // A reason is given exactly when the listener is refused.
    EXPECT_EQ(result.reason.empty(), c.accepted);
}

const int32_t kListen = korvane::platform::TCP_STATE_LISTEN;
const int32_t kEstablished = korvane::platform::TCP_STATE_ESTABLISHED;

// The refusals each change one thing: user 2002 instead of 1001, the neighbouring port 57324, or
// an established connection instead of a listener. The last case shows that one foreign listener
// is enough to refuse, even though the account's own listener is present in the IPv6 table.
INSTANTIATE_TEST_SUITE_P(
    Tables, DaemonListener,
    testing::Values(
        PeerCase{"AccountsListener", {entry(57323, kListen, 1001)}, {}, true},
        PeerCase{"RootsListener", {entry(57323, kListen, 0)}, {}, true},
        PeerCase{"Ipv6Listener", {}, {entry(57323, kListen, 1001, 6)}, true},
        PeerCase{"AnotherUsersListener", {entry(57323, kListen, 2002)}, {}, false},
        PeerCase{"NothingListens", {entry(57324, kListen, 1001)}, {}, false},
        PeerCase{"OnlyAConnectionOnThePort", {entry(57323, kEstablished, 1001)}, {}, false},
        PeerCase{"AnotherUserTookTheIpv4Port", {entry(57323, kListen, 2002)}, {entry(57323, kListen, 1001, 6)}, false}),
    [](const testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

}  // namespace
