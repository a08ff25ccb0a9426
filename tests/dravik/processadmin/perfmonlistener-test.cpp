// The performance records of a library service as the administration tool
// reads them: a listener on the loopback stands for the tool. Also the
// completion line's rates, and a monitor that goes silent after its first
// failed write.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "dravik/acceptor/dravikoptions.h"
#include "dravik/acceptor/qel-serversocketfactory.h"
#include "dravik/planner/qel-para.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "dravik/processadmin/qel-perfmonactivitylistener.h"
#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-socket.h"
#include "library/communication/qel-waits4data.h"
#include "library/thread/qel-logwriter.h"
#include "library/util/qel-stopwatch.h"
#include "tests/dravik/acceptor/daemon-test-support.h"
#include "tests/dravik/planner/perf-test-support.h"
#include "tests/dravik/processadmin/libraryclient-support.h"
#include "tests/dravik/processadmin/sormistate-support.h"

namespace {

using libtest::wide;
using Association = std::shared_ptr<QEL_SormiProcessServiceAssociation>;
using Session = std::shared_ptr<QEL_ZarnSession>;

// 1024 to the third power. A double holds its small multiples exactly, so 3 * kGiB appears in the
// records as 3221225472 without rounding. The rates count in this unit too: 3 * kGiB in 3600
// seconds is 3.000 GB/h.
constexpr double kGiB = 1073741824.0;
// A fixed start in seconds, so the durations and rates of the samples come from the test cases and
// not from the clock.
constexpr uint32_t kStarted = 1700000000;

// Everything the tool receives until the daemon closes the connection.
std::string readUntilClosed(QEL_Socket& peer)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        try {
            const size_t received = peer.receiveOnce(buffer, sizeof(buffer));
            // Zero bytes mean that nothing has arrived yet, not that the peer has closed. The loop
            // then waits until the socket is readable and tries again.
            if (received == 0) {
                peer.dataWaiting(QEL_Waits4Data::READ);
                continue;
            }
            text.append(buffer, received);
        } catch (const QEL_Exception&) {
            // The closed connection shows itself as an exception, which is the normal way out of
            // the loop. What was received up to then is the result.
            return text;
        }
    }
}

// What depends on the clock: local times, whole seconds since the start and
// the average rate of the service.
std::string maskClock(std::string text)
{
    // Only the digits that vary are replaced and the lines around them stay, so the order and
    // number of the records can still be compared exactly.
    text = std::regex_replace(text, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"), "HH:MM:SS");
    // Matches the start records, which have version 1.2. The session number in the third line is
    // kept because the tests check it; the seconds after "start" become S.
    text = std::regex_replace(text, std::regex("(agentinfo\n1\\.2\n[0-9]+\nstart\n)[0-9]+\n"), "$1S\n");
    text = std::regex_replace(text, std::regex("(fin\n1\\.0\n)[0-9]+\n"), "$1S\n");
    return std::regex_replace(text, std::regex("rate was [0-9.]+ GB/h \\([0-9.]+ MB/sec\\)"),
                              "rate was R GB/h (R MB/sec)");
}

// Keeps the numbers of the messages logged.
class NumberLog : public QEL_LogWriter {
public:
    void log(const QEL_MsgString& message) override
    {
        // The same mutex guards the reading in count, so messages may be logged from another
        // thread while the test counts.
        std::lock_guard<std::mutex> lock(mMutex);
        mNumbers.push_back(message.getNumber());
    }
    // Every severity ends in the same list, so count finds a number no matter whether it was
    // logged as information, warning or error.
    void info(const QEL_MsgString& message) override { log(message); }
    void warning(const QEL_MsgString& message) override { log(message); }
    void error(const QEL_MsgString& message) override { log(message); }
    size_t count(int32_t number)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return size_t(std::count(mNumbers.begin(), mNumbers.end(), number));
    }

private:
    std::mutex mMutex;
    std::vector<int32_t> mNumbers;  // under mMutex
};

