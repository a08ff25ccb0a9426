// The deletion of found objects over a stand-in storage root: one
// transaction chain, the stop after the first failure, the container rule,
// the result lines of HANA mode and a commit that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/handlers/deletemessagehandler.h"
#include "common/messages/numbered/deletemessage.h"
#include "common/pipeline/qel-zarntask.h"
#include "library/base/qel-system.h"
#include "library/util/qel-struct64.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using zarntest::str;
using Entry = DeleteMessageHandler::DeletionEntry;

const char* const kBid = "TSTBCK0000000001";

// Calls deleteObjects() directly with entries built by store() and unknown(), so no inquiry takes
// part. Results are read from three sides: the objects left on the server, the numbered messages
// and the result lines.
class DeleteObjectsTest : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        mSavedConfig = str(QEL_System::getenv("BRVI_CONFIG"));
        QEL_System::setenv("BRVI_CONFIG", mConfig.c_str());
        mRequest.setServerName(QEL_WString(zarntest::kServer));
        mRequest.setNodeName(QEL_WString(zarntest::kNode));
        mRequest.setNodePassword(QEL_WString(zarntest::kPassword));
        mFilespace = str(QEL_ZarnTask::dataFilespaceName());
    }
    void TearDown() override
    {
        mpDataMover = QEL_CountedPointer<QEL_DataMover>();
        QEL_System::setenv("BRVI_CONFIG", mSavedConfig.c_str());
        zarntest::ZarnTest::TearDown();
    }
    // A data object of the file with that description; its entry.
    // Containers go to the multiplexed file space.
    Entry store(const std::string& file, const std::string& description, bool mux = false)
    {
        const std::string filespace = mux ? str(QEL_ZarnTask::muxFilespaceName()) : mFilespace;
        // The name is stored with a backslash in front, so "a" becomes "\a"; code that compares
        // the names read back has to drop the first character. The returned id goes into the
        // entry, and it is this id that ties the entry to the stored object.
        const uint64_t id = storeObject(*session(), filespace, "\\\\.", "\\" + file, description, {"bytes"});
        return Entry{toStruct64(static_cast<int64_t>(id)), QEL_WString(description.c_str()), QEL_WString(file.c_str()),
                     mux};
    }
    // An entry whose id was not taken from a stored object, so that its deletion fails. The
    // description looks like that of regular data, which makes the failure count as that of a
    // file.
    static Entry unknown(const std::string& file)
    {
        return Entry{toStruct64(987654), QEL_WString((std::string(kBid) + " x").c_str()), QEL_WString(file.c_str()),
                     false};
    }
    // Each call works with a new data mover, held in a member so that it outlives the handler
    // using it. The result is the number of errors, with 0 for success.
    int32_t deleteObjects(const std::vector<Entry>& entries, bool hana)
    {
        mpDataMover = new QEL_DataMover();
        mpDataMover->setHanaMode(hana);
        DeleteMessageHandler handler(nullptr, *mpDataMover);
        return handler.deleteObjects(entries, mRequest);
    }
    // Counts the data file space only. Objects stored as containers lie in another file space and
    // are not included.
    size_t remaining() { return objects(mFilespace).size(); }
    // The stand-in reads an option file's faults once: a server name of its
    // own carries them to the deletion's sessions only.
    void faults(const std::string& lines)
    {
        writeOptionFile("FAULTSRV", lines);
        mRequest.setServerName(QEL_WString(u"FAULTSRV"));
    }
    // The result lines are logged under the number -1, which keeps them apart from the numbered
    // messages counted by logged().
    std::vector<std::string> lines() const { return mpLog->texts(-1); }
    size_t logged(int32_t number) const
    {
        const std::vector<int32_t> n = mpLog->numbers();
        return static_cast<size_t>(std::count(n.begin(), n.end(), number));
    }
    // Builds an expected result line. The tag is followed by one blank, so the tag "#ERROR " with
    // its own trailing blank gives two of them before the quoted id, as the handler writes it.
    static std::string line(const char* tag, const std::string& file)
    {
        return std::string(tag) + " \"" + kBid + "\" \"" + file + "\"\n";
    }

    std::string mSavedConfig;
    std::string mFilespace;
    DeleteMessage mRequest;
    QEL_CountedPointer<QEL_DataMover> mpDataMover;
};

