// The process-wide lists of the numbered inquiry: requested files in backup-id
// order, and the not-found list that the stop handler of a restore run
// prints and empties.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/handlers/inquiremessagehandler.h"
#include "tests/common/handlers/backup-road-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace roadtest {
namespace {

// Turns the plain literals of the tests into the wide strings that FileElement takes.
QEL_WString w(const char* text)
{
    return QEL_WString(QEL_CString(text));
}

TEST(InquireLists, RequestedFilesComeInBackupIdOrderShorterFirst)
{
    cattest::openCatalogue();
    InquireMessageHandler::resetListsForTesting();
    // A reference to the shared list, not a copy: what is appended here is seen by later callers
    // until the lists are reset.
    InquireMessageHandler::FileList& list = InquireMessageHandler::getRequestList();
    // The entries are added out of order on purpose. "KVB" is the beginning of the other ids and
    // has to come before them, followed by the ids ending in 1, 2 and 3, which gives /c, /a, /d,
    // /b.
    const std::vector<std::pair<const char*, const char*>> added = {
        {"/b", "KVB0000000000003"}, {"/a", "KVB0000000000001"}, {"/c", "KVB"}, {"/d", "KVB0000000000002"}};
    for (const auto& [file, bid] : added) {
        list.append(new FileElement(w(file), w(bid), w("TESTSRV")));
    }
    std::vector<std::string> order;
    for (int32_t i = 0; i < list.size(); ++i) {
        order.push_back(str(list.get(i)->mFile));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"/c", "/a", "/d", "/b"}));
    // File and backup id decide whether two elements are duplicates. A server name in only one of
    // them makes no difference, whereas another backup id does.
    EXPECT_TRUE(FileElement(w("/a"), w("X")).isDuplicateOf(FileElement(w("/a"), w("X"), w("OTHER"))));
    EXPECT_FALSE(FileElement(w("/a"), w("X")).isDuplicateOf(FileElement(w("/a"), w("Y"))));
    InquireMessageHandler::resetListsForTesting();
    EXPECT_EQ(InquireMessageHandler::getRequestList().size(), 0);
}

// The function names the kind of run, and the flag says whether its stop must print and empty the
// list.
struct StopCase {
    const char* name;
    const char* function;
    bool printed;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopPrintsNotFound : public BackupRoad, public ::testing::WithParamInterface<StopCase> {
protected:
    void TearDown() override
    {
        // The backup case ends with both entries still in the shared list, so they are removed
        // here before another test can see them.
        InquireMessageHandler::resetListsForTesting();
        BackupRoad::TearDown();
    }
};

TEST_P(StopPrintsNotFound, OnlyARestoreRunPrintsAndEmptiesTheList)
{
    const StopCase& c = GetParam();
    InquireMessageHandler::resetListsForTesting();
    InquireMessageHandler::FileList& notFound = InquireMessageHandler::getNotFoundList();
    // The higher backup id is added first, so the order checked at the end cannot come from the
    // order of insertion.
    notFound.append(new FileElement(w("/never/two"), w("KVB0000000000002")));
    notFound.append(new FileElement(w("/never/one"), w("KVB0000000000001")));
    const std::string saved = file("saved", noise(100, 1));
    int32_t code = 0;
    if (std::string(c.function) == "restore") {
        // The restore asks for a file that has not been backed up and ends with code 2. The list
        // must be printed even so, and the stop is still answered with Stop_OK.
        code = runRestore({standin::Settings::RestoreLine{mSettings.backupId, saved, mDir + "/back-saved"}});
        EXPECT_EQ(code, 2);  // nothing was backed up
    } else {
        EXPECT_EQ(runBackup(), 0);
    }
    EXPECT_EQ(lines("Stop_OK"), 1u);
    EXPECT_EQ(logged("#NOTFOUND /never/one\n"), c.printed ? 1u : 0u);
    EXPECT_EQ(logged("#NOTFOUND /never/two\n"), c.printed ? 1u : 0u);
    // A backup run must leave both entries in place, not merely keep from printing them.
    EXPECT_EQ(InquireMessageHandler::getNotFoundList().size(), c.printed ? 0 : 2);
    if (c.printed) {
        // In backup-id order.
        std::vector<std::string> texts = mpLog->texts(-1);
        // The size of the log stands for "not found", as no index can reach it. A missing first
        // line then fails the comparison; a missing second one is caught by the counts above.
        size_t one = texts.size();
        size_t two = texts.size();
        for (size_t i = 0; i < texts.size(); ++i) {
            one = texts[i] == "#NOTFOUND /never/one\n" ? i : one;
            two = texts[i] == "#NOTFOUND /never/two\n" ? i : two;
        }
        EXPECT_LT(one, two);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, StopPrintsNotFound,
                         ::testing::Values(StopCase{"Restore", "restore", true}, StopCase{"Backup", "backup", false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The counterpart to the restore case above: the same request after a backup of the file succeeds
// with code 0, so the run adds nothing to the list and prints no line.
TEST_F(BackupRoad, RestoreWhoseFilesWereAllFoundLeavesTheNotFoundListEmpty)
{
    InquireMessageHandler::resetListsForTesting();
    const std::string saved = file("saved", noise(100, 1));
    EXPECT_EQ(runBackup(), 0);
    EXPECT_EQ(runRestore({standin::Settings::RestoreLine{mSettings.backupId, saved, mDir + "/back-saved"}}), 0);
    EXPECT_EQ(logged("#NOTFOUND"), 0u);
    EXPECT_EQ(InquireMessageHandler::getNotFoundList().size(), 0);
}

}  // namespace
}  // namespace roadtest
