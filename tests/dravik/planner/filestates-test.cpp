// Stream results, file states and the return code of a backup: retries,
// pipes, the error limit, the BRARCHIVE stop, the "#SAVED " line once all
// copies are stored, and the final count against the list's file number.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/dravik/planner/planner-test-support.h"

using namespace plannertest;

namespace {

// A planner whose file count can be set as the list reader sets it.
class CountedPara : public Para {
public:
    using Para::Para;
    // calc_rc() checks the stored files against this number. Setting it one too high gives return
    // code 2 even when all entries are saved.
    void setNumFiles(int32_t count) { mNumFiles = count; }
};

// Finds an entry by name and copy number. Ordinary backups use copy 0, while the BRARCHIVE tests
// here address their copies as 1 and 2.
Fileinfo& entryOf(QEL_Para& planner, const char* pName, int32_t copy = 0)
{
    for (const std::unique_ptr<Fileinfo>& pEntry : planner.getBackupFileList()) {
        if (str(pEntry->name) == pName && pEntry->copy == copy) {
            return *pEntry;
        }
    }
    ADD_FAILURE() << "no entry " << pName << " copy " << copy;
    // ADD_FAILURE() does not leave the function, so a valid object must still be returned. It is
    // static because the caller receives a reference.
    static Fileinfo none;
    return none;
}

std::vector<std::string> savedLines(const std::vector<std::string>& infos)
{
    std::vector<std::string> result;
    for (const std::string& text : infos) {
        // Searches the whole text, because the line is written with a line break in front of the
        // marker.
        if (text.find("#SAVED ") != std::string::npos) {
            result.push_back(text);
        }
    }
    return result;
}

// Fixture that skips the selection of files: addFile() puts entries directly into a stream as
// being stored, result() reports how that stream ended, and the tests then look at states,
// messages and calc_rc(). The log and the recording client show the two sides of the output.
class FileStatesTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        mpcClient = std::make_shared<RecordingClient>(0);
        mpcPlanner = QEL_CountedPointer<CountedPara>(new CountedPara(mpcClient, QEL_WString("/p")));
        mpcPlanner->set_bi_function("backup");
        mpcPlanner->editParameters().database_type = QEL_Para::DB_TREVLE;
        // This id appears again in the expected "#SAVED " line.
        mpcPlanner->set_bid(QEL_WString("C11___A0K1"));
    }
    // Adds the file in as many copies as the run keeps, all in stream 0.
    void addFile(const char* pName, bool pipe = false, int32_t stream = 0)
    {
        double total = 0;
        const int32_t before = static_cast<int32_t>(mpcPlanner->getBackupFileList().size());
        // The number returned is passed on to setNumFiles(), so the final count matches the list
        // unless a test changes it on purpose.
        const int32_t count = mpcPlanner->addBackupFile(QEL_CString(pName), 10, true, before, total, pipe);
        mpcPlanner->setNumFiles(count);
        for (const std::unique_ptr<Fileinfo>& pEntry : mpcPlanner->getBackupFileList()) {
            if (str(pEntry->name) == pName) {
                // All copies of the file get the same stream. A test that wants them to finish
                // separately moves one afterwards.
                pEntry->stream = stream;
                pEntry->state = Fileinfo::STORING;
            }
        }
    }
    // Reports the end of a stream and drops the server, class and session that setfiles() hands
    // back. The return value is the number of entries updated, for example 2 for a stream of two
    // files. It is 0 for an unknown stream and when the run is stopped.
    int32_t result(int32_t stream, int32_t status)
    {
        QEL_WString server;
        QEL_WString mgmtClass;
        int32_t session = 0;
        return mpcPlanner->setfiles(stream, status, server, mgmtClass, session);
    }
    std::vector<std::string> posted(const std::string& prefix) const
    {
        std::vector<std::string> result;
        for (const std::string& text : mpcClient->posted) {
            if (text.rfind(prefix, 0) == 0) {
                result.push_back(text);
            }
        }
        return result;
    }
    std::vector<std::string> infos() const { return mpcLog->infoTexts(); }

    std::shared_ptr<RecordingClient> mpcClient;
    QEL_CountedPointer<CountedPara> mpcPlanner;
};

