// Performance records to the administration tool: the record texts, the
// planner's senders over a recording portal and over a real connection, the
// monitor going off after a failed write, and senders on two threads.

#include "tests/dravik/planner/planner-test-support.h"

#include <latch>
#include <regex>
#include <thread>

#include "dravik/acceptor/dravikoptions.h"
#include "dravik/acceptor/qel-bufferedportal.h"
#include "dravik/acceptor/qel-serversocketfactory.h"
#include "dravik/planner/qel-perfrecord.h"
#include "library/communication/qel-socket.h"
#include "tests/dravik/acceptor/daemon-test-support.h"
#include "tests/dravik/planner/perf-test-support.h"

using namespace plannertest;

namespace {

// Checks the text of each performance record and the moments at which a planner sends it.
// Formatter calls are compared with literal strings, while the fixture gives a planner a settable
// clock and a connection that writes through a buffer into a recording portal. Bytes can stay in
// that buffer until the connection is released, so the tests send "fin", destroy the planner or
// provoke a failure before they look at the portal. Times are offsets from this start value, which
// makes elapsed seconds and estimates exact.
constexpr int64_t kStart = 1700000000;

// A planner whose clock the test sets, with the counters a run would fill.
class ClockedPlanner : public QEL_Para {
public:
    ClockedPlanner() : QEL_Para(QEL_WString("/profiles/initC11.vqm")) {}
    int64_t currentTime() const override { return now; }
    // Writes the inherited counters directly, so a test can choose totals that don't match the
    // file list. The stat record takes its file count from here: the restore test lists two files
    // under a count of 0.
    void setCounters(int32_t files, double total, double sent)
    {
        mNumFiles = files;
        mTotalSize = total;
        mBytesSent = sent;
    }
    // Until a test moves it, the elapsed time is 0, as in the "fin\n1.0\n0\n0" of
    // DestructorAfterFinSendsNothing.
    int64_t now = kStart;
};

// The fixture keeps its own counted pointer to the portal besides the one the connection holds, so
// the recorded bytes can still be read after the connection or the whole planner is gone.
class PerfRecordTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        fresh();
    }
    // A new planner and portal, for each row of a table.
    void fresh()
    {
        // The old planner goes first, because its destructor may still send records and should be
        // done before a new portal and planner take over.
        mpcPlanner = QEL_CountedPointer<ClockedPlanner>();
        mpcPortal = new RecordingPortal();
        mpcPlanner = new ClockedPlanner();
        // Elapsed times in "dyn", "file" and "fin" count from here, so they equal the test's own
        // offset to kStart.
        mpcPlanner->setStartTime(kStart);
        mpcPlanner->editParameters().sessions = 2;
        mpcPlanner->editParameters().multiplexing = 2;
        mCount = 0;
    }
    // The reference belongs to the current planner and dangles after fresh(), so call this again
    // for each use instead of keeping the result.
    ParaParameters& Parameter() { return mpcPlanner->editParameters(); }
    void TearDown() override
    {
        // Released before the base fixture is torn down, since the planner's destructor can still
        // send records.
        mpcPlanner = QEL_CountedPointer<ClockedPlanner>();
        // Host and port are set outside the planner, so without this a later test would start with
        // the address of an earlier one.
        Monitor_Host = QEL_CString();
        Monitor_Port = 0;
        PlannerTest::TearDown();
    }
    // Bypasses init_perf_mon_socket and its settings. With the default buffer of 4096 bytes a
    // short record doesn't reach the portal until a flush.
    void open() { mpcPlanner->getPerfMonConnection().open(bufferedOver(mpcPortal.get())); }
    // What reached the portal once "fin" released the connection.
    std::string finished()
    {
        // Has to come before the read: releasing the connection flushes the buffer. It also
        // appends a "fin" record, which every expected text must allow for.
        mpcPlanner->send_perf_fin();
        return mpcPortal->bytes();
    }
    void addFile(const char* pName, int64_t size)
    {
        double total = 0;
        // The returned count goes into the next call, so successive files continue the numbering:
        // a, b and c get the indexes 1, 2 and 3. The total is dropped here; tests that need one
        // use setCounters.
        mCount = mpcPlanner->addBackupFile(QEL_CString(pName), size, true, mCount, total, false);
    }
    // Returns the planner's own entry, not a copy, so setting its state changes what the next
    // "dyn" reports. The first entry of that name wins, whatever its copy number.
    Fileinfo& entry(const char* pName)
    {
        for (const std::unique_ptr<Fileinfo>& pEntry : mpcPlanner->getBackupFileList()) {
            if (pEntry->name == QEL_WString(pName)) {
                return *pEntry;
            }
        }
        // A misspelt name ends the test with that name as the message instead of changing a wrong
        // entry.
        throw std::runtime_error(pName);
    }

    QEL_CountedPointer<RecordingPortal> mpcPortal;
    QEL_CountedPointer<ClockedPlanner> mpcPlanner;
    int32_t mCount = 0;
};

