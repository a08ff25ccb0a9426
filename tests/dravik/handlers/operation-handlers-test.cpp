// The handlers beside a run's numbered replies: run-time changes of the
// versioning and report settings, the per-file summary line, and the
// result lines, error limit and retry verdicts of a restore.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/messages/qel-changeconfigmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-performancemessage.h"
#include "dravik/handlers/qel-changeconfigmessagehandler.h"
#include "dravik/handlers/qel-performancemessagehandler.h"
#include "dravik/handlers/qel-trevlerestoreoperationshandler.h"
#include "dravik/handlers/qel-trevlerestoreretryhandler.h"
#include "dravik/acceptor/qel-livingcollection.h"
#include "dravik/acceptor/qel-livingpointer.h"
#include "dravik/restore/qel-datasource.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "dravik/restore/qel-restoretarget.h"
#include "library/thread/qel-defaultlog.h"
#include "tests/dravik/handlers/handlers-test-support.h"
#include "tests/dravik/restore/restore-test-support.h"
#include "tests/library/base/block-counter-test-support.h"

namespace {

using handlerstest::RecordingWriter;
using socktest::narrow;

using handlerstest::NoClient;

// Drives the handlers by direct calls, without a running daemon, and reads the outcome from the
// planner's parameters, byte counters and return code, from returned values or from recorded log
// lines. SetUp gives each test a planner and a recording log writer of its own, so neither
// counters nor lines carry over between tests. The parameterized suites keep inputs and expected
// results together in one case struct, so a new case is one more row in the table. The restore
// tests instead share one supervisor between several calls, because what they check depends on the
// order of those calls.
class OperationHandlers : public socktest::CommunicationTest {
protected:
    void SetUp() override
    {
        CommunicationTest::SetUp();
        mpcPlanner = new Para(std::make_shared<NoClient>(), QEL_WString(u"/p"));
        mpcLog = std::make_shared<RecordingWriter>();
        QEL_DefaultLog::create(mpcLog);
    }
    // Passes the writer that SetUp registered along with an empty one, so mpcLog has to keep
    // pointing at that same writer until here.
    void TearDown() override { QEL_DefaultLog::replace(std::shared_ptr<QEL_LogWriter>(), mpcLog); }

