// The delete request over the stand-in road and a stand-in root seeded by
// real backups: what the query finds and deletes (data, containers, version
// and incremental stubs), the not-found lines of both modes, the refusals of
// requests that would match more than their files, and the replies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/handlers/deletemessagehandler.h"
#include "common/handlers/inquiremessagehandler.h"
#include "common/handlers/stopmessagehandler.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "library/base/qel-system.h"
#include "tests/common/handlers/backup-road-test-support.h"
#include "tests/common/messages/numbered-test-support.h"

namespace roadtest {
namespace {

// The two ids differ only in their last digit, so a check on the start of an object's description
// can tell which backup the object belongs to.
const char* const kFirst = "KORVANEBACKUP001";
const char* const kSecond = "KORVANEBACKUP002";

// Tests fill the root with backUp(), note the object counts, call runDelete() and then compare the
// counts, the replies and the result lines. Both run helpers settle first, so a new run does not
// start over one that is still ending.
class DeleteRoad : public BackupRoad {
protected:
    void SetUp() override
    {
        BackupRoad::SetUp();
        // The inquiry lists are static and outlive a test. Entries left by an earlier one would
        // show up here as additional not-found lines, so they are emptied before and after each
        // test.
        InquireMessageHandler::resetListsForTesting();
        // The environment belongs to the whole process. The old value is kept here, before the
        // next line replaces it, so that TearDown() can put it back for the tests that follow.
        mSavedConfig = str(QEL_System::getenv("BRVI_CONFIG"));
        QEL_System::setenv("BRVI_CONFIG", mConfig.c_str());
    }
    void TearDown() override
    {
        // The handler writes its last lines when the run has settled, so this has to come before
        // the lists are emptied and the configuration is switched back.
        settle();
        InquireMessageHandler::resetListsForTesting();
        QEL_System::setenv("BRVI_CONFIG", mSavedConfig.c_str());
        BackupRoad::TearDown();
    }

    // Runs a backup of the files under the given id and returns its code. Both values stay in
    // mSettings, and runDelete() starts from them.
    int32_t backUp(const std::string& backupId, const std::vector<std::string>& files)
    {
        settle();
        mSettings.backupId = backupId;
        mSettings.files = files;
        return runBackup();
    }

    // One delete run of the input list; the daemon's code. The handler's
    // end-of-run lines are written once the run has settled.
    int32_t runDelete(const std::string& list, bool hana = false)
    {
        settle();
        // The change is made to a copy, so mSettings keeps its file list. A server name set by
        // faultyServer() is carried over with the copy, which is how the faults reach the delete
        // run.
        standin::Settings settings = mSettings;
        settings.files.clear();
        startStandin(settings);
        // The mode is set on each run, including to false, so that a run does not depend on the
        // mode an earlier one used.
        dataMover().setHanaMode(hana);
        return runInit(u"delete",
                       [&](QEL_TrevleInitMessage& init) { init.setInputFileContent(QEL_CString(list.c_str())); });
    }

    // Gives the result lines in the order they were logged. Other texts logged under the same
    // number are dropped by the test for a leading '#'; an empty text is skipped too, because its
    // first character reads as zero.
    std::vector<std::string> resultLines()
    {
        settle();
        std::vector<std::string> result;
        for (const std::string& text : mpLog->texts(-1)) {
            if (text[0] == '#') {
                result.push_back(text);
            }
        }
        return result;
    }

    std::vector<std::string> replies()
    {
        std::vector<std::string> result;
        for (const std::string& line : mpStandin->transcript()) {
            if (line.rfind("Delete_", 0) == 0) {
                result.push_back(line);
            }
        }
        return result;
    }

    // The stand-in library reads an option file's faults once: the delete
    // run goes to a server name of its own that carries them.
    void faultyServer(const std::string& lines)
    {
        writeOptionFile("FAULTSRV", lines);
        // This stays in force for each later run of the test, so call it after the backup that has
        // to succeed.
        mSettings.server = "FAULTSRV";
    }

    std::string mSavedConfig;