// Splits at line feeds and keeps empty lines; text after the last line feed is dropped. "a\n\nb"
// gives "a" and "".
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Calls the formatters without planner or portal. A record is its kind, a version and its fields,
// one per line, closed by an empty line.
TEST(PerfRecordTexts, EveryKind)
{
    struct Case {
        const char* label;
        std::string text;
        std::string expected;
    };
    QEL_PerfRecord::Stat stat;
    stat.mode = "backup";
    stat.application = QEL_WString("trevle");
    stat.bid = QEL_WString("SAP___2401011200");
    stat.startTime = kStart;
    // Sizes lose their fraction: 60.4 is written as 60.
    stat.totalSize = 60.4;
    // Differs from the multiplexing value so that swapped fields would show.
    stat.sessions = 2;
    stat.multiplexing = 3;
    stat.numFiles = 1;
    stat.files = {{QEL_WString("/d/a"), 10}};
    stat.profile = QEL_WString("/p/init.vqm");
    const std::string longName(3000, 'n');
    // Numbers are cut, not rounded: 12.3456 becomes 12.345 and 1024.5 becomes 1024. An info text
    // that ends in a line feed keeps it, so three line feeds follow: its own, the field's and the
    // record's.
    for (const Case& c : std::vector<Case>{
             {"StatWithoutSid", QEL_PerfRecord::stat(stat),
              "stat\n1.3\nno_Sid\nbackup\ntrevle\n8.1.9.1\nother\nother\nother\nSAP___2401011200\n1700000000\noff\n60\n"
              "2\n3\n1\n/d/a\n10\n/p/init.vqm\n-1\n-1\n-1\n\n"},
             {"AgentinfoStart", QEL_PerfRecord::agentinfoStart(2, 7, QEL_WString("SRV"), {3, 1}),
              "agentinfo\n1.2\n2\nstart\n7\nSRV\n3\n1\n\n"},
             {"AgentinfoStop", QEL_PerfRecord::agentinfoStop(2), "agentinfo\n1.0\n2\nstop\n\n"},
             {"Fileinfo", QEL_PerfRecord::fileinfo(QEL_WString("obj"), 4), "fileinfo\n1.2\nobj\n4\n-1\n\n"},
             {"FileThreeTruncatedDecimals", QEL_PerfRecord::file(1, 12.3456, 3, 1024.5, 512, 7, 9, 8),
              "file\n1.3\n1\n12.345\n3\n1024\n512\n7#9#8\n\n"},
             {"FileBeforeTheStartKeepsTheSign", QEL_PerfRecord::file(1, -1.5, -1, 0, 0, 0, 0, 0),
              "file\n1.3\n1\n-1.500\n-1\n0\n0\n0#0#0\n\n"},
             {"FileEnd", QEL_PerfRecord::fileEnd(1, 3, 2), "file\n1.3\n1\n3.000\n2\n-1\n-1\n-1#-1#-1\n\n"},
             {"Dyn", QEL_PerfRecord::dyn(2, 300, -1, {5}), "dyn\n1.0\n2\n300\n-1\n5\n\n"},
             {"DynWithoutCounts", QEL_PerfRecord::dynWithoutCounts(), "dyn\n1.0\n\n"},
             {"InfoEndingInLineFeed", QEL_PerfRecord::info(-1, QEL_CString("10:11:12"), QEL_WString("text\n")),
              "info\n1.0\n-1\n10:11:12\ntext\n\n\n"},
             {"InfoLongerThanAnyFixedBufferIsWhole",
              QEL_PerfRecord::info(0, QEL_CString("10:11:12"), QEL_WString(longName.c_str())),
              "info\n1.0\n0\n10:11:12\n" + longName + "\n\n"},
             {"Fin", QEL_PerfRecord::fin(12, 2), "fin\n1.0\n12\n2\n\n"},
         }) {
        EXPECT_EQ(c.text, c.expected) << c.label;
    }
}

