// The numbered inquiry over the stand-in road and a stand-in root seeded by
// real backups and by stubs written with the session factory's stub
// functions: the lines of an inquiry, the restore-mode answers and the
// not-found list.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/handlers/inquiremessagehandler.h"
#include "common/messages/numbered/inquire-ok-message.h"
#include "common/messages/numbered/inquiredmessage.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "tests/common/handlers/backup-road-test-support.h"

namespace roadtest {
namespace {

using Line = standin::Settings::RestoreLine;
using Inquiry = standin::Settings::InquireLine;

class InquiryRoad : public BackupRoad {
protected:
    void SetUp() override
    {
        BackupRoad::SetUp();
        InquireMessageHandler::resetListsForTesting();
    }
    void TearDown() override
    {
        settle();
        InquireMessageHandler::resetListsForTesting();
        BackupRoad::TearDown();
    }

    // One backup run of the files under the backup id, with a data mover and
    // stand-in of its own.
    int32_t backUp(const std::string& backupId, const std::vector<std::string>& files)
    {
        settle();
        mSettings.backupId = backupId;
        mSettings.files = files;
        return runBackup();
    }

    int32_t runInquiry(const std::string& function, const std::vector<Inquiry>& lines)
    {
        settle();
        standin::Settings settings = mSettings;
        settings.files.clear();
        settings.inquiries = lines;
        startStandin(settings);
        return runInit(QEL_WString(QEL_CString(function.c_str())));
    }

    // The result lines written, in order.
    std::vector<std::string> resultLines()
    {
        settle();
        std::vector<std::string> result;
        for (const std::string& text : mpLog->texts(-1)) {
            if (text.rfind("#BACKUP", 0) == 0 || text.rfind("#NOTFOUND", 0) == 0) {
                result.push_back(text);
            }
        }
        return result;
    }

    std::vector<std::string> transcriptWith(const std::string& start)
    {
        std::vector<std::string> result;
        for (const std::string& line : mpStandin->transcript()) {
            if (line.compare(0, start.size(), start) == 0) {
                result.push_back(line);
            }
        }
        return result;
    }
};

TEST_F(InquiryRoad, NullListsEveryBackupOnceNewestFirst)
{
    const std::string a = file("a", "alpha");
    const std::string b = file("b", noise(5000, 2));
    ASSERT_EQ(backUp("KORVANEBACKUP001", {a, b}), 0);
    ASSERT_EQ(backUp("KORVANEBACKUP002", {a}), 0);
    ASSERT_EQ(backUp("KORVANEBACKUP003", {a, b}), 0);
    EXPECT_EQ(runInquiry("inquire", {Inquiry{"#NULL", ""}}), 0);
    EXPECT_EQ(resultLines(), (std::vector<std::string>{"#BACKUP KORVANEBACKUP003\n", "#BACKUP KORVANEBACKUP002\n",
                                                       "#BACKUP KORVANEBACKUP001\n"}));
    EXPECT_EQ(transcriptWith("Inquire_OK 7").size(), 1u);
    EXPECT_EQ(transcriptWith("Stop_OK").size(), 1u);
}

TEST_F(InquiryRoad, NamedFilesOfAllBackupsAndOneNeverSaved)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp("KORVANEBACKUP001", {a}), 0);
    ASSERT_EQ(backUp("KORVANEBACKUP002", {a}), 0);
    const std::string never = mDir + "/never-saved";
    EXPECT_EQ(runInquiry("inquire", {Inquiry{"#NULL", a}, Inquiry{"#NULL", never}}), 0);
    EXPECT_EQ(resultLines(),
              (std::vector<std::string>{"#BACKUP KORVANEBACKUP002 " + a + "\n", "#BACKUP KORVANEBACKUP001 " + a + "\n",
                                        "#NOTFOUND " + never + "\n"}));
}

