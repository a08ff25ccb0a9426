// The switch-file exchange of online backups against a scripted SAP side:
// the lists it is given, the answers of its logs, the waits and their
// limit, and the files left in backup mode at the end.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/handlers/logmessagehandler.h"
#include "common/messages/numbered/logmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "tests/common/messages/numbered-test-support.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/trevle/frontend/switch-sap-side.h"
#include "trevle/frontend/qel-fileonlinehandler.h"

namespace {

using switchtest::readFile;
using switchtest::SapSide;
using zarntest::str;

// Plays the switch-file exchange of an online backup between the handler and a scripted SAP side
// in one directory. The handler writes a list of #BEGIN or #END lines, sets a semaphore and waits;
// the SapSide object records the list and answers with its next log, from which the handler
// decides whether the files change mode. Tests compare isInBackupMode with the recorded lists, so
// the number and order of scripted logs must fit the exchanges expected. Failures arrive as
// exceptions told apart by message number: 410 for a list that cannot be written, 411 for the wait
// limit, 412 for a log without clean success.
class OnlineTest : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        // The environment belongs to the whole process, so the value found here is kept and put
        // back in TearDown; otherwise the "0" would reach later tests run in the same process.
        mSavedWait = str(QEL_System::getenv("QEL_SWITCH_WAIT"));
        QEL_System::setenv("QEL_SWITCH_WAIT", "0");
        // mDir comes from the base fixture, so this must follow its SetUp. The directory has to
        // exist before an exchange: without it the list cannot be written and the handler throws
        // 410.
        mSwitch = mDir + "/switch";
        std::filesystem::create_directories(mSwitch);
    }
    void TearDown() override
    {
        QEL_System::setenv("QEL_SWITCH_WAIT", mSavedWait.c_str());
        zarntest::ZarnTest::TearDown();
    }
    // The three paths are the list, the log and the semaphore, all in mSwitch. The handler writes
    // a last list when it is destroyed with files still in backup mode, so its lifetime is part of
    // what a test does.
    std::unique_ptr<QEL_FileOnlineHandler> handler(uint32_t limit = 43200)
    {
        const std::string d = mSwitch + "/";
        return std::make_unique<QEL_FileOnlineHandler>(QEL_CString((d + ".switch.lis").c_str()),
                                                       QEL_CString((d + ".switch.log").c_str()),
                                                       QEL_CString((d + ".switch.sem").c_str()), limit);
    }
    static QEL_DataMover::FileList list(const std::vector<std::string>& files)
    {
        QEL_DataMover::FileList result;
        for (const std::string& file : files) {
            result.append(QEL_WString(file.c_str()));
        }
        return result;
    }
    // Gives every file the same flag: false for a file whose backup is over and may leave backup
    // mode, true for one that is kept in it. A mixed map is made by adding entries afterwards.
    static QEL_DataMover::FileMap done(const std::vector<std::string>& files, bool keep = false)
    {
        QEL_DataMover::FileMap result(47);
        for (const std::string& file : files) {
            result.put(QEL_WString(file.c_str()), keep);
        }
        return result;
    }
    // The messages without number (the shown log lines), in order.
    std::vector<std::string> shown() const { return mpLog->texts(-1); }
    // Turns the outcome of a call into one number: the message number of the exception thrown, or
    // 0 when none was. A comparison with 412 therefore also fails if the call unexpectedly
    // succeeds.
    int32_t failure(const std::function<void()>& call)
    {
        std::unique_ptr<QEL_Exception> e = zarntest::thrown<QEL_Exception>(call);
        return e ? e->getMessage().getNumber() : 0;
    }

    std::string mSavedWait;
    std::string mSwitch;
};