// Follows one backup from stat to fin and compares the complete stream, so a missing, additional
// or reordered record fails. The stat is expected to list the files as c, b, a, the largest first,
// although they are added the other way round.
TEST_F(PerfRecordTest, BackupOfThreeFilesOnTwoSessions)
{
    Parameter().bi_function = QEL_Para::BACKUP;
    Parameter().bi_backup = QEL_Para::FULL;
    Parameter().bi_request = QEL_Para::REQUEST_NEW;
    Parameter().sid = QEL_WString("C11");
    Parameter().application = QEL_WString("trevle");
    Parameter().bid = QEL_WString("SAP___2401011200");
    Parameter().type = QEL_WString("file_online");
    addFile("/d/a", 10);
    addFile("/d/b", 20);
    addFile("/d/c", 30);
    mpcPlanner->setCounters(3, 60, 0);
    open();

    EXPECT_EQ(mpcPlanner->send_perf_stat(), 0);
    mpcPlanner->now = kStart + 2;
    // These are copies, taken after addFile gave the entries their indexes. The agentinfo records
    // show only those indexes: 3 and 1 for the first session, 2 for the second.
    std::vector<Fileinfo> first{entry("/d/c"), entry("/d/a")};
    std::vector<Fileinfo> second{entry("/d/b")};
    mpcPlanner->send_perf_agentinfostart(1, QEL_WString("SRV1"), first.data(), 2);
    mpcPlanner->send_perf_agentinfostart(2, QEL_WString("SRV2"), second.data(), 1);
    QEL_PerformanceMessage::Head sample;
    sample.mName = QEL_WString("/d/c");
    // The record shows the sample's time less the start time, cut to 12.345; the planner's clock,
    // at 2 seconds here, plays no part.
    sample.mTime = double(kStart) + 12.3456;
    sample.mBytesProcessed = 30;
    sample.mBytesCompressed = 15;
    sample.mState = 3;
    // This one call produces two file records: the measured values, then an end record with -1 in
    // place of the counts. The last two arguments come out exchanged, 22 and 33 as "33#22".
    mpcPlanner->send_perf_agent(1, sample, 0, 11, 22, 33);
    entry("/d/c").state = Fileinfo::SAVED;
    mpcPlanner->addBytesSent(30);
    mpcPlanner->now = kStart + 10;
    // One file is saved and 30 of 60 bytes are sent after 10 seconds, so the estimate for the
    // whole run is 10 * 60 / 30 = 20. Index 3 is listed because /d/c is newly saved.
    mpcPlanner->send_perf_dyn();
    entry("/d/a").state = Fileinfo::SAVED;
    entry("/d/b").state = Fileinfo::SAVED;
    mpcPlanner->addBytesSent(30);
    mpcPlanner->send_perf_dyn();
    // Repeats the totals but lists no index: files 2 and 1 were reported by the call before, and a
    // saved file is named only once.
    mpcPlanner->send_perf_dyn();
    mpcPlanner->send_perf_agentinfostop(1);
    mpcPlanner->send_perf_agentinfostop(2);
    // Without this, fin would report 2, as the tests that never set a return code expect.
    mpcPlanner->setRc(0);
    mpcPlanner->now = kStart + 20;

    EXPECT_EQ(finished(),
              "stat\n1.3\nC11\nbackup\ntrevle\n8.1.9.1\nfull\nonline\ndata\nSAP___2401011200\n1700000000\noff\n60\n"
              "2\n2\n3\n/d/c\n30\n/d/b\n20\n/d/a\n10\n/profiles/initC11.vqm\n-1\n-1\n-1\n\n"
              "agentinfo\n1.2\n1\nstart\n2\nSRV1\n3\n1\n\n"
              "agentinfo\n1.2\n2\nstart\n2\nSRV2\n2\n\n"
              "file\n1.3\n1\n12.345\n3\n30\n15\n11#33#22\n\n"
              "file\n1.3\n1\n12.345\n3\n-1\n-1\n-1#-1#-1\n\n"
              "dyn\n1.0\n1\n30\n20\n3\n\n"
              "dyn\n1.0\n3\n60\n10\n2\n1\n\n"
              "dyn\n1.0\n3\n60\n10\n\n"
              "agentinfo\n1.0\n1\nstop\n\n"
              "agentinfo\n1.0\n2\nstop\n\n"
              "fin\n1.0\n20\n0\n\n");
    EXPECT_TRUE(mpcPlanner->isPerfClosed());
    EXPECT_FALSE(mpcPlanner->isPerfMonOn());
    EXPECT_EQ(mpcPlanner->getPerfMonSocket().get(), nullptr);
}