TEST_F(InquiryRoad, DetailListsTheFilesOfOneBackupWithTheirRetention)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp("KORVANEBACKUP001", {a}), 0);
    EXPECT_EQ(runInquiry("inquire_detail", {Inquiry{"KORVANEBACKUP001", ""}}), 0);
    const std::vector<std::string> lines = resultLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("#BACKUP KORVANEBACKUP001 " + a + "\t", 0), 0u) << lines[0];
}

// inquire_detail asks the server for its version stubs; their descriptions
// without the first character are the meta keys that end generations.
TEST_F(InquiryRoad, DetailCollectsTheVersionStubsAsMetaKeys)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp("KORVANEBACKUP001", {a}), 0);
    dataMover().requireSessionFactory()->writeMetaInfoStub(serverInfo(), QEL_CString("+KORVANEBACKUP001"));
    EXPECT_EQ(runInquiry("inquire_detail", {Inquiry{"#NULL", ""}}), 0);
    // The handler empties the list when its connection ends.
    const QEL_List<QEL_CString>& keys = InquireMessageHandler::getMetaKeyList();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(std::string(keys.get(0).data()), "KORVANEBACKUP001");
    EXPECT_EQ(resultLines(), (std::vector<std::string>{"#BACKUP KORVANEBACKUP001 0\n"}));
    EXPECT_EQ(InquireMessageHandler::getMetaKeyList().size(), 0);
}

// The numbered road of a restore run answers each found file with one 229
// and puts the others on the not-found list, which the stop prints.
TEST_F(InquiryRoad, NumberedRestoreAnswersTheFoundAndReportsTheNeverSaved)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp("KORVANEBACKUP001", {a}), 0);
    settle();
    mSettings.numberedRestore = true;
    const std::string never = mDir + "/never-saved";
    EXPECT_EQ(runRestore({Line{"KORVANEBACKUP001", a, mDir + "/back-a"},
                          Line{"KORVANEBACKUP001", never, mDir + "/back-never"}}),
              2);
    const std::vector<std::string> answers = transcriptWith("InquiredMessage");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].substr(answers[0].size() - a.size()), a);
    EXPECT_EQ(transcriptWith("Inquire_OK 7").size(), 1u);
    EXPECT_EQ(logged("#NOTFOUND " + never + "\n"), 1u);
    EXPECT_EQ(logged("#NOTFOUND " + a), 0u);
    EXPECT_EQ(InquireMessageHandler::getRequestList().size(), 0);
    EXPECT_EQ(InquireMessageHandler::getNotFoundList().size(), 0);
}

TEST_F(InquiryRoad, NumberedRestoreOfFoundFilesOnlyAnswersZero)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp("KORVANEBACKUP001", {a}), 0);
    settle();
    mSettings.numberedRestore = true;
    EXPECT_EQ(runRestore({Line{"KORVANEBACKUP001", a, mDir + "/back-a"}}), 0);
    EXPECT_EQ(logged("#NOTFOUND"), 0u);
}

TEST_F(InquiryRoad, PlaceholderBackupIdAnswersTheNewestCopyZeroObjectOnce)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp("KORVANEBACKUP001", {a}), 0);
    ASSERT_EQ(backUp("KORVANEBACKUP002", {a}), 0);
    settle();
    mSettings.numberedRestore = true;
    runRestore({Line{"KORVAN", a, mDir + "/back-a"}});
    const std::vector<std::string> answers = transcriptWith("InquiredMessage");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find(" KORVANEBACKUP002"), std::string::npos) << answers[0];
}

