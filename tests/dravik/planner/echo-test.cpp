// The parameter echo after the checks and the end-of-run report: which
// messages go where, with which inserts, at each REPORT level.

#include "tests/dravik/planner/planner-test-support.h"

#include <algorithm>
#include <ctime>

#include "dravik/planner/qel-parameterecho.h"
#include "platform/korvane-time.h"
#include "tests/dravik/planner/perf-test-support.h"

using namespace plannertest;

namespace {

// Both the faked clock and the planner's start time begin at this value, so elapsed time is zero
// until a test moves the clock.
constexpr int64_t kStart = 1700000000;

// Planner whose clock is the public field now. Overriding currentTime() makes durations and the
// recorded end time exact, so tests can compare whole message texts.
class ClockedPara : public Para {
public:
    explicit ClockedPara(const std::shared_ptr<Client>& pcClient) : Para(pcClient, QEL_WString("/p/initC11.vqm")) {}
    int64_t currentTime() const override { return now; }
    // Tests set this to kStart plus the wanted duration before the end-of-log code runs. With
    // kStart + 3600 the run has lasted one hour.
    int64_t now = kStart;
};

// Fixture that watches both ways a message can leave the planner: mpcLog holds the logged ones and
// mpcClient the ones posted to the client. logged() and sent() read them by number. SetUp() builds
// a complete backup configuration, so a test changes only the parameters it is about.
class EchoTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        mpcClient = std::make_shared<RecordingClient>(0);
        // The planner gets the client here, so the client must already exist. The fixture keeps
        // its own shared pointer to it in order to read what was posted.
        mpcPlanner = new ClockedPara(mpcClient);
        mpcPlanner->setStartTime(kStart);
        ParaParameters& p = mpcPlanner->editParameters();
        // These values are the baseline for the expected texts below, so changing one here changes
        // the results of tests that never mention it.
        p.bi_function = QEL_Para::BACKUP;
        p.bi_caller = QEL_Para::BRBACKUP;
        p.input_file = QEL_WString("/in/list");
        p.config_file = QEL_WString("/p/vqm.bki");
        p.sessions = 2;
        // Comes out as 3 in message 1109 for a backup. Archive runs show 1 and restores show no,
        // whatever is set here.
        p.multiplexing = 3;
        p.compression = 4;
        p.batch = 1;
        // Takes effect only together with batch. With batch 0, message 1114 says no even though
        // the limit stays at 2.
        p.exitonerror = 2;
        p.type = QEL_WString("file_online");
    }
    void TearDown() override
    {
        mpcPlanner->setRc(0);
        // Drops the fixture's reference before the base class tears down, so a planner released
        // here can still use what the base fixture set up.
        mpcPlanner = QEL_CountedPointer<ClockedPara>();
        PlannerTest::TearDown();
    }
    // Adds a server with two backup classes and no archive class. Ownership moves to the planner,
    // so the returned reference is valid only until servers is cleared.
    Brevikserver& addServer(const char* pName, int32_t sessions)
    {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(pName), 0);
        pServer->setSessions(sessions);
        pServer->setNodeName(QEL_CString("NODE1"));
        pServer->addBackupMgmtClass(QEL_CString("MDB"));
        pServer->addBackupMgmtClass(QEL_CString("MDBX"));
        pServer->setMgmtClassAvailable(QEL_WString("MDB"));
        return mpcPlanner->addBrevikserver(std::move(pServer));
    }
    // The texts logged and sent under a number, in order.
    std::vector<std::string> logged(int32_t number) const { return mpcLog->texts(number); }
    // Picks the client posts for one number and cuts off the transport prefix: "log:1109:VQM1109X
    // ..." becomes "VQM1109X ...". The order of posting is kept.
    std::vector<std::string> sent(int32_t number) const
    {
        std::vector<std::string> texts;
        // The colon after the number makes the match exact, so asking for 115 would not pick up
        // 1151.
        const std::string prefix = "log:" + std::to_string(number) + ":";
        for (const std::string& posted : mpcClient->posted) {
            // rfind() with start position 0 can match only at the beginning, which makes this a
            // starts-with test.
            if (posted.rfind(prefix, 0) == 0) {
                texts.push_back(posted.substr(prefix.size()));
            }
        }
        return texts;
    }
    // Takes the numbers from the line list itself instead of calling send_parameters(), so the
    // result does not depend on whether a line goes to the log or to the client.
    std::vector<int32_t> echoNumbers()
    {
        std::vector<int32_t> numbers;
        for (const QEL_ParameterEcho::Line& line : QEL_ParameterEcho::parameters(*mpcPlanner)) {
            numbers.push_back(line.message.getNumber());
        }
        return numbers;
    }
    static bool has(const std::vector<int32_t>& numbers, int32_t number)
    {
        return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
    }

    std::shared_ptr<RecordingClient> mpcClient;
    QEL_CountedPointer<ClockedPara> mpcPlanner;
};