// A restore takes its files from the restore list and skips entries in another state, here /d/y.
TEST_F(PerfRecordTest, RestoreStatListsOnlyFilesToRestore)
{
    Parameter().bi_function = QEL_Para::RESTORE;
    for (const auto& [name, state] : std::vector<std::pair<const char*, int32_t>>{
             {"/d/x", Fileinfo::TO_RESTORE}, {"/d/y", Fileinfo::OTHER_COPY}, {"/d/z", Fileinfo::TO_RESTORE}}) {
        auto pEntry = std::make_unique<Fileinfo>(QEL_CString(name));
        pEntry->state = state;
        pEntry->size = 5;
        mpcPlanner->getRestoreList().push_back(std::move(pEntry));
    }
    open();
    mpcPlanner->send_perf_stat();
    // finished() comes first because it flushes; the next check can then read the portal directly.
    EXPECT_EQ(finished().find("/d/y"), std::string::npos);
    EXPECT_NE(mpcPortal->bytes().find("\n0\n/d/x\n5\n/d/z\n5\n/profiles/initC11.vqm\n"), std::string::npos)
        << mpcPortal->bytes();
}

// The mode is built from the function and the simulation settings. Archive and retrieve with
// DB_SORMI count as backup and restore with an unknown file count, -1; a simulated inquire has no
// function prefix and leaves only the suffix.
TEST_F(PerfRecordTest, StatModeAndFileCount)
{
    struct Case {
        const char* label;
        int32_t function;
        int32_t database;
        bool fake;
        int32_t diskMode;
        int32_t serverMode;
        std::string mode;
        std::string count;
        std::string tail;
    };
    // Mode 2 is the simulation's do-nothing value.
    const std::string real = "\n-1\n-1\n-1\n\n";
    // Disk, server and network throughput in that order, matching the setters below; without
    // simulation all three are -1.
    const std::string simulated = "\n4\n5\n6\n\n";
    for (const Case& c : std::vector<Case>{
             {"SormiArchive", QEL_Para::ARCHIVE, QEL_Para::DB_SORMI, false, 1, 1, "backup", "-1", real},
             {"SormiRetrieve", QEL_Para::RETRIEVE, QEL_Para::DB_SORMI, false, 1, 1, "restore", "-1", real},
             {"BothDoNothing", QEL_Para::BACKUP, QEL_Para::DB_TREVLE, true, 2, 2, "backup_DO_NOTHING", "7", simulated},
             {"ServerDoNothing", QEL_Para::RESTORE, QEL_Para::DB_TREVLE, true, 1, 2, "restore_ZARN_DO_NOTHING", "7",
              simulated},
             {"DiskDoNothing", QEL_Para::BACKUP, QEL_Para::DB_TREVLE, true, 2, 1, "backup_DISK_DO_NOTHING", "7",
              simulated},
             {"InquireSimulated", QEL_Para::INQUIRE, QEL_Para::DB_TREVLE, true, 1, 1, "_PROD_SIMULATION", "7",
              simulated},
         }) {
        SCOPED_TRACE(c.label);
        // Each row needs its own planner, since finished() closes the connection for good.
        fresh();
        Parameter().bi_function = c.function;
        Parameter().database_type = c.database;
        Parameter().application = QEL_WString("rman");
        Parameter().bid = QEL_WString("SAP___2401011200");
        QEL_FakeMode fake;
        fake.setEnabled(c.fake);
        fake.setDiskMode(c.diskMode);
        fake.setServerMode(c.serverMode);
        fake.setDiskThroughput(4);
        fake.setServerThroughput(5);
        fake.setNetworkThroughput(6);
        mpcPlanner->setFakeMode(fake);
        mpcPlanner->setCounters(7, 0, 0);
        open();
        EXPECT_EQ(mpcPlanner->send_perf_stat(), 0);
        const std::string text = finished();
        // Cuts the stat off from the "fin" behind it at the first empty line. An empty field would
        // end it too early, so the application and backup id are filled in.
        const std::string stat = text.substr(0, text.find("\n\n") + 2);
        const std::vector<std::string> lines = linesOf(stat);
        // Guards the indexes below. Seventeen lines also mean at least 17 characters, more than
        // either tail has, so the subtraction in the last check can't wrap.
        ASSERT_GT(lines.size(), 16u) << text;
        EXPECT_EQ(lines[3], c.mode);
        EXPECT_EQ(lines[5], "8.1.9.1");
        EXPECT_EQ(lines[15], c.count);
        EXPECT_EQ(lines[16], "/profiles/initC11.vqm") << "no file lines";
        EXPECT_EQ(stat.substr(stat.size() - c.tail.size()), c.tail);
    }
}