// One file and the sequence of stream results it goes through: a number of failures, then possibly
// a success.
struct RetryCase {
    const char* pName;
    // Counts the repeats after the first attempt, so a value of 3 allows four attempts in total.
    int32_t fileRetries;
    bool pipe;
    int32_t failures;    // failed streams before a successful one
    bool succeedsAfter;  // a successful stream follows
    int32_t finalState;
    std::vector<int32_t> warnedAttempts;  // the attempt counters of VQM1208W
    size_t failedMessages;                // VQM1231E
};

// GoogleTest calls this overload to print the parameter. Without it, a failing case would be shown
// as raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.pName;
}

class RetryTest : public FileStatesTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, StreamResults)
{
    const RetryCase& c = GetParam();
    mpcPlanner->editParameters().file_retries = c.fileRetries;
    addFile("/data/f1", c.pipe);
    for (int32_t i = 0; i < c.failures; ++i) {
        // READY as a stream result means that the attempt failed and the file should wait for
        // another one.
        result(0, Fileinfo::READY);
        // Selection takes a waiting file into its next stream.
        Fileinfo& waiting = entryOf(*mpcPlanner, "/data/f1");
        // Only a waiting file is taken up again. One that has already failed for good must keep
        // its state, or later results would be applied to it.
        if (waiting.state == Fileinfo::READY) {
            waiting.state = Fileinfo::STORING;
        }
    }
    if (c.succeedsAfter) {
        result(0, Fileinfo::SAVED);
    }
    EXPECT_EQ(entryOf(*mpcPlanner, "/data/f1").state, c.finalState);
    std::vector<std::string> warnings;
    for (int32_t attempt : c.warnedAttempts) {
        // The counter names the attempt about to start, so the first warning says 2.
        warnings.push_back("VQM1208W: The file /data/f1 is tried again (attempt " + std::to_string(attempt) + ").");
    }
    EXPECT_EQ(mpcLog->texts(1208), warnings);
    EXPECT_EQ(mpcLog->count(1231), c.failedMessages);
    EXPECT_EQ(posted("log:1204:").size(), c.failedMessages);
    if (c.failedMessages > 0) {
        // The client is told about a lost file once, however many results follow for its stream.
        EXPECT_EQ(posted("log:1204:"), (std::vector<std::string>{"log:1204:/data/f1"}));
        EXPECT_EQ(mpcPlanner->getRc(), 2);
        EXPECT_EQ(mpcPlanner->getErrorCount(), 1);
    }
    EXPECT_TRUE(posted("stop").empty());
}

// With 3 retries the first three failures warn with 2, 3 and 4, and the fourth is final. A fifth
// failure and a later success then change nothing. A pipe fails at once despite its retries. The
// case names become part of the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Files, RetryTest,
    ::testing::Values(RetryCase{"ThreeFailuresThenSaved", 3, false, 3, true, Fileinfo::SAVED, {2, 3, 4}, 0},
                      RetryCase{"FourthFailureFails", 3, false, 4, false, Fileinfo::FAILED, {2, 3, 4}, 1},
                      RetryCase{"FailedFileIgnoresLaterResults", 3, false, 5, true, Fileinfo::FAILED, {2, 3, 4}, 1},
                      RetryCase{"PipeFailsOnce", 3, true, 1, false, Fileinfo::FAILED, {}, 1},
                      RetryCase{"NoRetriesFailsOnce", 0, false, 1, false, Fileinfo::FAILED, {}, 1},
                      RetryCase{"OneRetry", 1, false, 1, true, Fileinfo::SAVED, {2}, 0}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.pName); });

TEST_F(FileStatesTest, BrarchiveStopsAtItsFirstPermanentFailure)
{
    mpcPlanner->set_bi_caller("BRARCHIVE");
    // Without retries the first failed stream is already permanent, which is what triggers the
    // stop.
    mpcPlanner->editParameters().file_retries = 0;
    addFile("/arch/a1", false, 0);
    addFile("/arch/a2", false, 1);
    // The result is 0 although the stream had a file, because the run is stopped.
    EXPECT_EQ(result(0, Fileinfo::READY), 0);
    EXPECT_EQ(posted("stop").size(), 1u);
    // The unfinished file fails in the final count.
    EXPECT_EQ(entryOf(*mpcPlanner, "/arch/a2", 1).state, Fileinfo::FAILED);
    // Only the file that never finished is logged as not processed. The one that failed in its
    // stream is not counted again, yet both are sent to the client.
    EXPECT_EQ(mpcLog->count(1230), 1u);
    EXPECT_EQ(posted("log:1204:"), (std::vector<std::string>{"log:1204:/arch/a1", "log:1204:/arch/a2"}));
    EXPECT_EQ(mpcPlanner->getRc(), 2);
}

