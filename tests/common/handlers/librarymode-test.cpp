// The data mover's library mode against the stand-in daemon's library road:
// the set-up and its refusals, the front-end and back-end programs of an
// ordex delete, the version-increment answer, refused open modes, a session
// that cannot be made, and an object written, read back, inquired and
// deleted through the storage-object file over a stand-in root.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-zarnfile.h"
#include "common/handlers/qel-datamoverhandlers.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/profiles/qel-sorminitmessage.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/thread/qel-defaultlog.h"
#include "tests/common/datamover/datamover-test-support.h"

namespace {

using dmtest::CountingListener;
using dmtest::str;

constexpr const char* kBid = "2026122700000039";
constexpr const char* kPiece = "/rman/piece-1";

// The init message of a library client of the given application.
class ApplicationInitMessage : public QEL_SormiInitMessage {
public:
    // The application type is not set on the message but answered by the override, so a test can
    // pose as any client with one constructor argument.
    explicit ApplicationInitMessage(const char16_t* application) : mApplication(application) {}
    QEL_WString getApplicationType() const override { return mApplication; }

private:
    QEL_WString mApplication;
};

// Wraps a backup or restore message the way the daemon answers an open request. The result has the
// base type that the queue of open answers takes.
QEL_OnlyPointer<QEL_Serializable> openAnswer(const QEL_Serializable& work)
{
    return QEL_OnlyPointer<QEL_Serializable>(new QEL_SormiOpenResponseMessage(work));
}

class LibraryMode : public dmtest::DataMoverTest {
protected:
    void SetUp() override
    {
        dmtest::DataMoverTest::SetUp();
        QEL_DataMoverHandlers::install();
    }
    // With 0 configs the data mover gets no session factory, which the failed session cases use to
    // make every session fail.
    standin::Settings settings(int32_t configs = 1) const
    {
        standin::Settings s;
        s.node = zarntest::kNode;
        s.password = zarntest::kPassword;
        s.sormiConfig = true;
        s.configs = configs;
        // The block counts in the round trip are worked out from this size, so changing it means
        // changing those numbers too.
        s.blockSize = 4096;
        return s;
    }
    standin::LibraryRoad& start(const standin::Settings& s)
    {
        startStandin(s);
        return mpStandin->library();
    }
    void setup(const char16_t* function = u"backup", const char16_t* application = u"other")
    {
        ApplicationInitMessage init(application);
        init.setFunction(QEL_WString(function));
        dataMover().setupSORMI(init, callback(), connect());
    }
    size_t lines(const std::string& start)
    {
        // Held in a local so that both iterators below belong to the same container.
        const std::vector<std::string> transcript = mpStandin->transcript();
        // Matches the start of a line, so "QEL_Version" counts with whatever follows it. The cast
        // turns the signed count into the unsigned one the tests compare with.
        return static_cast<size_t>(std::count_if(transcript.begin(), transcript.end(),
                                                 [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    }
    std::vector<std::string> linesOf(const std::string& start)
    {
        std::vector<std::string> out;
        for (const std::string& line : mpStandin->transcript()) {
            if (line.rfind(start, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    // Asks the storage itself through the session factory, not through the daemon's library road.
    // This lets the round trip check what is really stored, independent of the answers set on the
    // road. It needs a set-up with a config.
    QEL_OnlyPointer<QEL_InquiredMessage> inquire(const std::string& name)
    {
        QEL_InquireMessage request(1, 0);
        request.addDataKey(QEL_DataKey(QEL_WString(name.c_str()), QEL_WString(kBid)));
        QEL_ServerInfo server = serverInfo();
        request.addServer(server);
        return dataMover().requireSessionFactory()->doInquire(request);
    }
};

struct BeforeSetUpCase {
    const char* name;
    // A plain function pointer, which works because the lambdas in the table capture nothing. The
    // open message they use is a constant at namespace scope for the same reason.
    void (*call)(QEL_DataMover&);
};

void PrintTo(const BeforeSetUpCase& c, std::ostream* os)
{
    *os << c.name;
}

// Shared by the open, delete and inquire rows. Its mode does not matter, as the calls are refused
// before the set-up whatever they ask for.
const QEL_SormiOpenMessage kOpen(QEL_WString(u"piece"), QEL_SormiOpenMessage::BACKUP, false, 0);

class LibraryModeBeforeSetUp : public LibraryMode, public ::testing::WithParamInterface<BeforeSetUpCase> {};

// Neither start() nor setup() is called, so there is no daemon to answer. The refusal must come
// from the data mover's own state.
TEST_P(LibraryModeBeforeSetUp, EveryCallButTheSetUpIsRefused)
{
    std::unique_ptr<QEL_IllegalStateException> refused =
        zarntest::thrown<QEL_IllegalStateException>([&] { GetParam().call(dataMover()); });
    // The helper gives back null when nothing was thrown, so this has to stop the test before the
    // exception is used.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->getMessage().getNumber(), 9202);
    // The refused call must not count as a set-up, or the next one would get through.
    EXPECT_FALSE(dataMover().isSormiSetupCalled());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LibraryModeBeforeSetUp,
    ::testing::Values(BeforeSetUpCase{"Open", [](QEL_DataMover& m) { m.openZARNFile(kOpen); }},
                      BeforeSetUpCase{"Delete", [](QEL_DataMover& m) { m.deleteZARNFile(kOpen); }},
                      BeforeSetUpCase{"Inquire", [](QEL_DataMover& m) { m.inquireObjects(kOpen); }},
                      BeforeSetUpCase{"VersionToDelete", [](QEL_DataMover& m) { m.determineVersionToDelete(1); }},
                      BeforeSetUpCase{"DoDelete", [](QEL_DataMover& m) { m.doDelete(QEL_InquiredMessage()); }}),
    [](const ::testing::TestParamInfo<BeforeSetUpCase>& info) { return std::string(info.param.name); });

// The version line belongs to the init run and appears once for both set-ups. The init message and
// the answer to its configuration appear twice, so the second call still tells the daemon its
// function but skips the start-up.
TEST_F(LibraryMode, TwoSetUpsRunInitOnceAndSendTheInitMessageTwice)
{
    start(settings());
    setup();
    setup();
    EXPECT_TRUE(dataMover().isSormiSetupCalled());
    EXPECT_EQ(lines("QEL_Version"), 1u);
    EXPECT_EQ(lines("QEL_SormiInitMessage function=backup"), 2u);
    EXPECT_EQ(lines("QEL_ServiceDoneMessage QEL_SormiConfigMessage 0"), 2u);
}

TEST_F(LibraryMode, ARefusedSetUpLeavesTheModeUnsetSoTheNextOneStartsAgain)
{
    standin::LibraryRoad& road = start(settings());
    // An answer other than 0 makes the daemon refuse the set-up, which is raised as message 7053.
    road.setInitAnswer(2);
    std::unique_ptr<QEL_IllegalStateException> refused = zarntest::thrown<QEL_IllegalStateException>([&] { setup(); });
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->getMessage().getNumber(), 7053);
    EXPECT_FALSE(dataMover().isSormiSetupCalled());
    road.setInitAnswer(0);
    setup();
    EXPECT_TRUE(dataMover().isSormiSetupCalled());
    // Compare the test above, where a second set-up adds no version line. After a refusal it does,
    // which shows that the init run is repeated and not taken as done.
    EXPECT_EQ(lines("QEL_Version"), 2u);
}

struct ProgramsCase {
    const char* name;
    const char16_t* application;
    const char16_t* function;
    // Whether the front-end and back-end programs may run. It also decides if the listeners hear
    // of entry and exit.
    bool programs;
};

void PrintTo(const ProgramsCase& c, std::ostream* os)
{
    *os << c.name;
}

class LibraryModePrograms : public LibraryMode, public ::testing::WithParamInterface<ProgramsCase> {};

TEST_P(LibraryModePrograms, AnOrdexDeleteTellsNoEntryOrExitListener)
{
    const ProgramsCase& c = GetParam();
    // The counted pointer keeps the listener alive past the end of the data mover, so its counts
    // can still be read afterwards.
    QEL_CountedPointer<CountingListener> listener(new CountingListener());
    dataMover().addEntryExitListener(listener.get());
    start(settings());
    setup(c.function, c.application);
    EXPECT_EQ(dataMover().canRunFrontendBackend(), c.programs);
    // The exit is told when the data mover ends, so the counts are read after this.
    endDataMover();
    EXPECT_EQ(listener->entries(), c.programs ? 1 : 0);
    EXPECT_EQ(listener->exits(), c.programs ? 1 : 0);
}

// Application and function have to match together: "ordex" with a backup and "rman" with a delete
// both run the programs, and "ordex" with a delete does not.
INSTANTIATE_TEST_SUITE_P(Table, LibraryModePrograms,
                         ::testing::Values(ProgramsCase{"OrdexDelete", u"ordex", u"delete", false},
                                           ProgramsCase{"OrdexBackup", u"ordex", u"backup", true},
                                           ProgramsCase{"OtherDelete", u"rman", u"delete", true}),
                         [](const ::testing::TestParamInfo<ProgramsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LibraryMode, TheVersionIncrementAnswersTheVersionDeleteOrNone)
{
    standin::LibraryRoad& road = start(settings());
    setup();
    // No version delete has been set on the road yet, so the answer is null. That is a normal
    // result, and callers have to test for it.
    EXPECT_EQ(dataMover().determineVersionToDelete(5).get(), nullptr);
    QEL_VersionDeleteMessage request;
    request.setVersionsToKeep(3);
    road.setVersionDelete(request);
    QEL_OnlyPointer<QEL_VersionDeleteMessage> answer = dataMover().determineVersionToDelete(6);
    ASSERT_NE(answer.get(), nullptr);
    EXPECT_EQ(answer->getVersionsToKeep(), 3);
    // Both numbers reach the daemon unchanged, also the one that got no version delete in return.
    EXPECT_EQ(linesOf("QEL_IncrementVersionMessage"),
              (std::vector<std::string>{"QEL_IncrementVersionMessage 5", "QEL_IncrementVersionMessage 6"}));
}

class LibraryModeRefusedOpen : public LibraryMode, public ::testing::WithParamInterface<int32_t> {};

// A usable backup message is queued first, so the refusal can only come from the mode and not from
// a missing answer.
TEST_P(LibraryModeRefusedOpen, NamesTheOpenModeEvenWithAWorkMessage)
{
    standin::LibraryRoad& road = start(settings());
    setup();
    QEL_BackupMessage backup;
    backup.addDataKey(QEL_DataKey(QEL_WString(u"piece"), QEL_WString(kBid)));
    road.queueOpenAnswer(openAnswer(backup));
    std::unique_ptr<QEL_IllegalParameterException> refused = zarntest::thrown<QEL_IllegalParameterException>(
        [&] { dataMover().openZARNFile(QEL_SormiOpenMessage(QEL_WString(u"piece"), GetParam(), false, 0)); });
    ASSERT_NE(refused, nullptr);
    EXPECT_NE(str(refused->getMessage()).find("QEL_SormiOpenMessage::OpenMode"), std::string::npos);
    // No state message means that the mode was rejected before a session was tried.
    EXPECT_EQ(lines("QEL_ZarnSessionStateMessage"), 0u);
}

// Mode 6 is the one the round trip uses with inquireObjects, so a mode that is right for one call
// is still refused by the open.
INSTANTIATE_TEST_SUITE_P(Modes, LibraryModeRefusedOpen, ::testing::Values(1, 6),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Mode" + std::to_string(info.param);
                         });

struct FailedSessionCase {
    const char* name;
    int32_t mode;
    // Picks the function of the set-up and the kind of work message. It has to fit the mode: in
    // the table 3 and 4 go with a backup, 2 and 5 with a restore.
    bool restore;
};

void PrintTo(const FailedSessionCase& c, std::ostream* os)
{
    *os << c.name;
}

class LibraryModeFailedSession : public LibraryMode, public ::testing::WithParamInterface<FailedSessionCase> {};

TEST_P(LibraryModeFailedSession, ReportsStateZeroForEachServerThenRaises)
{
    const FailedSessionCase& c = GetParam();
    // Without a config there is no session factory: every session fails.
    standin::LibraryRoad& road = start(settings(0));
    setup(c.restore ? u"restore" : u"backup");
    QEL_ServerInfo first = serverInfo();
    // The server value comes back as the id in the state message, which is how the expected lines
    // tell the two servers apart.
    first.setServerValue(31);
    QEL_ServerInfo second = serverInfo("SECONDSRV");
    second.setServerValue(32);
    if (c.restore) {
        QEL_RestoreMessage restore;
        restore.addDataKey(QEL_DataKey(QEL_WString(u"piece"), QEL_WString(kBid)));
        // A restore message names its servers through the mux keys, a backup message through
        // addServer. Two keys on two servers therefore give the same two reports as the backup
        // branch.
        restore.addMuxKey(QEL_MuxKey(QEL_WString(kBid), QEL_CString("piece"), first, false, 0, 0));
        restore.addMuxKey(QEL_MuxKey(QEL_WString(kBid), QEL_CString("piece"), second, true, 1, 0));
        road.queueOpenAnswer(openAnswer(restore));
    } else {
        QEL_BackupMessage backup;
        backup.addDataKey(QEL_DataKey(QEL_WString(u"piece"), QEL_WString(kBid)));
        backup.addServer(first);
        backup.addServer(second);
        road.queueOpenAnswer(openAnswer(backup));
    }
    std::unique_ptr<QEL_IllegalStateException> failure = zarntest::thrown<QEL_IllegalStateException>(
        [&] { dataMover().openZARNFile(QEL_SormiOpenMessage(QEL_WString(u"piece"), c.mode, false, 0)); });
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->getMessage().getNumber(), 9211);
    // The state messages are sent while the open is failing. The connector is synchronised so that
    // they are in the transcript before it is read.
    dataMover().getDravikConnector()->sync();
    const std::string function = c.restore ? "restore" : "backup";
    // Two lines in the order of the servers: the failure on the first does not keep the second
    // from being reported, and the exception comes after both.
    EXPECT_EQ(linesOf("QEL_ZarnSessionStateMessage"),
              (std::vector<std::string>{"QEL_ZarnSessionStateMessage " + function + " state=0 id=31",
                                        "QEL_ZarnSessionStateMessage " + function + " state=0 id=32"}));
}

// Both modes of a direction are listed, as they must lead to the same reports.
INSTANTIATE_TEST_SUITE_P(
    Table, LibraryModeFailedSession,
    ::testing::Values(FailedSessionCase{"Backup", 3, false}, FailedSessionCase{"Archive", 4, false},
                      FailedSessionCase{"Restore", 2, true}, FailedSessionCase{"Retrieve", 5, true}),
    [](const ::testing::TestParamInfo<FailedSessionCase>& info) { return std::string(info.param.name); });

// Bytes no two blocks share, so a block out of place shows.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    // A fixed start value makes the bytes the same in each run, so a failure can be repeated. It
    // must not be 0, because shifting and combining 0 gives 0 again and the data would be all
    // zeros.
    uint32_t x = 2463534242u;
    for (char& byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Keeps the lowest eight bits of the 32-bit state; the rest carries on into the next step.
        byte = static_cast<char>(x);
    }
    return bytes;
}

TEST_F(LibraryMode, AnObjectWrittenIsReadBackByteForByteThenInquiredAndDeleted)
{
    standin::LibraryRoad& road = start(settings());
    road.setBackupId(kBid);
    setup();
    // 13288 bytes: three full blocks of 4096 and a rest of 1000, so the last block is a short one.
    const std::string data = pattern(3 * 4096 + 1000);
    {
        // The inner scope lets go of the file before the wait below, which expects the storage
        // session to be given back.
        QEL_CountedPointer<QEL_ZARNFile> file =
            dataMover().openZARNFile(QEL_SormiOpenMessage(QEL_WString(kPiece), 3, false, 1 << 20));
        // The pieces are 5000, 5000 and 3288 bytes, none a multiple of the block size, so the
        // writes cross block borders. substr shortens the last one by itself.
        for (size_t done = 0; done < data.size(); done += 5000) {
            std::string chunk = data.substr(done, 5000);
            file->write(
                QEL_OnlyPointer<QEL_DataBlock>(new QEL_DataBlock(chunk.data(), static_cast<uint32_t>(chunk.size()))));
        }
        // The 1000 bytes left over are still held back here. close() writes them as the fourth
        // block, so a file that is not closed would lack its end.
        EXPECT_EQ(file->getBlockCount(), 3u);
        file->close();
        EXPECT_EQ(file->getBlockCount(), 4u);
    }
    // The session gives its storage session back once the object is stored.
    ASSERT_TRUE(mpStandin->waitFor("QEL_ZarnSessionStateMessage backup state=0 id=17"));
    QEL_OnlyPointer<QEL_InquiredMessage> found = inquire(kPiece);
    const QEL_DataKey key{QEL_WString(kPiece), QEL_WString(kBid)};
    // The location comes from the storage and goes into the restore message as it is, so the read
    // depends on what the write really recorded.
    const QEL_List<QEL_MuxKey> locations = found->getLocations(key);
    ASSERT_EQ(locations.size(), 1);
    QEL_RestoreMessage restore;
    restore.addDataKey(key);
    restore.addMuxKey(locations.get(0));
    // Queued before the open, which takes it as its answer.
    road.queueOpenAnswer(openAnswer(restore));
    std::string back;
    {
        QEL_CountedPointer<QEL_ZARNFile> file = dataMover().openZARNFile(
            QEL_SormiOpenMessage(QEL_WString(kPiece), 2, false, QEL_SormiOpenMessage::kRestoreBlockSize));
        // Smaller than a block and no divisor of 4096, so a read has to go on in the middle of a
        // block and across its end.
        std::vector<char> buffer(3000);
        uint64_t count = 0;
        // A result other than 0 ends the data. The count says how many bytes of the buffer are
        // valid, and the check behind the loop makes sure that the ending call brought none that
        // would be lost.
        while (file->read(buffer.data(), buffer.size(), &count) == 0) {
            back.append(buffer.data(), count);
        }
        EXPECT_EQ(count, 0u);
        file->close();
    }
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print thousands of unreadable bytes on
    // a failure. The sizes tell whether data is missing or just different.
    EXPECT_TRUE(back == data) << back.size() << " bytes back of " << data.size();

    // The road hands out this earlier result as its answer, so the inquiry and the delete below
    // work on the object that was really stored.
    road.setInquiry(*found);
    QEL_OnlyPointer<QEL_InquiredMessage> inquired =
        dataMover().inquireObjects(QEL_SormiOpenMessage(QEL_WString(kPiece), 6, false, 0));
    EXPECT_EQ(inquired->getLocations(key).size(), 1);
    const QEL_DataMover::FileList deleted =
        dataMover().deleteZARNFile(QEL_SormiOpenMessage(QEL_WString(kPiece), 7, false, 0));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(str(deleted.get(0)), kPiece);
    // Asks the storage again and not the road, whose set answer would still list the object.
    EXPECT_EQ(inquire(kPiece)->getLocations(key).size(), 0);
    // The four calls reach the daemon in this order with their own modes: 3 writes, 2 reads, 6
    // inquires and 7 deletes.
    EXPECT_EQ(linesOf("QEL_SormiOpenMessage"),
              (std::vector<std::string>{
                  "QEL_SormiOpenMessage /rman/piece-1 mode=3", "QEL_SormiOpenMessage /rman/piece-1 mode=2",
                  "QEL_SormiOpenMessage /rman/piece-1 mode=6", "QEL_SormiOpenMessage /rman/piece-1 mode=7"}));
}

// The monitor's two channels to the administration tool: warnings as 239
// while the data mover lives, and a session's performance, its final message
// included. The writer leaves the default log with its data mover, so no
// later warning is sent through a connection that has gone.
TEST_F(LibraryMode, WithTheMonitorWarningsAndPerformanceReachTheDaemonWhileTheDataMoverLives)
{
    standin::Settings s = settings();
    s.performanceMonitor = true;
    start(s);
    setup();
    // The monitor's writer shows up among the types of the default log. The last check of the test
    // looks for the same name and expects it to be gone.
    EXPECT_NE(std::string(QEL_DefaultLog::getTypes().data()).find("Keelwise"), std::string::npos);
    // One warning and one info are logged, and the daemon is expected to get the warning alone.
    QEL_DefaultLog::warning(QEL_MsgString(1223, "VQM1223W"));
    QEL_DefaultLog::info(QEL_MsgString(2013, "VQM2013I"));
    {
        QEL_CountedPointer<QEL_ZARNFile> file =
            dataMover().openZARNFile(QEL_SormiOpenMessage(QEL_WString(kPiece), 3, false, 0));
        std::string chunk = pattern(5000);
        file->write(
            QEL_OnlyPointer<QEL_DataBlock>(new QEL_DataBlock(chunk.data(), static_cast<uint32_t>(chunk.size()))));
        file->close();
    }
    // The performance report and the warning arrive on their own time, so the test waits for both
    // instead of reading the transcript at once.
    ASSERT_TRUE(mpStandin->waitFor("QEL_PerformanceMessage heads=1"));
    ASSERT_TRUE(mpStandin->waitFor("239 VQM1223W"));
    // Read after the two waits, which gives an info sent by mistake time to arrive.
    EXPECT_EQ(lines("239 VQM2013I"), 0u);
    // The default log outlives the data mover, so the writer has to be taken off it here and not
    // at the end of the process.
    endDataMover();
    EXPECT_EQ(std::string(QEL_DefaultLog::getTypes().data()).find("Keelwise"), std::string::npos);
}

}  // namespace