// Compares both complete message lists, so an additional, missing or reordered message fails as
// surely as a wrong one.
TEST_F(EchoTest, BackupEchoInOrderAndWays)
{
    // With sessions granted, the server is echoed as 1128 with both counts. The restore test
    // grants none and expects 1129 instead.
    addServer("SRV1", 2).setGrantedSessions(2);
    mpcPlanner->send_parameters();
    // The order is that of the echo, not of the numbers: 1147 and 1148 come between 1115 and 1116.
    // 1105, 1109 and 1110 are absent because they go to the client.
    EXPECT_EQ(mpcLog->numbers(), (std::vector<int32_t>{1100, 1101, 1103, 1104, 1106, 1107, 1108, 1114, 1115, 1147, 1148,
                                                       1116, 1117, 1121, 1127, 1128, 1130, 1138, 1139, 1140, 1184}));
    EXPECT_EQ(mpcClient->posted, (std::vector<std::string>{"log:1105:VQM1105X Sort file ...................... no",
                                                           "log:1109:VQM1109X Files per stream ............... 3",
                                                           "log:1110:VQM1110X Compression .................... 1"}));
    EXPECT_EQ(logged(1114), std::vector<std::string>{"VQM1114X End on errors .................. after 2 errors"});
    EXPECT_EQ(logged(1115), std::vector<std::string>{"VQM1115X Batch mode ..................... yes"});
    EXPECT_EQ(logged(1121), std::vector<std::string>{"VQM1121X Kind of backup ................. file_online"});
    EXPECT_EQ(logged(1128),
              std::vector<std::string>{"VQM1128X Server SRV1: 2 sessions configured, 2 session used for this backup"});
    // The trailing blank belongs to the text, since a blank follows each class in the list.
    EXPECT_EQ(logged(1139), std::vector<std::string>{"VQM1139X Backup classes ................. MDB [MDBX] "});
    // addServer() gives no archive class, and the line is still written with an empty pair of
    // brackets.
    EXPECT_EQ(logged(1140), std::vector<std::string>{"VQM1140X Archive classes ................ []"});
}

// The caller alone overrides the baseline: three files per stream become 1 and compression 4
// becomes 0, although neither parameter is touched.
TEST_F(EchoTest, ArchiveRunsStreamOneFileWithoutCompression)
{
    mpcPlanner->editParameters().bi_caller = QEL_Para::BRARCHIVE;
    mpcPlanner->editParameters().redologs = 2;
    mpcPlanner->send_parameters();
    EXPECT_EQ(sent(1109), std::vector<std::string>{"VQM1109X Files per stream ............... 1"});
    EXPECT_EQ(sent(1110), std::vector<std::string>{"VQM1110X Compression .................... 0"});
    EXPECT_EQ(logged(1116), std::vector<std::string>{"VQM1116X Log copies ..................... 2"});
    // The type is still file_online from SetUp(), but it is not shown for this caller.
    EXPECT_EQ(logged(1121), std::vector<std::string>{"VQM1121X Kind of backup ................. unknown"});
}

TEST_F(EchoTest, RestoreEchoesNoForStreamsAndTheAttributesLine)
{
    mpcPlanner->editParameters().bi_function = QEL_Para::RESTORE;
    addServer("SRV1", 1);
    mpcPlanner->send_parameters();
    EXPECT_EQ(sent(1109), std::vector<std::string>{"VQM1109X Files per stream ............... no"});
    EXPECT_EQ(sent(1110), std::vector<std::string>{"VQM1110X Compression .................... no"});
    EXPECT_EQ(mpcLog->count(1289), 1u);
    EXPECT_EQ(logged(1129), std::vector<std::string>{"VQM1129X Server SRV1: 1 session configured"});
}