// Combines batch mode and the configured limit with the limit that results. An expected limit of
// -1 means that errors never stop the run.
struct LimitCase {
    const char* pName;
    int32_t batch;
    int32_t exitOnError;
    int32_t expectedLimit;
    bool stopsAtSecond;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.pName;
}

class ExitOnErrorTest : public FileStatesTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ExitOnErrorTest, ErrorLimit)
{
    const LimitCase& c = GetParam();
    mpcPlanner->editParameters().batch = c.batch;
    mpcPlanner->editParameters().exitonerror = c.exitOnError;
    mpcPlanner->editParameters().file_retries = 0;
    // The limit applies only in batch mode: the same setting of 2 gives 2 with batch 1 and -1 with
    // batch 0.
    EXPECT_EQ(mpcPlanner->getExitOnError(), c.expectedLimit);
    addFile("/data/a", false, 0);
    addFile("/data/b", false, 1);
    // A third file remains unfinished, so a stop after the second failure happens while there is
    // still work left.
    addFile("/data/c", false, 2);
    EXPECT_EQ(result(0, Fileinfo::READY), 1);
    // The second failure reaches a limit of 2 and stops the run. With a limit of 3 or none, the
    // call still returns the one updated entry.
    EXPECT_EQ(result(1, Fileinfo::READY), c.stopsAtSecond ? 0 : 1);
    EXPECT_EQ(posted("stop").size(), c.stopsAtSecond ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, ExitOnErrorTest,
                         ::testing::Values(LimitCase{"BatchLimitTwo", 1, 2, 2, true},
                                           LimitCase{"BatchNoLimit", 1, -1, -1, false},
                                           LimitCase{"NoBatchIgnoresLimit", 0, 2, -1, false},
                                           LimitCase{"BatchLimitThree", 1, 3, 3, false}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.pName); });

TEST_F(FileStatesTest, SavedLineOnceAfterBothCopies)
{
    mpcPlanner->set_bi_caller("BRARCHIVE");
    mpcPlanner->editParameters().redologs = 2;
    addFile("/arch/log1", false, 0);
    // Moves the second copy to another stream, so that the two copies are stored one after the
    // other.
    entryOf(*mpcPlanner, "/arch/log1", 2).stream = 1;
    EXPECT_EQ(result(0, Fileinfo::SAVED), 1);
    EXPECT_TRUE(savedLines(infos()).empty());
    EXPECT_EQ(result(1, Fileinfo::SAVED), 1);
    // A repeated success still finds its entry and returns 1, but must not write the line a second
    // time.
    EXPECT_EQ(result(1, Fileinfo::SAVED), 1);
    EXPECT_EQ(savedLines(infos()), (std::vector<std::string>{"\n#SAVED C11___A0K1 /arch/log1\n"}));
    EXPECT_EQ(mpcPlanner->calc_rc(), 0);
}

// For this database type a failed file is still sent to the client, but the return code stays 0. A
// caller cannot tell from the code that a file was lost.
TEST_F(FileStatesTest, HanaWritesNoSavedLineAndEndsWithZero)
{
    mpcPlanner->editParameters().database_type = QEL_Para::DB_HANA;
    mpcPlanner->editParameters().file_retries = 0;
    addFile("/hana/a", false, 0);
    addFile("/hana/b", false, 1);
    result(0, Fileinfo::SAVED);
    result(1, Fileinfo::READY);
    EXPECT_TRUE(savedLines(infos()).empty());
    EXPECT_EQ(posted("log:1204:"), (std::vector<std::string>{"log:1204:/hana/b"}));
    EXPECT_EQ(mpcPlanner->calc_rc(), 0);
    EXPECT_EQ(mpcPlanner->getRc(), 0);
}