// Adds a listener that plays the tool to the service tests. The order matters: the listener exists
// before the options name its port, and the options are set before a service starts. A test then
// begins with startMonitored and, if it wants the whole text, finishes with endService.
class PerfmonListenerTest : public libtest::SormiStateTest {
protected:
    void SetUp() override
    {
        SormiStateTest::SetUp();
        const uint16_t port = daemontest::freePort();
        // The listener is bound to the loopback before any service starts, so the connection made
        // during the init finds it there.
        mpMonitor = std::make_unique<QEL_ServerSocketFactory>(QEL_CString(std::to_string(port).c_str()), 4,
                                                              QEL_CString("127.0.0.1"));
        Monitor_Host = QEL_CString("127.0.0.1");
        Monitor_Port = port;
    }
    void TearDown() override
    {
        // The options outlast a single test. Left set, they would point the services of later
        // tests at a listener that is gone with this fixture.
        Monitor_Host = QEL_CString();
        Monitor_Port = 0;
        SormiStateTest::TearDown();
    }
    // The service's init opens the planner's connection to the tool.
    Association startMonitored(const std::string& function)
    {
        Association pcAssociation = startService(function);
        // Comes after the start of the service, because it hands out the connection which the
        // service's init has opened.
        mpcPeer = mpMonitor->start();
        return pcAssociation;
    }
    // The client's connection drops its associations; with the last share
    // of the controller its summary ends the records and the connection.
    std::string endService(Association& pcAssociation)
    {
        mServer->onRemoteMessageFilterChanged(QEL_OnlyPointer<QEL_PortalCommunicator::AllowedMessageFilter>());
        // The pointer is taken by reference so that the caller's own share goes too. If a share
        // stayed, the connection would remain open and the reading below would not end. After this
        // call the test must not use references into the controller.
        pcAssociation.reset();
        return readUntilClosed(*mpcPeer);
    }
    // From now on the records go to the portal, each write at once.
    static QEL_CountedPointer<QEL_BufferedPortal> divert(QEL_LumoServiceControler& controler,
                                                         plannertest::RecordingPortal* pPortal, uint64_t size = 1)
    {
        // The size is the amount at which the buffer is passed on. With the default of 1 any
        // output reaches the recording portal at once, so its bytes can be compared right after a
        // call.
        QEL_CountedPointer<QEL_BufferedPortal> pcBuffered = plannertest::bufferedOver(pPortal, size);
        controler.getPlanner().getPerfMonConnection().open(pcBuffered);
        return pcBuffered;
    }
    static std::vector<Session> sessions(QEL_LumoServiceControler& controler)
    {
        std::vector<Session> all;
        // Copies the shared pointers, so the test can pick sessions by position and use them while
        // the service works on its own collection.
        for (const Session& pcSession : controler.getSessions()) {
            all.push_back(pcSession);
        }
        return all;
    }
    // The file records' seconds: the sample's time against the controller's
    // creation.
    static std::string secondsOf(QEL_LumoServiceControler& controler, double time)
    {
        // The creation time comes in milliseconds and the sample's time in seconds, hence the
        // division by 1000.0. The controller is needed for this, so tests compute the value before
        // they end the service.
        return QEL_System::formatDecimal3(time -
                                          double(toEpochMilliseconds(controler.getStopwatch().getCreated())) / 1000.0)
            .data();
    }
    // Builds one object's figures. In these tests state 3 is a finished object, 0 one still being
    // read and 2 a failed one. The end is the start plus the given seconds, and the sample's own
    // time lies another quarter second later, so 3600 gives kStarted + 3600.25 and the fraction
    // must show in the records.
    static QEL_PerformanceMessage::Head sample(const char* pName, int32_t state, double bytes, double compressed,
                                               uint32_t seconds)
    {
        QEL_PerformanceMessage::Head head;
        head.mName = wide(pName);
        head.mState = state;
        head.mBytesProcessed = bytes;
        head.mBytesCompressed = compressed;
        head.mStartTime = kStarted;
        head.mEndTime = kStarted + seconds;
        head.mTime = double(kStarted + seconds) + 0.25;
        return head;
    }

    std::unique_ptr<QEL_ServerSocketFactory> mpMonitor;
    QEL_CountedPointer<QEL_Socket> mpcPeer;
};