// Each row changes the baseline parameters and names the numbers that must or must not appear as a
// result. Numbers in neither list are not checked, so a row stays limited to its own condition.
TEST_F(EchoTest, ConditionalSteps)
{
    struct Case {
        const char* label;
        std::function<void(ParaParameters&)> set;
        std::vector<int32_t> present;
        std::vector<int32_t> absent;
    };
    for (const Case& c : std::vector<Case>{
             {"ReportZero", [](ParaParameters& p) { p.report = 0; }, {}, {1113, 1131, 1137}},
             {"ReportOne",
              [](ParaParameters& p) { p.report = 1; },
              {1113, 1131, 1132, 1133, 1134, 1135, 1136, 1137},
              {}},
             {"ComprInfoWithCompression",
              [](ParaParameters& p) {
                  p.compr_info_given = true;
                  p.compr_info = QEL_WString("/c");
              },
              {1159},
              {}},
             {"ComprInfoWithoutCompression",
              [](ParaParameters& p) {
                  p.compr_info_given = true;
                  p.compression = 0;
              },
              {},
              {1159}},
             {"BuffCountWithPrevent",
              [](ParaParameters& p) {
                  // A buffer count alone does not produce 1149, as the BuffCountSimple row shows.
                  // The copy mode has to be set as well.
                  p.buffcount = 4;
                  p.buffcopy = QEL_WString("PREVENT");
              },
              {1149},
              {}},
             {"BuffCountSimple", [](ParaParameters& p) { p.buffcount = 4; }, {}, {1149}},
             {"VersionsKept",
              [](ParaParameters& p) {
                  // Both settings are needed for 1119: a maximum of 3 versions without versioning
                  // leaves the line out.
                  p.max_versions = 3;
                  p.versioning = true;
              },
              {1119},
              {}},
             {"VersionsWithoutVersioning", [](ParaParameters& p) { p.max_versions = 3; }, {}, {1119}},
             {"LogServer",
              [](ParaParameters& p) {
                  // The two log server lines exclude each other: once a server is given, 1126
                  // takes the place of 1127.
                  p.log_server_given = true;
                  p.log_level = 2;
              },
              {1126},
              {1127}},
             {"TraceFlags", [](ParaParameters& p) { p.trace_flags = 1; }, {1107}, {1106}},
             {"Backup", [](ParaParameters&) {}, {}, {1289, 4004, 4006, 4020}},
         }) {
        SCOPED_TRACE(c.label);
        // Without this, the servers of earlier rows would stay in the planner and add their own
        // lines to every later row.
        mpcPlanner->servers.clear();
        addServer("SRV1", 1);
        // This has to be a copy, because the row edits the planner's own parameters in place.
        // Writing it back at the end of the loop keeps rows independent of their order.
        ParaParameters saved = mpcPlanner->getParameters();
        c.set(mpcPlanner->editParameters());
        const std::vector<int32_t> numbers = echoNumbers();
        for (int32_t number : c.present) {
            EXPECT_TRUE(has(numbers, number)) << number;
        }
        for (int32_t number : c.absent) {
            EXPECT_FALSE(has(numbers, number)) << number;
        }
        mpcPlanner->editParameters() = saved;
    }
}