TEST_F(FileStatesTest, FirstUpdatedEntryGivesServerClassAndSession)
{
    addFile("/data/big", false, 4);
    addFile("/data/small", false, 4);
    for (const std::unique_ptr<Fileinfo>& pEntry : mpcPlanner->getBackupFileList()) {
        pEntry->server = QEL_WString(str(pEntry->name) == "/data/big" ? "SRV1" : "SRV2");
        pEntry->mgmtClass = QEL_WString("MC1");
        pEntry->session = 7;
    }
    // Asks the list which entry comes first instead of assuming the order in which the files were
    // added.
    const std::string first = str(mpcPlanner->getBackupFileList().front()->name);
    QEL_WString server;
    QEL_WString mgmtClass;
    int32_t session = 0;
    // Both files share stream 4 and both are updated. They differ only in their server, which
    // shows that the values come from the first one.
    EXPECT_EQ(mpcPlanner->setfiles(4, Fileinfo::SAVED, server, mgmtClass, session), 2);
    EXPECT_EQ(str(server), first == "/data/big" ? "SRV1" : "SRV2");
    EXPECT_EQ(str(mgmtClass), "MC1");
    EXPECT_EQ(session, 7);
    // No entry belongs to stream 9, so nothing is updated.
    EXPECT_EQ(mpcPlanner->setfiles(9, Fileinfo::SAVED, server, mgmtClass, session), 0);
}

TEST_F(FileStatesTest, StreamResultLowersTheDiskUse)
{
    // The number 3 links the disk to the files, whose disk field is set to the same value below.
    mpcPlanner->addDiskinfo(std::make_unique<Diskinfo>(QEL_CString("sapdata1"), 3));
    Diskinfo& disk = *mpcPlanner->getDiskList().back();
    disk.used = true;
    disk.useCount = 2;  // both files are in the stream
    addFile("/data/a", false, 0);
    addFile("/data/b", false, 0);
    for (const std::unique_ptr<Fileinfo>& pEntry : mpcPlanner->getBackupFileList()) {
        pEntry->disk = 3;
    }
    result(0, Fileinfo::SAVED);
    // The use count drops by one for each file in the stream, not by one per stream, so it goes
    // from 2 to 0.
    EXPECT_EQ(disk.useCount, 0);
}

// States to start from and the outcome calc_rc() must give. A nonzero delta makes the expected
// number of files differ from the list.
struct FinalCase {
    const char* pName;
    std::vector<int32_t> states;  // one file each (copy 0)
    int32_t numFilesDelta;        // added to the number of files
    int32_t expectedRc;
    size_t notProcessed;  // VQM1230E
};

void PrintTo(const FinalCase& c, std::ostream* os)
{
    *os << c.pName;
}

class FinalCountTest : public FileStatesTest, public ::testing::WithParamInterface<FinalCase> {};

TEST_P(FinalCountTest, ReturnCode)
{
    const FinalCase& c = GetParam();
    for (size_t i = 0; i < c.states.size(); ++i) {
        const std::string name = "/data/f" + std::to_string(i);
        addFile(name.c_str());
        entryOf(*mpcPlanner, name.c_str()).state = c.states[i];
    }
    // Has to follow the loop, since addFile() sets the number again with each file.
    mpcPlanner->setNumFiles(static_cast<int32_t>(c.states.size()) + c.numFilesDelta);
    EXPECT_EQ(mpcPlanner->calc_rc(), c.expectedRc);
    EXPECT_EQ(mpcPlanner->getRc(), c.expectedRc);
    EXPECT_EQ(mpcLog->count(1230), c.notProcessed);
    // Each file found unprocessed gives one log message and one post to the client, so both counts
    // must be equal.
    EXPECT_EQ(posted("log:1204:").size(), c.notProcessed);
}

// A wrong count alone gives return code 2 without a message about a file, and so does an empty
// list. Files that had failed earlier also lead to 2, but are not reported a second time.
INSTANTIATE_TEST_SUITE_P(Ends, FinalCountTest,
                         ::testing::Values(FinalCase{"EmptyList", {}, 0, 2, 0},
                                           FinalCase{"AllSaved", {22, 22}, 0, 0, 0},
                                           FinalCase{"AllSavedButCountDiffers", {22, 22}, 1, 2, 0},
                                           FinalCase{"StoringFileFails", {22, 21}, 0, 2, 1},
                                           FinalCase{"ReadyAndNewFail", {20, 0}, 0, 2, 2},
                                           FinalCase{"AlreadyFailedNotReportedAgain", {22, 13, 11}, 0, 2, 0}),
                         [](const ::testing::TestParamInfo<FinalCase>& info) { return std::string(info.param.pName); });