    // The counts are read from the root at each call. A test that wants a difference must take its
    // first value before the delete run.
    size_t stored(const std::string& filespace) { return objects(filespace).size(); }
    size_t data() { return stored(str(QEL_ZarnTask::dataFilespaceName())); }
    size_t containers() { return stored(str(QEL_ZarnTask::muxFilespaceName())); }
    size_t meta() { return stored(str(QEL_SimpleSessionFactory::metaFilespaceName())); }
};

TEST_F(DeleteRoad, DeletesTheNamedFileAndReportsAnUnknownBackupAfterTheRun)
{
    const std::string a = file("a", "alpha");
    const std::string b = file("b", noise(3000, 1));
    ASSERT_EQ(backUp(kFirst, {a, b}), 0);
    const size_t before = data();
    // Only the first line names a stored backup. The unknown id comes twice with different files,
    // yet one line is expected for it below, because outside HANA mode the report goes by backup
    // id and not by file.
    EXPECT_EQ(runDelete(std::string(kFirst) + " " + a + "\nUNKNOWNBACKUP001 x\nUNKNOWNBACKUP001 y\n"), 0);
    // One object less: the file "b" of the same backup was not named and has to stay.
    EXPECT_EQ(data(), before - 1);
    EXPECT_EQ(replies(), std::vector<std::string>{"Delete_OK"});
    // Reported once, when the handler ends with the run.
    EXPECT_EQ(resultLines(), std::vector<std::string>{"#NOTFOUND UNKNOWNBACKUP001\n"});
}

TEST_F(DeleteRoad, AnEmptyFileNameTakesTheBackupWithItsContainersAndStubs)
{
    const std::string a = file("a", "alpha");
    const std::string b = file("b", "beta");
    ASSERT_EQ(backUp(kFirst, {a, b}), 0);
    ASSERT_EQ(backUp(kSecond, {a}), 0);
    const size_t containersBefore = containers();
    const size_t metaBefore = meta();
    // The stubs are written by hand: a version stub for the first backup and an incremental stub
    // for each of the two backups. That makes the three additional objects checked below, of which
    // two belong to the first backup.
    auto factory = dataMover().requireSessionFactory();
    factory->writeMetaInfoStub(serverInfo(), QEL_CString((std::string("_") + kFirst).c_str()));
    factory->writeIncrementalStub(serverInfo(), QEL_CString(a.c_str()),
                                  QEL_CString((std::string(kFirst) + " 1").c_str()));
    factory->writeIncrementalStub(serverInfo(), QEL_CString(a.c_str()),
                                  QEL_CString((std::string(kSecond) + " 1").c_str()));
    // The test gives up its own reference before settling, so it does not hold the factory during
    // the delete run.
    factory = nullptr;
    settle();
    ASSERT_EQ(meta(), metaBefore + 3);
    EXPECT_EQ(runDelete(std::string(kFirst) + "\n"), 0);
    EXPECT_EQ(replies(), std::vector<std::string>{"Delete_OK"});
    // What is left is the second backup's.
    for (const auto& row : objects(str(QEL_ZarnTask::dataFilespaceName()))) {
        // Each remaining description must start with the second id. The second backup holds the
        // same file "a", so a deletion that went by file name alone would show here.
        EXPECT_EQ(row.descr.rfind(kSecond, 0), 0u) << row.descr;
    }
    // The second backup's incremental stub stays.
    EXPECT_EQ(meta(), metaBefore + 1);
    // Only an upper bound is checked: the number of containers may fall or stay the same, but must
    // not grow.
    EXPECT_LE(containers(), containersBefore);
    EXPECT_TRUE(resultLines().empty());
}

// The first request misses, as the backup has no file "never"; the second finds "a" under the same
// id. Since the report goes by backup id, the later hit withdraws the earlier miss and no line is
// written.
TEST_F(DeleteRoad, TheSameBackupFoundInALaterRequestIsNotReported)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp(kFirst, {a}), 0);
    EXPECT_EQ(runDelete(std::string(kFirst) + " " + mDir + "/never\n" + kFirst + " " + a + "\n"), 0);
    EXPECT_TRUE(resultLines().empty());
}

TEST_F(DeleteRoad, HanaModeReportsEachFileAtOnce)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp(kFirst, {a}), 0);
    EXPECT_EQ(
        runDelete(std::string("#EBID \"") + kFirst + "\" \"" + a + "\"\n#EBID \"UNKNOWNBACKUP001\" \"" + a + "\"\n",
                  true),
        0);
    // The not-found line comes first although its request was second, so misses are reported
    // before the deletions. The two blanks after #NOTFOUND are part of the expected text.
    EXPECT_EQ(resultLines(), (std::vector<std::string>{"#NOTFOUND  \"UNKNOWNBACKUP001\" \"" + a + "\"\n",
                                                       "#DELETED \"" + std::string(kFirst) + "\" \"" + a + "\"\n"}));
    EXPECT_EQ(replies(), std::vector<std::string>{"Delete_OK"});
}

// In the list, the word FILE stands for the path of the backed-up file, which is known only once
// the test is running.
struct RefusalCase {
    const char* name;
    std::string list;
};

// GoogleTest calls this to show the parameter of a failed case; without it the raw bytes of the
// struct would be printed.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteRefusal : public DeleteRoad, public ::testing::WithParamInterface<RefusalCase> {};

// A request that would delete more than the files it names is refused
// whole: nothing is deleted and the daemon gets the error reply.
TEST_P(DeleteRefusal, DeletesNothing)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp(kFirst, {a}), 0);
    const size_t before = data();
    std::string list = GetParam().list;
    // Only the first FILE is replaced. In "KORVANEBACKUP001 FILE\n* FILE\n" the good line gets the
    // real path and the line with the star keeps the literal word. The empty list has no FILE and
    // is passed on unchanged.
    const size_t at = list.find("FILE");
    if (at != std::string::npos) {
        list.replace(at, 4, a);
    }
    EXPECT_EQ(runDelete(list), 2);
    EXPECT_EQ(data(), before);
    const std::vector<std::string> r = replies();
    // This must stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("Delete_Err 0 0 '", 0), 0u) << r[0];
    EXPECT_EQ(logged("would delete every"), 1u);
}