TEST_F(DeleteObjectsTest, AnEmptyListCommitsAnEmptyTransaction)
{
    EXPECT_EQ(deleteObjects({}, true), 0);
    EXPECT_TRUE(lines().empty());
    // Without 5020 in the log, ending the empty transaction did not count as a failed commit.
    EXPECT_EQ(logged(5020), 0u);
}

TEST_F(DeleteObjectsTest, HanaModeReportsEveryRegularEntry)
{
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {store("a", d), store("b", d)};
    EXPECT_EQ(deleteObjects(entries, true), 0);
    EXPECT_EQ(remaining(), 0u);
    EXPECT_EQ(lines(), (std::vector<std::string>{line("#DELETED", "a"), line("#DELETED", "b")}));
    EXPECT_EQ(logged(2003), 2u);
}

// "f1" fails, so "f2" and "f3" are not tried. They are reported as not deleted and remain on the
// server, but only the entry that was tried counts as an error: the result is 1 and not 3.
TEST_F(DeleteObjectsTest, TheFirstFailureStopsTheDeletion)
{
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {unknown("f1"), store("f2", d), store("f3", d)};
    EXPECT_EQ(deleteObjects(entries, true), 1);
    EXPECT_EQ(remaining(), 2u);
    EXPECT_EQ(logged(5019), 1u);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{line("#ERROR ", "f1"), line("#NOTDELETED", "f2"), line("#NOTDELETED", "f3")}));
}

// "f1" goes, "f2" fails and "f3" is not tried, which leaves one object. A result other than 0
// therefore does not mean that nothing was deleted.
TEST_F(DeleteObjectsTest, DeviredModeWritesNoLinesAndEndsAtTheFailure)
{
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {store("f1", d), unknown("f2"), store("f3", d)};
    EXPECT_EQ(deleteObjects(entries, false), 1);
    // What was deleted before the failure stays deleted.
    EXPECT_EQ(remaining(), 1u);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(logged(5019), 1u);
}

// One case of the rule that decides by the descriptions of the data objects whether a container
// may go.
struct ContainerCase {
    const char* name;
    std::string remainingDescription;  // of the object left beside the container
    bool containerDeleted;
};

void PrintTo(const ContainerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContainerRule : public DeleteObjectsTest, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerRule, KeepsAContainerThatAnObjectStillNeeds)
{
    const ContainerCase& c = GetParam();
    const std::string d = std::string(kBid) + " mux";
    // This object lies in the data file space, the container in the multiplexed one. They are
    // linked by nothing but the description, which the handler compares.
    store("other", c.remainingDescription);
    const Entry container = store("container", d, true);
    EXPECT_EQ(deleteObjects({container}, true), 0);
    EXPECT_EQ(objects(str(QEL_ZarnTask::muxFilespaceName())).empty(), c.containerDeleted);
    // Whatever happens to the container, the object beside it was not in the list and must stay.
    EXPECT_EQ(remaining(), 1u);
    EXPECT_TRUE(lines().empty());
}