// A file counts as saved only if all its copies are. When copy 2 fails in the final count, the
// stored copy 1 is marked as well, and the client hears of the file once and not per copy.
TEST_F(FileStatesTest, FailedCopyMarksTheOtherCopies)
{
    mpcPlanner->set_bi_caller("BRARCHIVE");
    mpcPlanner->editParameters().redologs = 2;
    addFile("/arch/log1");
    entryOf(*mpcPlanner, "/arch/log1", 1).state = Fileinfo::SAVED;
    entryOf(*mpcPlanner, "/arch/log1", 2).state = Fileinfo::STORING;
    EXPECT_EQ(mpcPlanner->calc_rc(), 2);
    EXPECT_EQ(entryOf(*mpcPlanner, "/arch/log1", 1).state, Fileinfo::OTHER_COPY_FAILED);
    EXPECT_EQ(entryOf(*mpcPlanner, "/arch/log1", 2).state, Fileinfo::FAILED);
    EXPECT_EQ(posted("log:1204:"), (std::vector<std::string>{"log:1204:/arch/log1"}));
}

TEST_F(FileStatesTest, RestoreWithoutSupervisorIsNoSuccess)
{
    mpcPlanner->set_bi_function("restore");
    EXPECT_EQ(mpcPlanner->calc_rc(), 2);
}

TEST_F(FileStatesTest, OtherFunctionsKeepTheReturnCode)
{
    mpcPlanner->set_bi_function("inquire");
    // For an inquiry calc_rc() does not examine files but returns the code already set, so it
    // needs a known value first.
    mpcPlanner->setRc(0);
    EXPECT_EQ(mpcPlanner->calc_rc(), 0);
}

TEST_F(FileStatesTest, StateChangeByNameCoversEveryCopy)
{
    mpcPlanner->set_bi_caller("BRARCHIVE");
    mpcPlanner->editParameters().redologs = 2;
    addFile("/arch/log1");
    addFile("/arch/log2");
    entryOf(*mpcPlanner, "/arch/log1", 2).state = Fileinfo::SAVED;
    const QEL_DataKey key(QEL_WString("/arch/log1"), QEL_WString("*"));
    // Changes only entries that have the given name and are in the from state. Copy 2 is already
    // saved and log2 has another name, so both stay as they are.
    mpcPlanner->changeFileinfoStateFromTo(key, Fileinfo::STORING, Fileinfo::FAILED);
    EXPECT_EQ(entryOf(*mpcPlanner, "/arch/log1", 1).state, Fileinfo::FAILED);
    EXPECT_EQ(entryOf(*mpcPlanner, "/arch/log1", 2).state, Fileinfo::SAVED);
    EXPECT_EQ(entryOf(*mpcPlanner, "/arch/log2", 1).state, Fileinfo::STORING);
    const auto range = mpcPlanner->fileinfoCacheIterator().equal_range(QEL_WString("/arch/log1"));
    // The cache keeps one element per copy under the same name, so a lookup must walk the whole
    // range and not stop at the first hit.
    EXPECT_EQ(std::distance(range.first, range.second), 2);
}

// Four threads set and read the shared id at the same time. The loop checks no values, as the
// order of the writes is open. Only the final write has a known result.
TEST_F(FileStatesTest, LastFailedSormiRunIdIsSharedUnderItsLock)
{
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value, since the loop variable changes while the threads run.
        writers.emplace_back([i] {
            for (int n = 0; n < 100; ++n) {
                QEL_Para::setLastFailedSormiRunId(QEL_WString(("run" + std::to_string(i)).c_str()));
                (void)QEL_Para::getLastFailedSormiRunId();
            }
        });
    }
    for (std::thread& writer : writers) {
        // All writers must have ended before the last value is set, otherwise one of them could
        // overwrite it.
        writer.join();
    }
    QEL_Para::setLastFailedSormiRunId(QEL_WString("run-42"));
    EXPECT_EQ(str(QEL_Para::getLastFailedSormiRunId()), "run-42");
}

}  // namespace