// The same INQUIRE that passes in simulation has no mode here. The call returns 1, the monitor
// goes off, and no part of the record reaches the portal.
TEST_F(PerfRecordTest, UnknownFunctionEndsTheStatAsAFailedWrite)
{
    Parameter().bi_function = QEL_Para::INQUIRE;
    open();
    EXPECT_EQ(mpcPlanner->send_perf_stat(), 1);
    EXPECT_FALSE(mpcPlanner->isPerfMonOn());
    EXPECT_EQ(mpcLog->count(1223), 1u);
    EXPECT_EQ(mpcLog->count(9206), 1u) << "stat logs the failure's own message too";
    EXPECT_EQ(mpcPortal->bytes(), "");
}

// The estimate is elapsed * total / sent, cut to whole seconds: 1 * 10 / 3 gives 3. It is -1 while
// nothing is sent and from thirty days on, 30 * 86400 = 2592000 seconds. The fourth row comes to
// 100 * 1048576 seconds, far beyond that.
TEST_F(PerfRecordTest, DynEstimate)
{
    struct Case {
        const char* label;
        double total;
        double sent;
        int64_t elapsed;
        std::string estimate;
    };
    constexpr double kGiB = 1024.0 * 1024 * 1024;
    for (const Case& c : std::vector<Case>{{"BeforeAnyByte", 10 * kGiB, 0, 100, "-1"},
                                           {"OneOfTenGiBAfter100s", 10 * kGiB, kGiB, 100, "1000"},
                                           {"TruncatedNotRounded", 10, 3, 1, "3"},
                                           {"ThirtyDaysOrMoreIsUnknown", 10 * kGiB, 10 * 1024, 100, "-1"},
                                           {"JustBelowThirtyDays", 2591999, 1, 1, "2591999"},
                                           {"ExactlyThirtyDays", 2592000, 1, 1, "-1"}}) {
        SCOPED_TRACE(c.label);
        fresh();
        Parameter().bi_function = QEL_Para::BACKUP;
        mpcPlanner->setCounters(0, c.total, c.sent);
        mpcPlanner->now = kStart + c.elapsed;
        open();
        mpcPlanner->send_perf_dyn();
        // The closing 2 is the return code of a planner on which setRc was never called.
        EXPECT_EQ(finished(), "dyn\n1.0\n0\n" + QEL_PerfRecord::whole(c.sent) + "\n" + c.estimate + "\n\nfin\n1.0\n" +
                                  std::to_string(c.elapsed) + "\n2\n\n");
    }
}

// A sample is matched by name and copy number together; if no entry has both, the record is still
// sent, with index -1.
TEST_F(PerfRecordTest, AgentSampleIndexes)
{
    Parameter().bi_function = QEL_Para::BACKUP;
    addFile("/d/a", 10);
    // Set while this is the only entry called /d/a, because entry() looks at the name alone.
    entry("/d/a").index = 4;
    auto pCopy = std::make_unique<Fileinfo>(QEL_CString("/d/a"));
    pCopy->copy = 2;
    pCopy->index = 9;
    mpcPlanner->addFileinfo(pCopy);
    open();
    QEL_PerformanceMessage::Head sample;
    sample.mName = QEL_WString("/d/a");
    sample.mTime = double(kStart);
    mpcPlanner->send_perf_agent(1, sample, 2, 0, 0, 0);
    mpcPlanner->send_perf_agent(1, sample, 1, 0, 0, 0);
    const std::string text = finished();
    EXPECT_NE(text.find("file\n1.3\n1\n0.000\n9\n"), std::string::npos) << "copy 2 is its own entry";
    EXPECT_NE(text.find("file\n1.3\n1\n0.000\n-1\n"), std::string::npos) << "no entry of copy 1";
}