// Each row checks one insert by comparing the end of a single message. The setter also receives
// the server, because some inserts come from values the server reported and not from the
// parameters.
TEST_F(EchoTest, InsertsChosenByValue)
{
    struct Case {
        const char* label;
        std::function<void(ParaParameters&, Brevikserver&)> set;
        int32_t number;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"OneError", [](ParaParameters&p, Brevikserver&) { p.exitonerror = 1; }, 1114, "after 1 error"},
             {"NoBatchNoLimit", [](ParaParameters&p, Brevikserver&) { p.batch = 0; }, 1114, "no"},
             {"BatchOff", [](ParaParameters&p, Brevikserver&) { p.batch = 0; }, 1115, "no"},
             {"BatchOther", [](ParaParameters&p, Brevikserver&) { p.batch = 5; }, 1115, "unknown"},
             {"LogLevelDetail",
              [](ParaParameters&p, Brevikserver&) {
                  // 1126 is echoed only when a log server is given, so the level can be tested
                  // only with this flag set.
                  p.log_server_given = true;
                  p.log_server = QEL_WString("LOGSRV");
                  p.log_level = 1;
              },
              1126, "LOGSRV (DETAIL)"},
             {"LogLevelOther",
              [](ParaParameters&p, Brevikserver&) {
                  p.log_server_given = true;
                  p.log_server = QEL_WString("LOGSRV");
                  p.log_level = 9;
              },
              1126, "LOGSRV (unknown)"},
             {"HanaData", [](ParaParameters&p, Brevikserver&) { p.database_type = QEL_Para::DB_HANA; }, 1121,
              "database backup"},
             {"HanaLog",
              [](ParaParameters&p, Brevikserver&) {
                  p.database_type = QEL_Para::DB_HANA;
                  // The database type is the same as in the row above. Only the caller differs,
                  // and it turns the text from database backup into log backup.
                  p.bi_caller = 2;
              },
              1121, "log backup"},
             {"ServerCompressionAlways",
              [](ParaParameters&p, Brevikserver&s) {
                  // The reported server values in 1131 to 1137 are echoed only from report level
                  // 1, so without this the row would find no line to check.
                  p.report = 1;
                  s.getReported().compression = 2;
              },
              1136, "always"},
             {"ServerCompressionOther",
              [](ParaParameters&p, Brevikserver&s) {
                  p.report = 1;
                  s.getReported().compression = 9;
              },
              1136, "unknown"},
             {"ArchiveDeleteAllowed",
              [](ParaParameters&p, Brevikserver&s) {
                  p.report = 1;
                  s.getReported().archiveDelete = 1;
              },
              1137, "allowed"},
             {"ArchiveDeleteNotAllowed",
              [](ParaParameters&p, Brevikserver&s) {
                  p.report = 1;
                  // Zero and one each have their own text, and the row below shows that a value
                  // such as 2 falls through to unknown.
                  s.getReported().archiveDelete = 0;
              },
              1137, "not allowed"},
             {"ArchiveDeleteOther",
              [](ParaParameters&p, Brevikserver&s) {
                  p.report = 1;
                  s.getReported().archiveDelete = 2;
              },
              1137, "unknown"},
             {"ProxyNode", [](ParaParameters&, Brevikserver&s) { s.setAsNode(QEL_CString("PROXY")); }, 1160, "PROXY"},
             {"EveryDay", [](ParaParameters&, Brevikserver&) {}, 1138, "Sun Mon Tue Wed Thu Fri Sat "},
         }) {
        SCOPED_TRACE(c.label);
        mpcPlanner->servers.clear();
        Brevikserver& server = addServer("SRV1", 1);
        ParaParameters saved = mpcPlanner->getParameters();
        c.set(mpcPlanner->editParameters(), server);
        std::vector<std::string> texts;
        for (const QEL_ParameterEcho::Line& line : QEL_ParameterEcho::parameters(*mpcPlanner)) {
            if (line.message.getNumber() == c.number) {
                texts.push_back(str(QEL_ParameterEcho::textOf(line.message)));
            }
        }
        // Must be the fatal form, since texts[0] is read next. It also proves that the number
        // occurs only once with a single server.
        ASSERT_EQ(texts.size(), 1u);
        // Only the tail is compared, so rows need not repeat the dotted label. For "after 1 error"
        // these are the last 13 characters.
        EXPECT_EQ(texts[0].substr(texts[0].size() - c.text.size()), c.text) << texts[0];
        mpcPlanner->editParameters() = saved;
    }
}

TEST_F(EchoTest, ServerWithoutSessionsGetsOnlyItsLine)
{
    // Report level 1 would normally add 1131 for a server, so its absence here is due to the
    // missing sessions and not to the level.
    mpcPlanner->editParameters().report = 1;
    addServer("SRV0", 0);
    const std::vector<int32_t> numbers = echoNumbers();
    EXPECT_TRUE(has(numbers, 1141));
    for (int32_t number : {1128, 1129, 1130, 1131, 1138, 1139, 1140}) {
        EXPECT_FALSE(has(numbers, number)) << number;
    }
}

TEST_F(EchoTest, ServerNotEnabledTodayShowsItsDaysInBrackets)
{
    std::tm local{};
    // The weekday comes from the system clock and not from the planner's faked time, so the
    // expected day changes with the day the test runs.
    korvane::platform::localTime(static_cast<int64_t>(std::time(nullptr)), local);
    Brevikserver& server = addServer("SRV1", 1);
    for (int32_t day = 0; day < 7; ++day) {
        // Enables the server for tomorrow only. The modulo wraps the week: on Saturday, day 6, (6
        // + 1) % 7 gives 0, which is Sunday.
        server.setUseAtDay(day, day == (local.tm_wday + 1) % 7);
    }
    const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    mpcPlanner->send_parameters();
    ASSERT_EQ(logged(1138).size(), 1u);
    // A server that is not used today has its day list in brackets, for example "[ Sun ]". One
    // enabled on all days is listed without them.
    const std::string expected = std::string("[ ") + names[(local.tm_wday + 1) % 7] + " ]";
    EXPECT_EQ(logged(1138)[0].substr(logged(1138)[0].size() - expected.size()), expected);
}