// The second description begins with the container's own, "mux" against "mux and more". It must
// not protect the container, so a match on the beginning is not enough and the whole description
// has to be equal.
INSTANTIATE_TEST_SUITE_P(
    Table, ContainerRule,
    ::testing::Values(ContainerCase{"EqualDescriptionKeepsIt", std::string(kBid) + " mux", false},
                      ContainerCase{"OnlyLongerDescriptionsLetItGo", std::string(kBid) + " mux and more", true}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// Both spellings of the stub name, with and without the slash, are recognised. All three objects
// are deleted and logged with 2003, but only the regular file "a" gets a result line.
TEST_F(DeleteObjectsTest, VersionStubsAreDeletedWithoutALine)
{
    const std::string stub = std::string("_") + kBid;
    const std::vector<Entry> entries = {store("LUMO_VER", stub), store("/LUMO_VER", stub),
                                        store("a", std::string(kBid) + " data")};
    EXPECT_EQ(deleteObjects(entries, true), 0);
    EXPECT_EQ(remaining(), 0u);
    EXPECT_EQ(logged(2003), 3u);
    EXPECT_EQ(lines(), std::vector<std::string>{line("#DELETED", "a")});
}

TEST_F(DeleteObjectsTest, AFailedStubOrContainerGetsNoLine)
{
    Entry stub = unknown("/LUMO_VER");
    // The underscore before the backup id gives the entry the description of a version stub; the
    // name alone would leave it with that of regular data.
    stub.mDescription = QEL_WString((std::string("_") + kBid).c_str());
    Entry container = unknown("mux");
    container.mIsMux = true;
    // The container's own query succeeds (nothing found), its delete fails.
    EXPECT_EQ(deleteObjects({stub}, true), 1);
    // The two entries go in separate calls because the first failure ends a deletion: in one list
    // the container would not be tried and 5019 would be logged only once.
    EXPECT_EQ(deleteObjects({container}, true), 1);
    EXPECT_EQ(logged(5019), 2u);
    EXPECT_TRUE(lines().empty());
}

// One failing commit with what must be left, reported and logged afterwards. The range in the
// fault option picks the commit that fails, and the limit per transaction decides which entries
// that commit holds.
struct CommitCase {
    const char* name;
    bool hana;
    uint32_t perTransaction;        // the server's limit of objects per transaction
    std::string faults;             // option lines; the three stores took brvEndTxn 1-3
    std::vector<const char*> left;  // of "a", "b", "c", on the server after the deletion
    // In HANA mode, in order: tag and file.
    std::vector<std::pair<const char*, const char*>> lines;
    size_t deleted;   // VQM2003I
    size_t failures;  // VQM5019E
    size_t failed;    // VQM5020E
};

void PrintTo(const CommitCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedCommit : public DeleteObjectsTest, public ::testing::WithParamInterface<CommitCase> {};

// What a failed commit rolls back stays on the server and is reported as
// not deleted; what an earlier commit of the chain took is gone and is
// reported deleted.
TEST_P(FailedCommit, ReportsWhatTheServerHolds)
{
    const CommitCase& c = GetParam();
    // The lambda below captures nothing, and a static variable can be read without a capture. It
    // is assigned anew on the next line, since an initialiser would run for the first case only.
    static uint32_t limit;
    limit = c.perTransaction;
    changeConfig([](BRV_ServerConfig& config) { config.maxObjPerTxn = limit; });
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {store("a", d), store("b", d), store("c", d)};
    // The faults are set after the three stores, so these are not disturbed. The calls already
    // made still count: the first commit of the deletion is number 4.
    faults(c.faults);
    // The exact number of failures is checked below through 5019; here it is enough that the
    // deletion does not report success.
    EXPECT_GE(deleteObjects(entries, c.hana), 1);
    std::vector<std::string> left;
    for (const auto& row : objects(mFilespace)) {
        // Drops the backslash that store() put in front of the name.
        left.push_back(row.ll.substr(1));
    }
    // The comparison must not depend on the order in which the objects are listed.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, std::vector<std::string>(c.left.begin(), c.left.end()));
    std::vector<std::string> expected;
    for (const auto& [tag, file] : c.lines) {
        if (c.hana) {
            expected.push_back(line(tag, file));
        }
    }
    EXPECT_EQ(lines(), expected);
    // 2003 counts only what a successful commit has taken, not each delete the server accepted
    // before the commit.
    EXPECT_EQ(logged(2003), c.deleted);
    EXPECT_EQ(logged(5019), c.failures);
    EXPECT_EQ(logged(5020), c.failed);
}

// Starts with a blank and ends the option line, so it can be added directly after the call number
// or range.
const char* const kRollBack = " 2302 157\n";

// With a limit of 256, "a", "b" and "c" share commit 4; when it fails, all three are back and 5019
// is logged three times. With a limit of 2, commit 4 takes "a" and "b" and commit 5 takes "c". If
// 5 fails, two are gone and one failure is logged. If 4 fails, "a" and "b" count as failures,
// while "c" is reported as not deleted without a 5019 of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedCommit,
    ::testing::Values(
        CommitCase{"HanaOneTransaction",
                   true,
                   256,
                   std::string("FAULT brvEndTxn 4-100") + kRollBack,
                   {"a", "b", "c"},
                   {{"#NOTDELETED", "a"}, {"#NOTDELETED", "b"}, {"#NOTDELETED", "c"}},
                   0,
                   3,
                   1},
        CommitCase{"DeviredOneTransaction",
                   false,
                   256,
                   std::string("FAULT brvEndTxn 4-100") + kRollBack,
                   {"a", "b", "c"},
                   {},
                   0,
                   3,
                   1},
        CommitCase{"HanaLastOfAChain",
                   true,
                   2,
                   std::string("FAULT brvEndTxn 5") + kRollBack,
                   {"c"},
                   {{"#DELETED", "a"}, {"#DELETED", "b"}, {"#NOTDELETED", "c"}},
                   2,
                   1,
                   1},
        CommitCase{"DeviredLastOfAChain", false, 2, std::string("FAULT brvEndTxn 5") + kRollBack, {"c"}, {}, 2, 1, 1},
        // The chain's own commit fails: "c" is never tried.
        CommitCase{"HanaFirstOfAChain",
                   true,
                   2,
                   std::string("FAULT brvEndTxn 4") + kRollBack,
                   {"a", "b", "c"},
                   {{"#NOTDELETED", "a"}, {"#NOTDELETED", "b"}, {"#NOTDELETED", "c"}},
                   0,
                   2,
                   1},
        // "b" answered 2070: the commit before its repeat fails, "a" goes
        // back and "b" is not tried again; the chain has ended.
        CommitCase{"HanaBeforeARepeatedDelete",
                   true,
                   256,
                   std::string("FAULT brvDeleteObj 2 2070\nFAULT brvEndTxn 4") + kRollBack,
                   {"a", "b", "c"},
                   {{"#NOTDELETED", "a"}, {"#ERROR ", "b"}, {"#NOTDELETED", "c"}},
                   0,
                   2,
                   1}),
    [](const ::testing::TestParamInfo<CommitCase>& info) { return std::string(info.param.name); });

// The error count is the result of deleteObjects(); the remaining count covers the data objects
// left on the server.
struct RetryCase {
    const char* name;
    const char* calls;  // the deletions answered 2070
    int32_t errors;
    size_t remaining;
};

void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteRetry : public DeleteObjectsTest, public ::testing::WithParamInterface<RetryCase> {};

// The wrapper repeats a delete answered 2070 once; a second 2070 fails the
// entry.
TEST_P(DeleteRetry, A2070InTheChainIsRepeatedOnce)
{
    const RetryCase& c = GetParam();
    const std::string d = std::string(kBid) + " data";
    const std::vector<Entry> entries = {store("a", d), store("b", d), store("c", d)};
    // The stores make no delete calls, so call 1 is the deletion of "a" and call 2 the first
    // attempt at "b".
    faults(std::string("FAULT brvDeleteObj ") + c.calls + " 2070\n");
    EXPECT_EQ(deleteObjects(entries, false), c.errors);
    EXPECT_EQ(remaining(), c.remaining);
}

// With "2", the repeat of "b" is call 3 and succeeds, "c" follows as call 4 and nothing is left.
// With "2-3" the repeat fails too: "a" is gone, "b" is the one error, "c" is not tried, and two
// objects remain.
INSTANTIATE_TEST_SUITE_P(Table, DeleteRetry,
                         ::testing::Values(RetryCase{"OnceEverythingGoes", "2", 0, 0},
                                           RetryCase{"TwiceTheEntryFails", "2-3", 1, 2}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

}  // namespace