TEST_F(PerfRecordTest, MonitorSettings)
{
    struct Case {
        const char* label;
        const char* host;
        int32_t port;
        size_t warnings;
        int32_t result;
    };
    // An empty host turns the monitor off silently. A host without a port also gives 0 but warns,
    // while a port above 65535 or a refused connection warns and gives 1.
    for (const Case& c : std::vector<Case>{{"HostWithoutPort", "127.0.0.1", 0, 1, 0},
                                           {"NoHost", "", 4000, 0, 0},
                                           {"PortOutOfRange", "127.0.0.1", 70000, 1, 1},
                                           {"NothingListens", "127.0.0.1", daemontest::freePort(), 1, 1}}) {
        SCOPED_TRACE(c.label);
        fresh();
        // The log keeps growing over the rows, so only the difference belongs to this one.
        const size_t before = mpcLog->count(1224);
        Monitor_Host = QEL_CString(c.host);
        Monitor_Port = c.port;
        Parameter().bi_function = QEL_Para::BACKUP;
        EXPECT_EQ(mpcPlanner->init_perf_mon_socket(2, 2), c.result) << "the result is the enabled flag";
        // With the monitor off, sending is a successful no-op, so callers needn't ask first.
        EXPECT_EQ(mpcPlanner->send_perf_stat(), 0);
        EXPECT_EQ(mpcPlanner->send_perf_fin(), 0);
        EXPECT_EQ(mpcLog->count(1224) - before, c.warnings);
        EXPECT_FALSE(mpcPlanner->isPerfMonOn());
    }
}

// One failed write switches the monitor off for the rest of the planner's life; later sends return
// 0 without touching the portal.
TEST_F(PerfRecordTest, AfterAFailedWriteNothingMoreIsSent)
{
    Parameter().bi_function = QEL_Para::BACKUP;
    // A buffer that a record overflows, so the write reaches the peer at once.
    mpcPlanner->getPerfMonConnection().open(bufferedOver(mpcPortal.get(), 8));
    mpcPortal->setFail(true);
    // The record is 22 bytes long against a buffer of 8, so the failure shows up in this call and
    // not at a later flush.
    EXPECT_EQ(mpcPlanner->send_perf_agentinfostop(1), 1);
    // The released portal's timed flush fails as well and says so again.
    const int32_t writes = mpcPortal->writes;
    const size_t warnings = mpcLog->count(1223);
    EXPECT_GE(warnings, 1u);
    EXPECT_FALSE(mpcPlanner->isPerfMonOn());
    EXPECT_EQ(mpcPlanner->getPerfMonSocket().get(), nullptr);
    // From here a stray write would succeed and raise the count instead of being hidden behind
    // another failure.
    mpcPortal->setFail(false);
    EXPECT_EQ(mpcPlanner->send_perf_dyn(), 0);
    EXPECT_EQ(mpcPlanner->send_perf_info(-1, QEL_WString("late")), 0);
    // Off and closed are different states: "fin" sets closed, a failed write doesn't.
    EXPECT_FALSE(mpcPlanner->isPerfClosed());
    mpcPlanner = QEL_CountedPointer<ClockedPlanner>();
    EXPECT_EQ(mpcPortal->writes, writes) << "the destructor sends nothing either";
    EXPECT_EQ(mpcLog->count(1223), warnings);
}

// A planner destroyed without "fin" reports the unexpected end itself: an info record for session
// 0, then fin with return code 2.
TEST_F(PerfRecordTest, DestructorOfAFailedRunSendsInfoAndFin)
{
    Parameter().bi_function = QEL_Para::BACKUP;
    open();
    mpcPlanner = QEL_CountedPointer<ClockedPlanner>();
    const std::string text = maskTimes(mpcPortal->bytes());
    const std::string head = "info\n1.0\n0\nHH:MM:SS\noperation terminated unexpectedly\n\nfin\n1.0\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The elapsed seconds in between are left unchecked. By the time the base class destructor
    // runs, the override of currentTime is gone, so the test's clock no longer applies.
    EXPECT_EQ(text.substr(text.size() - 4), "\n2\n\n") << "fin carries the return code";
}