// The file report and the closing statistics.
class EndOfLogTest : public EchoTest {
protected:
    // Appends a finished file entry to the list that belongs to the current function. A test for a
    // restore must therefore set bi_function before its first call.
    Fileinfo& addEntry(const char* pName, int32_t state, int64_t size, double compressed)
    {
        auto pEntry = std::make_unique<Fileinfo>(QEL_CString(pName));
        pEntry->state = state;
        pEntry->size = size;
        pEntry->compressedSize = compressed;
        // Numbering starts at 1 and counts each entry, including those the report leaves out.
        pEntry->index = ++mIndex;
        pEntry->server = QEL_WString("SRV1");
        pEntry->mgmtClass = QEL_WString("MDB");
        pEntry->startTime = kStart;
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds, so all three parts of the duration
        // text are filled.
        pEntry->endTime = kStart + 3725;
        // Taken before the move, which empties pEntry. The object itself stays where it is, so the
        // reference is good as long as the list holds the entry.
        Fileinfo& added = *pEntry;
        auto& list = mpcPlanner->get_bi_function() == QEL_Para::RESTORE ? mpcPlanner->getRestoreList()
                                                                        : mpcPlanner->getBackupFileList();
        list.push_back(std::move(pEntry));
        return added;
    }
    int32_t mIndex = 0;
};

TEST_F(EndOfLogTest, FileReportAtReportTwo)
{
    mpcPlanner->editParameters().report = 2;
    addEntry("/d/saved", Fileinfo::SAVED, 10000, 5000);
    // An entry in this state gets no line but keeps its index, which is why the expected lines are
    // numbered 1 and 3.
    addEntry("/d/other", Fileinfo::OTHER_COPY, 10, 0);
    addEntry("/d/failed", Fileinfo::FAILED, 10, 0);
    mpcPlanner->writeFileReport();
    EXPECT_EQ(sent(1151), (std::vector<std::string>{"VQM1151X     1 /d/saved SRV1", "VQM1151X     3 /d/failed ERROR"}));
    // 10000 / 1024 is 9.766 KB. At that size over 3725 seconds the hourly rate rounds to 0.000 GB.
    // The failed file gets no such detail line.
    EXPECT_EQ(sent(1153),
              std::vector<std::string>{"VQM1153X     1 9.766 KB 01 h 02 min 05 sec (3725 s)  0.000 GB/h MDB"});
    EXPECT_EQ(sent(1184).size(), 3u);
    EXPECT_EQ(sent(1150).size(), 1u);
    EXPECT_EQ(sent(1152).size(), 1u);
}

TEST_F(EndOfLogTest, RestoreReportsOnlyFailuresWithoutSession)
{
    mpcPlanner->editParameters().bi_function = QEL_Para::RESTORE;
    mpcPlanner->editParameters().report = 2;
    addEntry("/d/restored", Fileinfo::RESTORED, 10, 0);
    // A file still waiting to be restored is left out, while the one without a session is reported
    // as an error.
    addEntry("/d/waiting", Fileinfo::TO_RESTORE, 10, 0);
    addEntry("/d/nosession", Fileinfo::NO_SESSION, 10, 0);
    mpcPlanner->writeFileReport();
    EXPECT_EQ(sent(1151),
              (std::vector<std::string>{"VQM1151X     1 /d/restored SRV1", "VQM1151X     3 /d/nosession ERROR"}));
}

// Each row breaks one condition of the file report: the report level, the database type, the
// function, or a list that has entries.
TEST_F(EndOfLogTest, NoFileReport)
{
    struct Case {
        const char* label;
        int32_t report;
        int32_t database;
        int32_t function;
        bool entries;
    };
    for (const Case& c : std::vector<Case>{{"ReportOne", 1, QEL_Para::DB_TREVLE, QEL_Para::BACKUP, true},
                                           {"LibraryClient", 2, QEL_Para::DB_SORMI, QEL_Para::BACKUP, true},
                                           {"Inquire", 2, QEL_Para::DB_TREVLE, QEL_Para::INQUIRE, true},
                                           {"EmptyList", 2, QEL_Para::DB_TREVLE, QEL_Para::BACKUP, false}}) {
        mpcPlanner->editParameters().report = c.report;
        mpcPlanner->editParameters().database_type = c.database;
        mpcPlanner->editParameters().bi_function = c.function;
        // Entries from the previous row would otherwise remain and the EmptyList row would not be
        // empty.
        mpcPlanner->getBackupFileList().clear();
        if (c.entries) {
            addEntry("/d/saved", Fileinfo::SAVED, 10, 5);
        }
        EXPECT_TRUE(QEL_ParameterEcho::fileReport(*mpcPlanner).empty()) << c.label;
    }
}