    QEL_CountedPointer<Para> mpcPlanner;
    std::shared_ptr<RecordingWriter> mpcLog;
};

// ---- change-config -------------------------------------------------------------

struct ChangeCase {
    const char* name;
    // In the table, 0 addresses versioning and 1 addresses report; 7 belongs to neither and is
    // refused.
    int32_t parameter;
    const char* value;
    // The number of versions kept before the change. With 0, a request to switch versioning on is
    // accepted without an exception but leaves it off.
    int32_t maxVersions;
    bool refused;
    // The setting after the message, which for a refused change is the starting value.
    bool versioning;
    int32_t report;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChangeConfig : public OperationHandlers, public testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeConfig, SetsOrRefuses)
{
    const ChangeCase& c = GetParam();
    // The starting values are chosen so that a change shows: versioning begins as false, and
    // report as 1, which differs from the 0 and 2 that the accepted report cases set. A refused
    // case must find both untouched.
    mpcPlanner->editParameters().max_versions = c.maxVersions;
    mpcPlanner->editParameters().versioning = false;
    mpcPlanner->editParameters().report = 1;
    QEL_ChangeConfigMessageHandler handler(mpcPlanner);
    auto* pChange = new QEL_ChangeConfigMessage();
    pChange->setParameter(c.parameter);
    pChange->setValue(QEL_CString(c.value));
    // Stays empty when nothing is thrown. Taking eight characters of an empty string is valid and
    // gives an empty string, so one comparison covers both outcomes: a refusal must carry its
    // code, and an accepted value must raise nothing.
    std::string raised;
    try {
        handler.handleMessage(QEL_OnlyPointer<QEL_Serializable>(pChange));
    } catch (const QEL_Exception& exception) {
        raised = socktest::messageOf(exception);
    }
    EXPECT_EQ(raised.substr(0, 8), c.refused ? "VQM9206E" : "") << raised;
    EXPECT_EQ(mpcPlanner->getParameters().versioning, c.versioning);
    EXPECT_EQ(mpcPlanner->getParameters().report, c.report);
}

// The pairs mark the borders of what is accepted: "YES" and "1" both switch versioning on while
// "yes" is refused, and report takes "2" but not "3".
INSTANTIATE_TEST_SUITE_P(Settings, ChangeConfig,
                         testing::Values(ChangeCase{"VersioningOn", 0, "YES", 3, false, true, 1},
                                         ChangeCase{"VersioningOnByNumber", 0, "1", 3, false, true, 1},
                                         ChangeCase{"VersioningWithoutVersionsKept", 0, "YES", 0, false, false, 1},
                                         ChangeCase{"VersioningLowerCaseRefused", 0, "yes", 3, true, false, 1},
                                         ChangeCase{"ReportOff", 1, "NO", 0, false, false, 0},
                                         ChangeCase{"ReportTwo", 1, "2", 0, false, false, 2},
                                         ChangeCase{"ReportThreeRefused", 1, "3", 0, true, false, 1},
                                         ChangeCase{"UnknownParameterRefused", 7, "YES", 3, true, false, 1}),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// ---- the per-file summary line ---------------------------------------------------

struct SummaryCase {
    const char* name;
    int32_t state;
    // Zero means that there is no compressed size to divide by, and the factor is then printed as
    // NA.
    double compressed;
    // Added to a fixed start time. Zero makes start and end equal, which leaves no duration for a
    // rate, so NA is expected.
    uint32_t seconds;
    const char* factor;
    const char* rate;
};

void PrintTo(const SummaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class SummaryLine : public OperationHandlers, public testing::WithParamInterface<SummaryCase> {};

// The factor is processed by compressed bytes: 1073741824 / 536870912 gives 2.000. The rate uses
// the processed bytes: 1073741824 bytes in 60 seconds are 60 times that in an hour, so 60.000,
// with a GB counted as 1073741824 bytes. Based on the compressed size it would be 30.000.
TEST_P(SummaryLine, FactorAndRate)
{
    const SummaryCase& c = GetParam();
    QEL_PerformanceMessage::Head sample;
    sample.mName = QEL_WString(u"/db/a");
    sample.mState = c.state;
    sample.mBytesProcessed = 1073741824.0;
    sample.mBytesCompressed = c.compressed;
    sample.mStartTime = 1700000000;
    sample.mEndTime = 1700000000 + c.seconds;
    const std::string line =
        narrow(QEL_PerformanceMessageHandler::summaryLine(sample, 2, QEL_WString(u"SRVA"), QEL_WString(u"BACK")));
    EXPECT_EQ(line.substr(0, 10), "VQM1155X: ") << line;
    // Only the prefix and this tail are compared; what the line holds between them is left open.
    const std::string tail = std::string(" Name: /db/a Session: 2 Size: 1073741824 Compr.Factor: ") + c.factor +
                             " Datarate: " + c.rate + " GB/h ZARN Server: SRVA Mgmt Class: BACK\n";
    // Must stop the test on failure: for a line shorter than the tail, the unsigned subtraction
    // below would wrap round and substr would throw.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
}

// State 3 is a file that ended well and state 2 one that failed. A failed file loses its factor
// even though its compressed size is known, but keeps its rate.
INSTANTIATE_TEST_SUITE_P(Samples, SummaryLine,
                         testing::Values(SummaryCase{"FinishedAndCompressed", 3, 536870912.0, 60, "2.000", "60.000"},
                                         SummaryCase{"FailedHasNoFactor", 2, 536870912.0, 60, "NA", "60.000"},
                                         SummaryCase{"NotCompressed", 3, 0.0, 60, "NA", "60.000"},
                                         SummaryCase{"NoTimeNoRate", 3, 536870912.0, 0, "2.000", "NA"}),
                         [](const testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// ---- the planner's byte counters ----------------------------------------------------

struct CounterCase {
    const char* name;
    std::vector<std::pair<int32_t, bool>> samples;  // state, reported flag; 1000 bytes each
    // Expected sum over the files that ended, whether well or not.
    double processed;
    // Expected sum over the files that ended well, so it never exceeds processed in this table.
    double finished;
};

void PrintTo(const CounterCase& c, std::ostream* os)
{
    *os << c.name;
}

class ByteCounters : public OperationHandlers, public testing::WithParamInterface<CounterCase> {};

TEST_P(ByteCounters, EndedFilesAddTheirBytes)
{
    const CounterCase& c = GetParam();
    mpcPlanner->editParameters().bi_function = QEL_Para::BACKUP;
    QEL_PerformanceMessageHandler handler(mpcPlanner);
    // All samples of a case travel in one message, so a handler that looked at just the first or
    // last of them would fail the mixed case: states 3, 2, 0, 3 give three ended files, 3000
    // bytes, of which two succeeded, 2000 bytes.
    auto* pReport = new QEL_PerformanceMessage();
    for (const auto& [state, reported] : c.samples) {
        QEL_PerformanceMessage::Head sample;
        sample.mName = QEL_WString(u"/db/a");
        sample.mState = state;
        sample.mReportFlag = reported;
        sample.mBytesProcessed = 1000.0;
        sample.mBytesCompressed = 1000.0;
        pReport->addSample(sample);
    }
    handler.handleMessage(QEL_OnlyPointer<QEL_Serializable>(pReport));
    // Exact comparison of doubles is fine here, since small whole numbers like these add up
    // without rounding.
    EXPECT_EQ(mpcPlanner->getBytesTransferd(), c.processed);
    EXPECT_EQ(mpcPlanner->getBytesFinished(), c.finished);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ByteCounters,
    testing::Values(CounterCase{"RunningAddsNothing", {{0, true}}, 0, 0},
                    CounterCase{"SucceededAddsToBoth", {{3, true}}, 1000, 1000},
                    CounterCase{"FailedIsProcessedButNotFinished", {{2, true}}, 1000, 0},
                    CounterCase{"UnreportedAddsNothing", {{3, false}}, 0, 0},
                    CounterCase{
                        "EverySampleOfAReportCounts", {{3, true}, {2, true}, {0, true}, {3, true}}, 3000, 2000}),
    [](const testing::TestParamInfo<CounterCase>& info) { return std::string(info.param.name); });

// With no monitor to read it (and no trace), an ended file's summary line is
// not made: its sample builds no more text than a running file's.
struct QuietCase {
    const char* name;
    int32_t function;
    int32_t state;
};

void PrintTo(const QuietCase& c, std::ostream* os)
{
    *os << c.name;
}

// Measures by counting string blocks, because a line that is built and then dropped would leave no
// other trace to check.
class QuietReports : public OperationHandlers, public testing::WithParamInterface<QuietCase> {
protected:
    // The string blocks that handling a report of one sample makes.
    int64_t blocksFor(int32_t state)
    {
        QEL_PerformanceMessageHandler handler(mpcPlanner);
        auto* pReport = new QEL_PerformanceMessage();
        QEL_PerformanceMessage::Head sample;
        sample.mName = QEL_WString(u"/db/a");
        sample.mState = state;
        sample.mReportFlag = true;
        sample.mBytesProcessed = 4096.0;
        sample.mBytesCompressed = 4096.0;
        // Two seconds and nonzero sizes, so that a summary line, were it made, would have a rate
        // to format and would cost blocks.
        sample.mStartTime = 1700000000;
        sample.mEndTime = 1700000002;
        pReport->addSample(sample);
        // Wrapped before the counter starts, as are the sample and its name, so that building the
        // report is not counted, just handling it.
        QEL_OnlyPointer<QEL_Serializable> report(pReport);
        socktest::BlockCounter counter;
        handler.handleMessage(std::move(report));
        return counter.blocks();
    }
};

TEST_P(QuietReports, EndedFileBuildsNoLine)
{
    const QuietCase& c = GetParam();
    mpcPlanner->editParameters().bi_function = c.function;
    // The precondition of the whole comparison: the line may be left out because nobody reads it.
    ASSERT_FALSE(mpcPlanner->isPerfMonOn());
    // The running file's count is the baseline, taken with the same name and sizes, so the test
    // depends on no absolute number of blocks.
    const int64_t running = blocksFor(0);
    EXPECT_EQ(blocksFor(c.state), running);
    // Shows that the ended sample really was handled and not skipped, which would also have saved
    // the blocks. The running sample adds nothing; had it counted, the sum would be 8192.
    EXPECT_EQ(mpcPlanner->getBytesTransferd(), 4096.0);
}

INSTANTIATE_TEST_SUITE_P(Samples, QuietReports,
                         testing::Values(QuietCase{"SucceededBackup", QEL_Para::BACKUP, 3},
                                         QuietCase{"FailedBackup", QEL_Para::BACKUP, 2},
                                         QuietCase{"SucceededRestore", QEL_Para::RESTORE, 3},
                                         QuietCase{"FailedRestore", QEL_Para::RESTORE, 2}),
                         [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// ---- restore results -----------------------------------------------------------------

TEST_F(OperationHandlers, RestoreResultLines)
{
    QEL_RestoreSupervisor supervisor(1);
    // A limit of -1 means no limit, so both failures below still return true.
    QEL_TrevleRestoreOperationsHandler handler(mpcPlanner, -1);
    const QEL_DataKey restored(QEL_WString(u"/db/a"), QEL_WString(u"C11___A0K1ABCDEF"));
    const QEL_DataKey missing(QEL_WString(u"/db/b"), QEL_WString(u"C11___A0K1ABCDEF"));
    const QEL_DataKey failed(QEL_WString(u"/db/c"), QEL_WString(u"C11___A0K1ABCDEF"));
    EXPECT_TRUE(handler.handleObjectRestored(restored, supervisor));
    // Cleared so that the 2 checked after the next call can come from that call alone; it is read
    // before the second failure for the same reason.
    mpcPlanner->setRc(0);
    // The last argument picks the kind of failure: 0 logs a single #NOTFOUND line, while 1 logs a
    // VQM1231E message and then an #ERROR line. With the restored file's line, that makes four.
    EXPECT_TRUE(handler.handleObjectFailed(missing, supervisor, 0));
    EXPECT_EQ(mpcPlanner->getRc(), 2);
    EXPECT_TRUE(handler.handleObjectFailed(failed, supervisor, 1));
    const std::vector<std::string> lines = mpcLog->mEvents.get();
    // An assertion, because the lines are indexed right after it. They are compared by position,
    // so the calls above must keep their order.
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "\n#RESTORED C11___A0K1ABCDEF /db/a\n");
    EXPECT_EQ(lines[1], "\n#NOTFOUND /db/b\n");
    EXPECT_EQ(lines[2].substr(0, 8), "VQM1231E");
    EXPECT_EQ(lines[3], "\n#ERROR /db/c\n");
}

// With a limit of 2, the first failure returns true and the second false, and the third stays
// false. The same key is passed each time, so failures are counted per call and not per distinct
// file.
TEST_F(OperationHandlers, TheErrorLimitEndsTheRestoreAtItsSecondFailure)
{
    QEL_RestoreSupervisor supervisor(1);
    const QEL_DataKey key(QEL_WString(u"/db/a"), QEL_WString(u"C11___A0K1ABCDEF"));
    QEL_TrevleRestoreOperationsHandler limited(mpcPlanner, 2);
    EXPECT_TRUE(limited.handleObjectFailed(key, supervisor, 1));
    EXPECT_FALSE(limited.handleObjectFailed(key, supervisor, 1));
    EXPECT_FALSE(limited.handleObjectFailed(key, supervisor, 1));
    // A second handler on the same planner and supervisor is not held back by the failures of the
    // first.
    QEL_TrevleRestoreOperationsHandler unlimited(mpcPlanner, -1);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(unlimited.handleObjectFailed(key, supervisor, 1));
    }
}

TEST_F(OperationHandlers, RetryThreeGivesTheSourceUpAtTheFourthFailure)
{
    QEL_RestoreSupervisor supervisor(1);
    QEL_TrevleRestoreRetryHandler handler(mpcPlanner, 3);
    QEL_CountedPointer<QEL_LivingCollection> pcCollection(new QEL_LivingCollection());
    // Target and source are registered in the same collection, which setActive is also given.
    QEL_LivingPointer<QEL_RestoreTarget> target(
        new QEL_RestoreTarget(QEL_DataKey(QEL_WString(u"/db/a"), restoretest::kBid), QEL_WString(u"/dest")),
        pcCollection);
    QEL_LivingPointer<QEL_DataSource> source(new QEL_DataSource(), pcCollection);
    source->addRestoreTarget(target.get(), 1.0, restoretest::key(restoretest::server("SRVA"), 1, 1));
    // The source has its target before it is made active, and is active before the first verdict
    // is asked for.
    source->setActive(supervisor, pcCollection);
    std::vector<int32_t> verdicts;
    for (int32_t i = 0; i < 4; ++i) {
        verdicts.push_back(handler.checkRetry(source.get(), 0, supervisor));
    }
    // Verdict 0 lets the source be tried again and 2 gives it up: a retry count of 3 allows three
    // further attempts, so the fourth failure is the first one over it. Comparing the whole
    // sequence also catches a verdict that changes too early.
    EXPECT_EQ(verdicts, (std::vector<int32_t>{0, 0, 0, 2}));
}

}  // namespace