// The closed state left by "fin" keeps the destructor from adding a second info and fin.
TEST_F(PerfRecordTest, DestructorAfterFinSendsNothing)
{
    Parameter().bi_function = QEL_Para::BACKUP;
    open();
    mpcPlanner->setRc(0);
    const std::string text = finished();
    mpcPlanner = QEL_CountedPointer<ClockedPlanner>();
    EXPECT_EQ(mpcPortal->bytes(), text);
    EXPECT_EQ(text, "fin\n1.0\n0\n0\n\n");
}

// Both threads share one planner and one connection. Records may come in any order between the
// sessions, but each must be in one piece.
TEST_F(PerfRecordTest, TwoThreadsSendWholeRecords)
{
    Parameter().bi_function = QEL_Para::BACKUP;
    // A small buffer, so records are split over many writes of the portal.
    mpcPlanner->getPerfMonConnection().open(bufferedOver(mpcPortal.get(), 16));
    constexpr int kRecords = 100;
    std::latch start(2);
    auto sender = [&](int32_t session) {
        // Holds each thread until the other has arrived, so that their loops overlap.
        start.arrive_and_wait();
        for (int i = 0; i < kRecords; ++i) {
            mpcPlanner->send_perf_agentinfostop(session);
            mpcPlanner->send_perf_info(session, QEL_WString("a text of some length"));
        }
    };
    std::thread first(sender, 1);
    std::thread second(sender, 2);
    first.join();
    second.join();
    // Masking the time first lets the pattern below use a fixed text for it.
    const std::string text = maskTimes(finished());
    const std::regex record(
        "agentinfo\n1\\.0\n([12])\nstop\n\n|info\n1\\.0\n([12])\nHH:MM:SS\na text of some length\n\n|"
        "fin\n1\\.0\n0\n2\n\n");
    size_t records = 0;
    auto it = std::sregex_iterator(text.begin(), text.end(), record);
    size_t covered = 0;
    for (; it != std::sregex_iterator(); ++it) {
        // The iterator silently skips text that doesn't match, so each match must begin where the
        // last one ended; a gap means a torn record.
        EXPECT_EQ(size_t(it->position()), covered) << "records follow one another without interleaving";
        covered = size_t(it->position() + it->length());
        ++records;
    }
    // Catches leftovers behind the last match, which the loop can't see.
    EXPECT_EQ(covered, text.size());
    // Two threads, 100 rounds and two records a round make 400, plus the fin.
    EXPECT_EQ(records, size_t(4 * kRecords + 1));
}

// The whole road: a listener on the loopback, the connection opened from
// the daemon's options, and the records flushed when "fin" releases it.
TEST_F(PerfRecordTest, ListenerReceivesTheRecords)
{
    const uint16_t port = daemontest::freePort();
    // Has to listen before init_perf_mon_socket runs, or the connection would be refused as in the
    // NothingListens row.
    QEL_ServerSocketFactory listener(QEL_CString(std::to_string(port).c_str()), 4, QEL_CString("127.0.0.1"));
    Monitor_Host = QEL_CString("127.0.0.1");
    Monitor_Port = port;
    Parameter().bi_function = QEL_Para::BACKUP;
    // Stops the test on failure, because the listener would then have no connection to hand out.
    ASSERT_EQ(mpcPlanner->init_perf_mon_socket(2, 2), 0);
    QEL_CountedPointer<QEL_Socket> pcPeer = listener.start();
    mpcPlanner->send_perf_agentinfostop(1);
    mpcPlanner->setRc(0);
    mpcPlanner->now = kStart + 3;
    const std::string expected = "agentinfo\n1.0\n1\nstop\n\nfin\n1.0\n3\n0\n\n";
    mpcPlanner->send_perf_fin();
    // Read only after "fin", whose release of the connection pushes the buffered records out to
    // the peer.
    const QEL_CString received = pcPeer->readBytes(expected.size(), 10);
    EXPECT_EQ(str(received), expected);
    EXPECT_TRUE(mpcPlanner->isPerfClosed());
}

}  // namespace