struct FailureCase {
    const char* name;
    const char* function;
    int32_t requestedLeft;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class InquiryFailure : public InquiryRoad, public ::testing::WithParamInterface<FailureCase> {};

// A node the server does not know fails the query: the daemon hears of it,
// and only a restore run empties the requested files (here one left by an
// earlier request of the run).
TEST_P(InquiryFailure, ErrorAnswerAndTheRequestedFiles)
{
    const FailureCase& c = GetParam();
    InquireMessageHandler::getRequestList().append(
        new FileElement(QEL_WString(u"/earlier"), QEL_WString(u"KORVANEBACKUP000"), QEL_WString(u"TESTSRV")));
    mSettings.node = "UNKNOWNNODE";
    int32_t code = 0;
    if (std::string(c.function) == "restore") {
        mSettings.numberedRestore = true;
        code = runRestore({Line{"KORVANEBACKUP001", mDir + "/x", mDir + "/back-x"}});
        EXPECT_EQ(code, 2);
    } else {
        code = runInquiry(c.function, {Inquiry{"KORVANEBACKUP001", mDir + "/x"}});
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(transcriptWith("ErrorMessage '*** ERROR in queryBrv() ***'").size(), 1u);
    EXPECT_EQ(logged("VQM5001E"), 1u);
    EXPECT_EQ(InquireMessageHandler::getRequestList().size(), c.requestedLeft);
}

INSTANTIATE_TEST_SUITE_P(Runs, InquiryFailure,
                         ::testing::Values(FailureCase{"Restore", "restore", 0}, FailureCase{"Inquire", "inquire", 1}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace roadtest

namespace roadtest {
namespace {

struct StubCase {
    const char* name;
    const char* suffix;  // behind the backup id in the stub's description
    int32_t level;
};

void PrintTo(const StubCase& c, std::ostream* os)
{
    *os << c.name;
}

class IncrementalStubs : public InquiryRoad, public ::testing::WithParamInterface<StubCase> {};

// Each incremental stub of a backup becomes an entry of its own, named by the
// stub's text, with the real stub's description and a level from the 18th
// character of the stub's description; the real stubs of the backup go.
TEST_P(IncrementalStubs, BecomeEntriesWithTheirLevel)
{
    const StubCase& c = GetParam();
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp("KORVANEBACKUP001", {a}), 0);
    const std::string bid = "KORVANEBACKUP001";
    dataMover().requireSessionFactory()->writeIncrementalStub(serverInfo(), QEL_CString("/d/changed"),
                                                              QEL_CString((bid + c.suffix).c_str()));
    QEL_ObjectDescriptionPtrSort::List list;
    list.setSortAlgorithm(QEL_OnlyPointer<QEL_ObjectDescriptionPtrSort::List::SortAlgorithm>(
        new QEL_ObjectDescriptionPtrSort(QEL_ObjectDescriptionPtrSort::BACKUP_DESCRIPTION_NEW_FIRST)));
    auto* real = new QEL_Object_Description();
    real->mDescription = QEL_WString(QEL_CString((bid + "_TESTSRV@STANDARD#KV:0000 00001").c_str()));
    real->mFileName = QEL_WString(QEL_CString(a.c_str()));
    list.append(real);
    auto* other = new QEL_Object_Description();
    other->mDescription = QEL_WString(u"KORVANEBACKUP009_TESTSRV@STANDARD#KV:0000 00001");
    other->mFileName = QEL_WString(u"/other");
    list.append(other);
    InquireMessageHandler::inquireIncrementalData(*session(), QEL_WString(QEL_CString(bid.c_str())), list);
    std::vector<std::string> entries;
    for (int32_t i = 0; i < list.size(); ++i) {
        entries.push_back(str(list.get(i)->mFileName) + " " + str(list.get(i)->mDescription) + " " +
                          std::to_string(list.get(i)->mLevel));
        delete list.get(i);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "/other KORVANEBACKUP009_TESTSRV@STANDARD#KV:0000 00001 -1",
                           "/d/changed KORVANEBACKUP001_TESTSRV@STANDARD#KV:0000 00001 " + std::to_string(c.level)}));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, IncrementalStubs,
                         ::testing::Values(StubCase{"TempFile", "_t", 42}, StubCase{"LevelDigit", "_3", 3},
                                           StubCase{"NotADigit", "_x", 0}, StubCase{"EndsAfterSeventeen", "_", 0},
                                           StubCase{"BackupIdOnly", "", -1}),
                         [](const ::testing::TestParamInfo<StubCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace roadtest