TEST_F(OnlineTest, BeginThenEndMovesFilesIntoAndOutOfBackupMode)
{
    // One log for each expected exchange: the first answers the #BEGIN list, the second the #END
    // list.
    SapSide sap(mSwitch, {"#SUCCESS\n", "#SUCCESS\n"});
    std::unique_ptr<QEL_FileOnlineHandler> h = handler();
    h->acquireBackupAccess(list({"/db/a.dbf", "/db/b.dbf"}));
    EXPECT_TRUE(h->isInBackupMode(QEL_WString("/db/a.dbf")));
    // The map names a.dbf alone, so the second list must hold one #END line and b.dbf must stay in
    // backup mode.
    h->releaseAccess(done({"/db/a.dbf"}));
    EXPECT_FALSE(h->isInBackupMode(QEL_WString("/db/a.dbf")));
    EXPECT_TRUE(h->isInBackupMode(QEL_WString("/db/b.dbf")));
    EXPECT_EQ(sap.lists(), (std::vector<std::string>{"#BEGIN /db/a.dbf\n#BEGIN /db/b.dbf\n", "#END /db/a.dbf\n"}));
    EXPECT_FALSE(std::filesystem::exists(mSwitch + "/.switch.log"));
}

TEST_F(OnlineTest, FilesAlreadyInBackupModeWriteNoList)
{
    // A single log is enough, since only the first acquireBackupAccess may start an exchange. The
    // second names a file already in backup mode.
    SapSide sap(mSwitch, {"#SUCCESS\n"});
    std::unique_ptr<QEL_FileOnlineHandler> h = handler();
    h->acquireBackupAccess(list({"/db/a.dbf"}));
    h->acquireBackupAccess(list({"/db/a.dbf"}));
    // A kept (failed) file and one never in backup mode end nothing either.
    QEL_DataMover::FileMap kept = done({"/db/a.dbf"}, true);
    kept.put(QEL_WString("/db/other.dbf"), false);
    h->releaseAccess(kept);
    EXPECT_EQ(sap.lists().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(mSwitch + "/.switch.lis"));
    EXPECT_TRUE(h->isInBackupMode(QEL_WString("/db/a.dbf")));
}

struct LogCase {
    const char* name;
    std::string log;
    bool succeeds;
    // Expected lines without a message number, in order. Lines beginning with "#SUCCESS" or
    // "#ERROR" are not among them, and each case ends with a lone "\n", the failing ones too.
    std::vector<std::string> shown;
};

void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

// OnlineTest already derives from the gtest Test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SwitchLog : public OnlineTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(SwitchLog, DecidesTheExchange)
{
    const LogCase& c = GetParam();
    std::unique_ptr<QEL_FileOnlineHandler> h = handler();
    {
        // The inner scope ends this SAP side before another one is scripted on the same directory
        // further down.
        SapSide sap(mSwitch, {c.log});
        if (c.succeeds) {
            h->acquireBackupAccess(list({"/db/a.dbf"}));
        } else {
            EXPECT_EQ(failure([&] { h->acquireBackupAccess(list({"/db/a.dbf"})); }), 412);
        }
    }
    EXPECT_EQ(h->isInBackupMode(QEL_WString("/db/a.dbf")), c.succeeds);
    // Compared before the second exchange below, which would add shown lines of its own.
    EXPECT_EQ(shown(), c.shown);
    if (!c.succeeds) {
        // The same file can be offered again.
        SapSide again(mSwitch, {"#SUCCESS\n"});
        h->acquireBackupAccess(list({"/db/a.dbf"}));
        EXPECT_TRUE(h->isInBackupMode(QEL_WString("/db/a.dbf")));
        EXPECT_EQ(again.lists(), std::vector<std::string>{"#BEGIN /db/a.dbf\n"});
    }
}

// 2100 + 13 + 2887 = 5000 characters. Cut every 2046, the pieces start at 0, 2046 and 4092, and
// the last has 908 characters. The "#ERROR" at 2100 lies inside the line, so it must not fail the
// exchange.
const std::string kLong = std::string(2100, 'x') + "#ERROR inside" + std::string(2887, 'y');