// Checks rate and compression factor twice, in the messages to the client and in the records
// written to the performance monitor, which word the same numbers differently.
TEST_F(EndOfLogTest, RatesAndCompressionFactor)
{
    struct Case {
        const char* label;
        int64_t seconds;
        double bytes;
        std::vector<std::pair<int64_t, double>> saved;  // size, compressed size
        std::string rate;
        std::string factor;
    };
    constexpr double kGiB = 1024.0 * 1024 * 1024;
    // The factor is the ratio of the sums: (300 + 300) / (100 + 200) = 2.000, not the mean of 3
    // and 1.5. One GiB in 3600 seconds is 1024 / 3600 = 0.284 MB/s. Zero seconds or a zero
    // compressed size give fixed values instead of a division.
    for (const Case& c : std::vector<Case>{
             {"ZeroSeconds", 0, kGiB, {{10, 0}}, "0.000 GB/h (0.000 MB/s)", "1.000"},
             {"OneGiBInAnHour", 3600, kGiB, {{300, 100}, {300, 200}}, "1.000 GB/h (0.284 MB/s)", "2.000"},
             {"NothingSaved", 10, 0, {}, "0.000 GB/h (0.000 MB/s)", "1.000"},
         }) {
        SCOPED_TRACE(c.label);
        mpcClient->posted.clear();
        // Releases the old planner first. With the assignment alone, the new one would be
        // constructed while the old one still existed.
        mpcPlanner = QEL_CountedPointer<ClockedPara>();
        mpcPlanner = new ClockedPara(mpcClient);
        mpcPlanner->editParameters().bi_function = QEL_Para::BACKUP;
        mpcPlanner->setStartTime(kStart);
        mpcPlanner->now = kStart + c.seconds;
        mpcPlanner->addBytesSent(c.bytes);
        for (const auto& [size, compressed] : c.saved) {
            addEntry("/d/f", Fileinfo::SAVED, size, compressed);
        }
        // Must not count towards the factor. Were it included, the second row would give 1600 /
        // 301, about 5.316, instead of 2.000.
        addEntry("/d/failed", Fileinfo::FAILED, 1000, 1);
        QEL_CountedPointer<RecordingPortal> pcPortal(new RecordingPortal());
        // The connection has to be open before writeEndOfLog(), as the records checked below are
        // written during that call.
        mpcPlanner->getPerfMonConnection().open(bufferedOver(pcPortal.get()));
        mpcPlanner->writeEndOfLog();
        EXPECT_EQ(mpcPlanner->getEndTime(), kStart + c.seconds);
        EXPECT_EQ(sent(1215), std::vector<std::string>{"VQM1215I: Average transmission rate: " + c.rate + "."});
        EXPECT_EQ(sent(1227), std::vector<std::string>{"VQM1227I: Average compression factor: " + c.factor + "."});
        mpcPlanner->send_perf_fin();
        const std::string records = maskTimes(pcPortal->bytes());
        // Cuts "1.000 GB/h (0.284 MB/s)" into 1.000 and 0.284, because the monitor records spell
        // the units differently.
        std::string perHour = c.rate.substr(0, c.rate.find(' '));
        std::string perSecond = c.rate.substr(c.rate.find('(') + 1);
        perSecond = perSecond.substr(0, perSecond.find(' '));
        // Comparison stops at the fin record from send_perf_fin(), so only the two info records
        // before it are checked.
        EXPECT_EQ(records.substr(0, records.find("fin\n")),
                  "info\n1.0\n-1\nHH:MM:SS\nAverage transmission rate was " + perHour + " GB/h (" + perSecond +
                      " MB/sec).\n\n\ninfo\n1.0\n-1\nHH:MM:SS\nAverage compression factor was " + c.factor + ".\n\n\n");
    }
}

TEST_F(EndOfLogTest, RestoreHasRatesButNoFactor)
{
    mpcPlanner->editParameters().bi_function = QEL_Para::RESTORE;
    mpcPlanner->now = kStart + 1;
    mpcPlanner->writeEndOfLog();
    EXPECT_EQ(sent(1215).size(), 1u);
    EXPECT_TRUE(sent(1227).empty());
}

}  // namespace