// The third case pairs a valid line with a bad one: the file of the valid line must survive as
// well, since the request is refused as a whole. The names become part of the test names, so they
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DeleteRefusal,
    ::testing::Values(RefusalCase{"NoFilesNoPrefix", ""}, RefusalCase{"StarInTheBackupId", "KORVANE* FILE\n"},
                      RefusalCase{"StarAloneWithAGoodPart", std::string(kFirst) + " FILE\n* FILE\n"},
                      RefusalCase{"EmptyQuotedBackupId", "#EBID \"\" \"FILE\"\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(DeleteRoad, AFailedDeletionIsAnErrorReplyAndKeepsTheContainers)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp(kFirst, {a}), 0);
    const size_t containersBefore = containers();
    // The range covers the calls 1 to 1000, so each deletion this small run tries is answered with
    // the fault. The file's object therefore stays, and the container count must not change.
    faultyServer("FAULT brvDeleteObj 1-1000 2302 157\n");
    EXPECT_EQ(runDelete(std::string(kFirst) + " " + a + "\n"), 2);
    EXPECT_EQ(containers(), containersBefore);
    const std::vector<std::string> r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("Delete_Err", 0), 0u);
}

// The server rolls the deletion back: HANA reads the file as not deleted,
// and finds it still there.
TEST_F(DeleteRoad, ARolledBackDeletionIsReportedNotDeleted)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp(kFirst, {a}), 0);
    const size_t before = data();
    // Here the deletion itself is accepted and the end of the transaction fails. The result line
    // must follow the commit and not the earlier success of the single delete.
    faultyServer("FAULT brvEndTxn 1-1000 2302 157\n");
    EXPECT_EQ(runDelete(std::string("#EBID \"") + kFirst + "\" \"" + a + "\"\n", true), 2);
    EXPECT_EQ(data(), before);
    EXPECT_EQ(resultLines(), std::vector<std::string>{"#NOTDELETED \"" + std::string(kFirst) + "\" \"" + a + "\"\n"});
    const std::vector<std::string> r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("Delete_Err", 0), 0u);
}

TEST_F(DeleteRoad, AFailedQueryLogsTheStorageErrorAndIsAnErrorReply)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp(kFirst, {a}), 0);
    const size_t before = data();
    // The run fails before it knows of any object to delete, so the data count has to be
    // unchanged.
    faultyServer("FAULT brvBeginQuery 1-1000 2302 157\n");
    EXPECT_EQ(runDelete(std::string(kFirst) + " " + a + "\n"), 2);
    EXPECT_EQ(data(), before);
    // At least one message is asked for, not an exact number; the reply below, however, must be
    // sent exactly once.
    EXPECT_GE(logged("Storage server error"), 1u);
    EXPECT_EQ(replies().size(), 1u);
}

// A delete request in a run of another function is refused unanswered and
// deletes nothing.
TEST_F(DeleteRoad, ARequestOutsideADeleteRunRaises)
{
    const std::string a = file("a", "alpha");
    ASSERT_EQ(backUp(kFirst, {a}), 0);
    settle();
    const size_t before = data();
    // The function of the run is static state. Setting it to "backup" is what makes the handler
    // refuse a request that is otherwise complete.
    StopMessageHandler::setFunction(QEL_WString(u"backup"));
    DeleteMessage request;
    // The part carries an empty file name, the form that takes the whole backup in a delete run.
    // An unchanged data count is thus a strong sign that nothing was carried out.
    const VORN_FilePart part = numtest::makePart(0, u"", u"KORVANEBACKUP001");
    request.setFiles(&part, 1);
    request.setServerName(QEL_WString(QEL_CString(zarntest::kServer)));
    request.setNodeName(QEL_WString(QEL_CString(zarntest::kNode)));
    request.setNodePassword(QEL_WString(QEL_CString(zarntest::kPassword)));
    QEL_MessageBlock block = numtest::received(numtest::written(request));
    // The handler is given no connector, which fits a refusal that sends no reply.
    DeleteMessageHandler handler(std::shared_ptr<QEL_DravikConnector>(), dataMover());
    std::string text;
    // If nothing is thrown, the text stays empty and the search for the message number below fails
    // the test.
    try {
        handler.handle(block);
    } catch (const QEL_Exception& e) {
        text = str(e.getMessage());
    }
    EXPECT_NE(text.find("VQM9200E"), std::string::npos) << text;
    EXPECT_EQ(data(), before);
}

}  // namespace
}  // namespace roadtest