// Where the daemon's options point the monitor, for a backup service: what
// the client is told at its init and which listener its association gets.
struct SettingsCase {
    const char* name;
    const char* host;
    // LISTENING keeps the port from the fixture's setup, NO_PORT sets it to zero, and NOBODY takes
    // a free port on which nothing has been opened.
    enum { NO_PORT, LISTENING, NOBODY } port;
    size_t unreachable;  // VQM1224W
    size_t switchedOff;  // VQM1223W
    // True if the association must get the listener that writes performance records.
    bool records;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class PerfmonSettingsTest : public PerfmonListenerTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(PerfmonSettingsTest, TheClientIsToldAndTheListenerFollows)
{
    const SettingsCase& e = GetParam();
    // Replaces what the setup put in. It has to happen before startService, since the connection
    // is tried during the service's init.
    Monitor_Host = QEL_CString(e.host);
    if (e.port == SettingsCase::NO_PORT) {
        Monitor_Port = 0;
    } else if (e.port == SettingsCase::NOBODY) {
        // The fixture's own listener still holds its port, so a different one is needed for a
        // connection that fails.
        Monitor_Port = daemontest::freePort();
    }
    Association pcAssociation = startService("backup");
    ASSERT_NE(pcAssociation, nullptr);
    // The messages travel before the init's answer.
    auto count = [&](const char* pText) {
        size_t found = 0;
        for (const std::string& event : mClientLog->mEvents.get()) {
            // Counts the events that contain the text, one for each event, so a message sent twice
            // would show as 2.
            found += event.find(pText) != std::string::npos ? 1 : 0;
        }
        return found;
    };
    EXPECT_EQ(count("cannot be reached"), e.unreachable);
    EXPECT_EQ(count("switched off"), e.switchedOff);
    // The type of the listener is the visible result of the settings: a failed cast means that the
    // association reports to no tool.
    EXPECT_EQ(dynamic_cast<QEL_PerfmonActivityListener*>(pcAssociation->getActivityListener()) != nullptr, e.records);
}

// Without a host the monitor is simply not wanted, so the client hears nothing. A host without a
// port is reported as unreachable. A port that nobody answers gives that message and also the one
// that monitoring is switched off.
INSTANTIATE_TEST_SUITE_P(
    Settings, PerfmonSettingsTest,
    ::testing::Values(SettingsCase{"HostAndPort", "127.0.0.1", SettingsCase::LISTENING, 0, 0, true},
                      SettingsCase{"HostWithoutPort", "127.0.0.1", SettingsCase::NO_PORT, 1, 0, false},
                      SettingsCase{"NoHost", "", SettingsCase::LISTENING, 0, 0, false},
                      SettingsCase{"NothingListens", "127.0.0.1", SettingsCase::NOBODY, 1, 1, false}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(PerfmonListenerTest, TheToolReadsTheRecordsOfABackupService)
{
    Association pcAssociation = startMonitored("backup");
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    const std::vector<Session> all = sessions(controler);
    ASSERT_EQ(all.size(), 2u);
    // The second session takes the object, so its session number (its index
    // + 1) differs from the first value of the answer's server info.
    all[0]->setState(2);
    std::unique_ptr<QEL_SormiOpenResponseMessage> pResponse = open("piece_1", QEL_SormiOpenMessage::BACKUP);
    ASSERT_NE(pResponse, nullptr);
    ASSERT_EQ(pResponse->getStatus(), QEL_SormiOpenResponseMessage::SUCCESS);
    const std::string session = std::to_string(all[1]->getIndex() + 1);
    const std::string other = std::to_string(all[0]->getIndex() + 1);
    // Pins the numbering: the object must be on the second session, or the expected text below
    // could not tell a session number from the leading 1 of other records.
    ASSERT_EQ(session, "2");
    const std::string server = libtest::narrow(all[1]->getServerName());
    const std::string mgmtClass = libtest::narrow(all[1]->getManagementClass());

    // An object of another listener, still reading, gives the load averages
    // but no record of its own.
    QEL_PerformanceMessage report;
    QEL_PerformanceMessage::Head reading = sample("piece_9", 0, 10, 5, 0);
    // These loads come back as the outer values of "10#7#20". The finished object adds nothing to
    // the averages, so 10 and 20 stay as they are.
    reading.mReaderLoad = 10;
    reading.mCompressionLoad = 20;
    report.addSample(reading);
    // 3 GiB became 1 GiB within 3600 seconds, which gives the compression factor 3.000 and the
    // rate 3.000 GB/h in the completion line.
    const QEL_PerformanceMessage::Head done = sample("piece_1", 3, 3 * kGiB, kGiB, 3600);
    report.addSample(done);
    // The counters name sessions by index, while the records show index + 1. The values 7 and 9
    // differ so that each can be found in the record of its session, and the records follow the
    // order in which the counters were added.
    report.addCounter(QEL_PerformanceMessage::Tail(uint32_t(all[1]->getIndex()), 7, 1));
    report.addCounter(QEL_PerformanceMessage::Tail(uint32_t(all[0]->getIndex()), 9, 1));
    pcAssociation->progress(report);
    // Taken now because endService lets go of the controller whose creation time it needs.
    const std::string seconds = secondsOf(controler, done.mTime);

    const std::string text = endService(pcAssociation);
    const size_t stat = text.find("fileinfo\n");
    ASSERT_NE(stat, std::string::npos) << text;
    // The planner's own record comes first; its fields are the planner's.
    EXPECT_EQ(text.substr(0, 20), "stat\n1.3\nC11\nbackup\n") << text;
    // Keeps the subtraction in the next line from going below zero, which would wrap to a huge
    // position.
    ASSERT_GE(stat, 10u);
    EXPECT_EQ(text.substr(stat - 10, 10), "-1\n-1\n-1\n\n") << text;
    // The opening of the object gives the first two records. Each counter then gives a file record
    // with figures and one with -1 in their place. The completion line and the running totals
    // follow, then a stop for both sessions, although just one had started, and last the two
    // averages and the end record.
    const std::string expected =
        "fileinfo\n1.2\npiece_1\n1\n-1\n\n"
        "agentinfo\n1.2\n" +
        session + "\nstart\nS\n" + server +
        "\n1\n\n"
        "file\n1.3\n" +
        session + "\n" + seconds +
        "\n1\n3221225472\n1073741824\n10#7#20\n\n"
        "file\n1.3\n" +
        session + "\n" + seconds +
        "\n1\n-1\n-1\n-1#-1#-1\n\n"
        "file\n1.3\n" +
        other + "\n" + seconds +
        "\n1\n3221225472\n1073741824\n10#9#20\n\n"
        "file\n1.3\n" +
        other + "\n" + seconds +
        "\n1\n-1\n-1\n-1#-1#-1\n\n"
        "info\n1.0\n1\nHH:MM:SS\nVQM1155X: HH:MM:SS HH:MM:SS Name: piece_1 Session: " +
        session + " Size: 3221225472 Compr.Factor: 3.000 Datarate: 3.000 GB/h ZARN Server: " + server +
        " Mgmt Class: " + mgmtClass +
        "\n\n\n"
        "dyn\n1.0\n1\n3221225472\n-1\n1\n\n"
        "agentinfo\n1.0\n1\nstop\n\n"
        "agentinfo\n1.0\n2\nstop\n\n"
        "info\n1.0\n-1\nHH:MM:SS\nAverage transmission rate was R GB/h (R MB/sec).\n\n\n"
        "info\n1.0\n-1\nHH:MM:SS\nAverage compression factor was 3.000.\n\n\n"
        "fin\n1.0\nS\n0\n\n";
    // The mask covers the part from the first file record on; the planner's record before it was
    // compared as it came.
    EXPECT_EQ(maskClock(text.substr(stat)), expected);
}

TEST_F(PerfmonListenerTest, AnObjectOnTwoSessionsCountsOneFileAndItsBytesPerSession)
{
    Association pcAssociation = startMonitored("archive");
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    // These two parameters make the open below use both sessions at once. They must be set before
    // it, as the sessions are chosen when the object is opened.
    controler.getPlanner().editParameters().bi_backup = QEL_Para::ARCHIVE_BACKUP;
    controler.getPlanner().editParameters().redologs = 2;
    const std::vector<Session> all = sessions(controler);
    ASSERT_EQ(all.size(), 2u);
    std::unique_ptr<QEL_SormiOpenResponseMessage> pResponse = open("arch_1", QEL_SormiOpenMessage::ARCHIVE);
    ASSERT_NE(pResponse, nullptr);
    ASSERT_EQ(pResponse->getStatus(), QEL_SormiOpenResponseMessage::SUCCESS);
    QEL_PerformanceMessage report;
    // No compressed bytes and no elapsed time: the completion lines must say NA for the factor and
    // the rate instead of dividing by zero.
    const QEL_PerformanceMessage::Head done = sample("arch_1", 3, 1000, 0, 0);
    report.addSample(done);
    // Just the first session has a counter, so file records are expected for it alone, while the
    // completion is told for both sessions.
    report.addCounter(QEL_PerformanceMessage::Tail(uint32_t(all[0]->getIndex()), 4, 1));
    pcAssociation->progress(report);
    const std::string seconds = secondsOf(controler, done.mTime);
    const std::string first = std::to_string(all[0]->getIndex() + 1);
    const std::string second = std::to_string(all[1]->getIndex() + 1);
    const std::string server = libtest::narrow(all[0]->getServerName());
    const std::string mgmtClass = libtest::narrow(all[0]->getManagementClass());
    const std::string text = maskClock(endService(pcAssociation));
    // The two completion lines differ in nothing but the session number.
    auto line = [&](const std::string& session) {
        return "info\n1.0\n1\nHH:MM:SS\nVQM1155X: HH:MM:SS HH:MM:SS Name: arch_1 Session: " + session +
               " Size: 1000 Compr.Factor: NA Datarate: NA GB/h ZARN Server: " + server + " Mgmt Class: " + mgmtClass +
               "\n\n\n";
    };
    // Each session adds the object's 1000 bytes, so the running total goes from 1000 to 2000. The
    // number of files stays 1 in both records, because it is still the same object.
    const std::string expected =
        "fileinfo\n1.2\narch_1\n1\n-1\n\n"
        "agentinfo\n1.2\n" +
        first + "\nstart\nS\n" + server +
        "\n1\n\n"
        "fileinfo\n1.2\narch_1\n1\n-1\n\n"
        "agentinfo\n1.2\n" +
        second + "\nstart\nS\n" + server +
        "\n1\n\n"
        "file\n1.3\n" +
        first + "\n" + seconds +
        "\n1\n1000\n0\n0#4#0\n\n"
        "file\n1.3\n" +
        first + "\n" + seconds + "\n1\n-1\n-1\n-1#-1#-1\n\n" + line(first) + "dyn\n1.0\n1\n1000\n-1\n1\n\n" +
        line(second) + "dyn\n1.0\n1\n2000\n-1\n1\n\n";
    const size_t from = text.find("fileinfo\n");
    // The stop records have version 1.0 and the start records 1.2, so this finds the first stop.
    // The part compared ends there and leaves out the summary.
    const size_t to = text.find("agentinfo\n1.0\n");
    ASSERT_NE(from, std::string::npos) << text;
    ASSERT_NE(to, std::string::npos) << text;
    EXPECT_EQ(text.substr(from, to - from), expected);
    EXPECT_NE(text.find("Average compression factor was 1.000.\n"), std::string::npos)
        << "nothing compressed counts as factor 1 in the summary";
}

// The completion of one object opened on the first session, as its
// VQM1155X line tells it (or nothing, for a failure).
struct CompletionCase {
    const char* name;
    // The test passes on whether this is 3, which stands for success.
    int32_t state;
    double bytes;
    double compressed;
    // Signed, so that a case can put the end before the start.
    int64_t seconds;            // end - start
    const char* factorAndRate;  // nullptr: no line and no "dyn"
};

void PrintTo(const CompletionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PerfmonCompletionTest : public PerfmonListenerTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(PerfmonCompletionTest, TheLineShowsFactorAndRateOrNothing)
{
    const CompletionCase& e = GetParam();
    Association pcAssociation = startMonitored("backup");
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    QEL_CountedPointer<plannertest::RecordingPortal> pcPortal(new plannertest::RecordingPortal());
    // From here the records go into memory instead of to the socket, and the test can look at them
    // while the service is still running.
    divert(controler, pcPortal.get());
    QEL_ServerInfo server;
    server.setServerName(wide("SRVA"));
    server.setServerLabel(wide("BACK"));
    QEL_PerfmonActivityListener* pListener =
        dynamic_cast<QEL_PerfmonActivityListener*>(pcAssociation->getActivityListener());
    ASSERT_NE(pListener, nullptr);
    pListener->onOpen(server, wide("piece_1"));
    // Marks where the records of the opening end, so the checks below see just what the completion
    // wrote.
    const size_t opened = pcPortal->bytes().size();
    // The sum is computed in signed 64 bits because e.seconds is of that type. With -5 the end
    // really lies five seconds before the start and does not wrap round.
    pListener->onComplete(e.state == 3, wide("piece_1"), kStarted, kStarted + e.seconds, e.bytes, e.compressed);
    const std::string written = pcPortal->bytes().substr(opened);
    if (e.factorAndRate == nullptr) {
        EXPECT_EQ(written, "");
        return;
    }
    // Converted to an integer first, since to_string of a double would add decimals that the
    // records do not have.
    const std::string size = std::to_string(int64_t(e.bytes));
    // The management class in the line is the server's label, BACK, set above.
    EXPECT_NE(written.find("Size: " + size + " " + e.factorAndRate + " GB/h ZARN Server: SRVA Mgmt Class: BACK\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("dyn\n1.0\n1\n" + size + "\n-1\n1\n\n"), std::string::npos) << written;
}

// The factor is bytes by compressed bytes, the rate GiB by hours: 1024 by 512 is 2.000, and 2 GiB
// in 7200 seconds is 1.000. A duration of zero or less leaves the rate NA but not the factor, and
// no compressed bytes leave the factor NA but not the rate. A failure writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Completion, PerfmonCompletionTest,
    ::testing::Values(CompletionCase{"OneHour", 3, 3 * kGiB, kGiB, 3600, "Compr.Factor: 3.000 Datarate: 3.000"},
                      CompletionCase{"WithinTheSecond", 3, 3 * kGiB, kGiB, 0, "Compr.Factor: 3.000 Datarate: NA"},
                      CompletionCase{"EndBeforeStart", 3, 1024, 512, -5, "Compr.Factor: 2.000 Datarate: NA"},
                      CompletionCase{"NothingCompressed", 3, 2 * kGiB, 0, 7200, "Compr.Factor: NA Datarate: 1.000"},
                      CompletionCase{"Failed", 2, 3 * kGiB, kGiB, 3600, nullptr}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) { return std::string(info.param.name); });

TEST_F(PerfmonListenerTest, AfterAFailedWriteTheServiceIsSilentAndSaysSoOnce)
{
    Association pcAssociation = startMonitored("backup");
    ASSERT_NE(pcAssociation, nullptr);
    QEL_LumoServiceControler& controler = *pcAssociation->getControler();
    QEL_CountedPointer<plannertest::RecordingPortal> pcPortal(new plannertest::RecordingPortal());
    // Held here, so the released portal's own timed flush does not run
    // while the test counts.
    QEL_CountedPointer<QEL_BufferedPortal> pcBuffered = divert(controler, pcPortal.get(), 8);
    // Set after the portal is in place and before the first record, so the opening below is the
    // write that fails.
    pcPortal->setFail(true);
    const std::shared_ptr<NumberLog> pcLog = std::make_shared<NumberLog>();
    // The listener is called directly from this thread, so its messages arrive in this writer and
    // can be counted.
    mLogWriter->setThreadWriter(pcLog);

    QEL_ServerInfo server;
    server.setServerName(wide("SRVA"));
    QEL_VornProcessServiceAssociationActivityListener* pListener = pcAssociation->getActivityListener();
    ASSERT_NE(dynamic_cast<QEL_PerfmonActivityListener*>(pListener), nullptr);
    pListener->onOpen(server, wide("piece_1"));
    // This is VQM1223W, which says that monitoring is switched off. It must come with the first
    // failed write.
    EXPECT_EQ(pcLog->count(1223), 1u);
    // The failed attempt is included here, so any later attempt would raise the count above this
    // value.
    const int32_t writes = pcPortal->writes;
    // The portal works again from now on. The silence checked below must therefore come from the
    // service having given up and not from writes that fail.
    pcPortal->setFail(false);

    QEL_PerformanceMessage report;
    report.addSample(sample("piece_1", 3, 100, 50, 10));
    report.addCounter(QEL_PerformanceMessage::Tail(0, 1, 1));
    pListener->onProgress(report);
    pListener->onInfo(wide("late"));
    // A later association of the service gets the plain listener, and the
    // planner sends nothing either.
    QEL_OnlyPointer<QEL_VornProcessServiceAssociationActivityListener> pLater = controler.createActivityListener();
    EXPECT_EQ(dynamic_cast<QEL_PerfmonActivityListener*>(pLater.get()), nullptr);
    pLater->onOpen(server, wide("piece_2"));
    // The planner still answers 0 although it sends nothing, so its callers need not know that the
    // monitor is gone.
    EXPECT_EQ(controler.getPlanner().send_perf_info(-1, wide("late")), 0);
    EXPECT_EQ(pcPortal->writes, writes);
    // Neither the later listener nor the planner may repeat the warning.
    EXPECT_EQ(pcLog->count(1223), 1u);
    // Adding 0 changes nothing and returns the count so far. It is 1 for the completed piece_1;
    // piece_2 was merely opened.
    EXPECT_EQ(controler.addFilesProcessed(0), 1) << "the counters go on without the monitor";
    // The writer belongs to this test, so the thread is given an empty one before the log goes
    // away.
    mLogWriter->setThreadWriter(std::shared_ptr<QEL_LogWriter>());
}

}  // namespace