// An exchange succeeds when some line begins with "#SUCCESS" and none with "#ERROR", whichever
// comes first. A log with neither, even an empty one, fails like an error.
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchLog,
    ::testing::Values(LogCase{"Success", "#SUCCESS done\n", true, {"\n"}},
                      LogCase{"OperatorLinesAreShown",
                              "BR0280I working\n#SUCCESS\nBR0281I end",
                              true,
                              {"BR0280I working\n", "BR0281I end", "\n"}},
                      LogCase{"ErrorBeforeSuccess", "#ERROR one\n#SUCCESS\n", false, {"\n"}},
                      LogCase{"ErrorAfterSuccess", "#SUCCESS\n#ERROR late\n", false, {"\n"}},
                      LogCase{"OperatorLinesAlone", "BR0280I only\n", false, {"BR0280I only\n", "\n"}},
                      LogCase{"EmptyLog", "", false, {"\n"}},
                      // 5000 characters come in three pieces; the one that
                      // begins with "#ERROR" continues the line.
                      LogCase{"LongLineShownWhole",
                              kLong + "\n#SUCCESS\n",
                              true,
                              {kLong.substr(0, 2046), kLong.substr(2046, 2046), kLong.substr(4092) + "\n", "\n"}}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST_F(OnlineTest, ASemaphoreNeverRemovedEndsAfterTheWaitLimit)
{
    // No SapSide exists here, so nothing ever takes the semaphore away and the handler runs into
    // its limit.
    std::unique_ptr<QEL_FileOnlineHandler> h = handler();
    EXPECT_EQ(failure([&] { h->acquireBackupAccess(list({"/db/a.dbf"})); }), 411);
    // The wait is counted up to the full limit. 43200 / 720 gives one message 400 for every 60
    // counted.
    EXPECT_EQ(h->getWaitedTotal(), 43200u);
    EXPECT_EQ(mpLog->texts(400).size(), 720u);
    EXPECT_FALSE(h->isInBackupMode(QEL_WString("/db/a.dbf")));
    // remove reports an absent file by its return value and does not throw, so these lines hold
    // whether or not the handler left the files behind.
    std::filesystem::remove(mSwitch + "/.switch.lis");
    std::filesystem::remove(mSwitch + "/.switch.sem");
}

TEST_F(OnlineTest, AMissingSwitchDirectoryCannotTakeTheList)
{
    std::filesystem::remove_all(mSwitch);
    std::unique_ptr<QEL_FileOnlineHandler> h = handler();
    EXPECT_EQ(failure([&] { h->acquireBackupAccess(list({"/db/a.dbf"})); }), 410);
}

TEST_F(OnlineTest, FilesStillInBackupModeAreEndedAtDestruction)
{
    std::unique_ptr<QEL_FileOnlineHandler> h = handler();
    SapSide sap(mSwitch, {"#SUCCESS\n", "#SUCCESS\n"});
    h->acquireBackupAccess(list({"/db/c.dbf", "/db/d.dbf"}));
    h->releaseAccess(done({"/db/d.dbf"}));
    // Both exchanges must be over before the reset, so that the list read below can only be the
    // one the destructor wrote. It names c.dbf alone, because d.dbf was ended already.
    ASSERT_EQ(sap.lists().size(), 2u);
    h.reset();
    // The list only: no semaphore, and nobody waits for a log.
    EXPECT_EQ(readFile(mSwitch + "/.switch.lis"), "#END /db/c.dbf\n");
    EXPECT_FALSE(std::filesystem::exists(mSwitch + "/.switch.sem"));
}

struct LogNumberCase {
    const char* name;
    int32_t number;
    bool endsBackupMode;
    std::vector<std::string> lists;
};

void PrintTo(const LogNumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedFileLog : public OnlineTest, public ::testing::WithParamInterface<LogNumberCase> {};

// The daemon has the data mover log a failed file as 1204; the file's
// backup is over, so an online backup ends its backup mode at once.
TEST_P(FailedFileLog, EndsTheBackupModeOfTheFailedFile)
{
    const LogNumberCase& c = GetParam();
    SapSide sap(mSwitch, {"#SUCCESS\n", "#SUCCESS\n"});
    const std::string d = mSwitch + "/";
    QEL_CountedPointer<QEL_FileOnlineHandler> pcOnline(
        new QEL_FileOnlineHandler(QEL_CString((d + ".switch.lis").c_str()), QEL_CString((d + ".switch.log").c_str()),
                                  QEL_CString((d + ".switch.sem").c_str()), 43200));
    QEL_CountedPointer<QEL_DataMover> pcDataMover(new QEL_DataMover());
    // The data mover gets the same handler object the test holds, so a mode it ends is visible
    // through pcOnline.
    pcDataMover->setFileAccessHandler(QEL_CountedPointer<QEL_DataMover::FileAccessHandler>(pcOnline.get()));
    pcOnline->acquireBackupAccess(list({"/db/a.dbf", "/db/b.dbf"}));

    LogMessage message;
    message.setMessageText(QEL_WString("/db/a.dbf"));
    message.setMessageNumber(c.number);
    // The message is written out and taken in again as a block, the form in which
    // LogMessageHandler gets it.
    QEL_MessageBlock block = numtest::received(numtest::written(message));
    LogMessageHandler(*pcDataMover).handle(block);

    EXPECT_EQ(pcOnline->isInBackupMode(QEL_WString("/db/a.dbf")), !c.endsBackupMode);
    EXPECT_TRUE(pcOnline->isInBackupMode(QEL_WString("/db/b.dbf")));
    EXPECT_EQ(sap.lists(), c.lists);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, FailedFileLog,
    ::testing::Values(
        LogNumberCase{"FailedFile1204", 1204, true, {"#BEGIN /db/a.dbf\n#BEGIN /db/b.dbf\n", "#END /db/a.dbf\n"}},
        LogNumberCase{"OtherNumber", 1209, false, {"#BEGIN /db/a.dbf\n#BEGIN /db/b.dbf\n"}}),
    [](const ::testing::TestParamInfo<LogNumberCase>& info) { return std::string(info.param.name); });

TEST_F(OnlineTest, SuspendAndResumeTheDatabase)
{
    SapSide sap(mSwitch, {"#SUCCESS\n", "#SUCCESS\n"});
    std::unique_ptr<QEL_FileOnlineHandler> h = handler();
    h->resumeDatabase();   // not suspended: nothing
    h->suspendDatabase();  // access mode 0: nothing
    h->setAccessMode(1);
    h->suspendDatabase();
    h->resumeDatabase();
    h->resumeDatabase();  // resumed already
    // Five calls leave two lists: a suspend counts only once the access mode is 1, and a resume
    // only while the database is suspended.
    EXPECT_EQ(sap.lists(), (std::vector<std::string>{"#SUSPEND DATABASE\n", "#RESUME DATABASE\n"}));
}

TEST_F(OnlineTest, AFailedSuspendRemovesTheSwitchFiles)
{
    // The second log would answer a resume if one were exchanged, so such a mistake shows as a
    // second list and not as a long wait.
    SapSide sap(mSwitch, {"#ERROR no\n", "#SUCCESS\n"});
    std::unique_ptr<QEL_FileOnlineHandler> h = handler();
    h->setAccessMode(1);
    EXPECT_EQ(failure([&] { h->suspendDatabase(); }), 412);
    // Not suspended after "#ERROR": a resume exchanges nothing.
    h->resumeDatabase();
    EXPECT_EQ(sap.lists().size(), 1u);
    for (const char* name : {".switch.lis", ".switch.sem", ".switch.log"}) {
        EXPECT_FALSE(std::filesystem::exists(mSwitch + "/" + name)) << name;
    }
}

}  // namespace

namespace {

// A zero byte inside an operator line must not make the next line a
// continuation: the "#ERROR" behind it still counts.
TEST_F(OnlineTest, AZeroByteInALineDoesNotHideTheNextLine)
{
    std::unique_ptr<QEL_FileOnlineHandler> h = handler();
    // The length is given because a constructor from a plain literal would stop at the zero byte.
    // It counts 12 characters for the first line with its zero, 13 for "#ERROR after\n" and 9 for
    // "#SUCCESS\n", 34 in all.
    SapSide sap(mSwitch, {std::string("BR0280I a\0b\n#ERROR after\n#SUCCESS\n", 34)});
    EXPECT_EQ(failure([&] { h->acquireBackupAccess(list({"/db/a.dbf"})); }), 412);
    EXPECT_FALSE(h->isInBackupMode(QEL_WString("/db/a.dbf")));
}

}  // namespace
