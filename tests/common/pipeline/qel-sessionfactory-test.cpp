/*
 * Checks which stages a session factory lines up for backup and restore requests, without sending
 * data through them. TestFactory replaces two steps of the factory: the creation of the storage
 * task, which yields a FakeTail, and the mark of a backup start, which is recorded and can be made
 * to fail. The tests fill a message with the helpers, hand it to the factory, then walk the task
 * iterator of the session and compare class names, mux indexes or thread counts. A restore also
 * needs its inquire list set before the session is created, because the stored object infos in it
 * shape the stages.
 */
#include "common/pipeline/qel-sessionfactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/pipeline/qel-muxintask.h"
#include "common/pipeline/qel-muxtask.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-list.h"
#include "library/base/qel-msgstring.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;

// Stands for the storage task, so the topology is built without a server.
class FakeTail : public QEL_TailTask {
public:
    explicit FakeTail(Mode mode, uint64_t index)
        : QEL_TailTask(mode, QEL_WString(u"pcZarnTask"), 64, 128),
          mIndex(index)
    {}
    // The table belongs to this one task, so properties put into it are not shared with another
    // tail and last as long as the task does.
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }
    // classesOf reads this name, so the expected lists below must spell it the same way.
    QEL_WString getClassName() const override { return QEL_WString(u"FakeTail"); }
    void writeStubs(VornObjectInfo&, const QEL_DataKey&) override {}
    uint64_t mIndex;

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage>) override {}
    // An empty pointer will do, as the tests look at how a session is built and read nothing
    // through the tail.
    QEL_OnlyPointer<QEL_DataMessage> doRead() override { return QEL_OnlyPointer<QEL_DataMessage>(); }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
};

// Counts the start and end marks, failing the start marks on request.
class TestFactory : public QEL_SessionFactory {
public:
    // The function name is the one setting that tests vary: backup tests take the default and
    // restore tests pass "restore".
    explicit TestFactory(const QEL_WString& function = QEL_WString(u"backup"))
        : QEL_SessionFactory(nullptr, function, 32768, QEL_WString(u"/nonexistent/dsm.opt"), false, QEL_FakeMode(),
                             false)
    {}
    // The mode of the tail follows the creation info, so a restore session gets a restore tail
    // although the caller passes no mode.
    QEL_CountedPointer<QEL_TailTask> createZarnTask(QEL_CreationInfo& creationInfo, uint64_t index) override
    {
        return QEL_CountedPointer<QEL_TailTask>(
            new FakeTail(creationInfo.isRestore() ? QEL_Task::RESTORE : QEL_Task::BACKUP, index));
    }
    // How many of the next start marks throw; each failure uses up one.
    int32_t failStarts = 0;
    // Server names in the order of the calls, those of failed marks included.
    std::vector<std::string> starts;

protected:
    void markBackupStart(const QEL_ServerInfo& server) override
    {
        // Recorded ahead of the throw, so an attempt that fails leaves an entry too. A failed and
        // a repeated mark of SRV1 thus give two entries.
        starts.push_back(server.getServerName().toAscii().data());
        if (failStarts > 0) {
            --failStarts;
            throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", "test", 0, "start mark fails"));
        }
    }
};

// Only the name differs between two servers made here; node name, password and label are the same
// for each.
QEL_ServerInfo server(const char* name)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(name));
    info.setNodeName(QEL_WString(u"ALPHA"));
    info.setPassword(QEL_WString(u"Alpha-Secret-7531"));
    info.setServerLabel(QEL_WString(u"STANDARD"));
    return info;
}

// The files are called /data/file0, /data/file1 and so on under one backup id, so each data key is
// distinct. An empty server list leaves the message without a server, which the refused case of
// the table relies on.
QEL_BackupMessage backupMessage(int32_t files, const std::vector<const char*>& servers, int32_t compression,
                                const char* bid = "2024010112000001", int32_t copyValue = 1, bool archive = false)
{
    QEL_BackupMessage message;
    for (int32_t i = 0; i < files; ++i) {
        message.addDataKey(QEL_DataKey(QEL_WString(("/data/file" + std::to_string(i)).c_str()), QEL_WString(bid)));
    }
    for (const char* name : servers) {
        QEL_ServerInfo info = server(name);
        message.addServer(info);
    }
    message.setCompression(compression);
    message.setCopyNumber(copyValue);
    message.setHanaFlag(archive);
    return message;
}

// The registered tasks by class, in registration order.
std::vector<std::string> classesOf(QEL_SessionManager& session)
{
    std::vector<std::string> result;
    QEL_SessionManager::LockedIterator<QEL_CountedPointer<QEL_Task>> it = session.getTaskIterator();
    // next() has to come before the first current(), so a session without tasks gives an empty
    // list.
    while (it.next()) {
        std::string name = it.current()->getClassName().toAscii().data();
        // rfind with position 0 matches only at the beginning. Whatever a compress task adds
        // behind the class name is cut off here, so the expected lists need the bare name only.
        if (name.rfind("QEL_CompressTask", 0) == 0) {
            name = "QEL_CompressTask";
        }
        result.push_back(name);
    }
    return result;
}

// Repeats the whole part, not each name: {A, B} taken twice gives A, B, A, B. With times 0 the
// result is empty.
std::vector<std::string> repeated(const std::vector<std::string>& part, int32_t times)
{
    std::vector<std::string> result;
    for (int32_t i = 0; i < times; ++i) {
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}

// Flattens one level and keeps the order, so a case can write the shared stages, those of each key
// and those of each server as separate parts.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> result;
    for (const std::vector<std::string>& part : parts) {
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}

// One backup request and the stages it must lead to. The expected names are compared as a whole
// list, so their order counts as well as their number. They are not looked at when refused is set.
struct TopologyCase {
    const char* name;
    int32_t files;
    std::vector<const char*> servers;
    int32_t compression;
    std::vector<std::string> expected;
    int32_t refused = 0;  // the number of the refusal, 0 when a session is built
};

// GoogleTest finds this overload by the type of its argument and shows the name of the case in
// failure messages instead of raw bytes.
void PrintTo(const TopologyCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionFactoryTopology : public pipetest::PipelineTest, public ::testing::WithParamInterface<TopologyCase> {};

TEST_P(SessionFactoryTopology, BackupBuildsTheStagesInOrder)
{
    const TopologyCase& c = GetParam();
    QEL_CountedPointer<TestFactory> pcFactory(new TestFactory());
    QEL_BackupMessage message = backupMessage(c.files, c.servers, c.compression);
    // A refused request must be turned down before a backup start is marked on a server, hence the
    // check that no start was recorded.
    if (c.refused != 0) {
        EXPECT_EQ(numberOf([&] { pcFactory->createBackupSession(message); }), c.refused);
        EXPECT_TRUE(pcFactory->starts.empty());
        return;
    }
    QEL_CountedPointer<QEL_SessionManager> pcSession = pcFactory->createBackupSession(message);
    EXPECT_EQ(classesOf(*pcSession), c.expected);
    // The factory hands the session over prepared but not running; starting it is left to the
    // caller.
    EXPECT_EQ(pcSession->getState(), QEL_SessionManager::PREPARED);
    // Mux keys go by server and not by file: eight files on two servers still give two keys.
    EXPECT_EQ(pcSession->getCreationInfo().getMuxKeyCount(), c.servers.size());
}

// The stages that each data key adds when a compressed backup has several keys: its input to the
// mux, the compression and an asynchronous stage.
const std::vector<std::string> kCompressedInput{"QEL_MuxInTask", "QEL_CompressTask", "QEL_AsyncTask"};
// The stages that each server adds behind a multiplyer.
const std::vector<std::string> kTailLine{"QEL_AsyncTask", "FakeTail"};

// A mux task appears once there is more than one key, a multiplyer once there is more than one
// server. Both are registered ahead of the stages of the keys, and the tails come last. Eight
// compressed keys on two servers give 2 + 8 * 3 + 2 * 2 = 30 tasks. Three plain keys on one server
// give one mux task, three inputs and one tail, with no asynchronous task among them.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionFactoryTopology,
    ::testing::Values(TopologyCase{"OneKeyOneServerPlain", 1, {"SRV1"}, 0, {"QEL_AsyncTask", "FakeTail"}},
                      TopologyCase{"OneKeyOneServerCompressed",
                                   1,
                                   {"SRV1"},
                                   4,
                                   {"QEL_AsyncTask", "QEL_CompressTask", "QEL_AsyncTask", "FakeTail"}},
                      TopologyCase{"OneKeyTwoServers",
                                   1,
                                   {"SRV1", "SRV2"},
                                   0,
                                   joined({{"QEL_MultiplyerTask", "QEL_AsyncTask"}, repeated(kTailLine, 2)})},
                      TopologyCase{"EightKeysTwoServersCompressed",
                                   8,
                                   {"SRV1", "SRV2"},
                                   1,
                                   joined({{"QEL_MuxTask", "QEL_MultiplyerTask"},
                                           repeated(kCompressedInput, 8),
                                           repeated(kTailLine, 2)})},
                      TopologyCase{"ThreeKeysOneServerPlain",
                                   3,
                                   {"SRV1"},
                                   0,
                                   {"QEL_MuxTask", "QEL_MuxInTask", "QEL_MuxInTask", "QEL_MuxInTask", "FakeTail"}},
                      TopologyCase{"NoServerIsRefused", 2, {}, 0, {}, 9206}),
    [](const ::testing::TestParamInfo<TopologyCase>& info) { return std::string(info.param.name); });

using SessionFactoryTest = pipetest::PipelineTest;

TEST_F(SessionFactoryTest, ThreeServersWithCopyValueOneGiveCopyNumbersZeroToTwo)
{
    QEL_CountedPointer<TestFactory> pcFactory(new TestFactory());
    QEL_BackupMessage message = backupMessage(1, {"SRV1", "SRV2", "SRV3"}, 0, "2024010112000001", 1, true);
    QEL_CountedPointer<QEL_SessionManager> pcSession = pcFactory->createBackupSession(message);
    const QEL_CreationInfo& info = pcSession->getCreationInfo();
    // An ASSERT, because the loop below would otherwise ask for keys that do not exist.
    ASSERT_EQ(info.getMuxKeyCount(), 3u);
    // The copy value of 1 in the message does not shift the numbering: keys 0, 1 and 2 must read
    // 1.COPY, 2.COPY and 3.COPY.
    for (uint64_t i = 0; i < 3; ++i) {
        const std::string text = info.getMuxKey(i).getFullBackupDescription().toAscii().data();
        // The key text counts copies from 1.
        EXPECT_NE(text.find(" " + std::to_string(i + 1) + ".COPY"), std::string::npos) << text;
    }
    EXPECT_EQ(classesOf(*pcSession), joined({{"QEL_MultiplyerTask", "QEL_AsyncTask"}, repeated(kTailLine, 3)}));
}

TEST_F(SessionFactoryTest, ASeventeenCharacterBackupIdBuildsNoSession)
{
    QEL_CountedPointer<TestFactory> pcFactory(new TestFactory());
    // One character more than the sixteen of the default backup id. The refusal carries the same
    // number as a backup without a server.
    QEL_BackupMessage message = backupMessage(1, {"SRV1"}, 0, "20240101120000017");
    QEL_CountedPointer<QEL_SessionManager> pcSession;
    EXPECT_EQ(numberOf([&] { pcSession = pcFactory->createBackupSession(message); }), 9206);
    // The exception leaves before the assignment is made, so the pointer is still empty.
    EXPECT_EQ(pcSession.get(), nullptr);
}

TEST_F(SessionFactoryTest, StartMarkedOncePerServerAndTriedAgainAfterAFailure)
{
    QEL_CountedPointer<TestFactory> pcFactory(new TestFactory());
    pcFactory->failStarts = 1;
    QEL_BackupMessage first = backupMessage(1, {"SRV1"}, 0);
    // A failed mark never fails the backup.
    QEL_CountedPointer<QEL_SessionManager> pcFirst = pcFactory->createBackupSession(first);
    EXPECT_NE(pcFirst.get(), nullptr);
    // The first session left SRV1 unmarked, so this call tries again and succeeds, and the next
    // one adds no entry.
    pcFactory->createBackupSession(first);
    pcFactory->createBackupSession(first);
    // SRV1 is already marked by now, so a session on both servers adds SRV2 alone. Together with
    // the failed and the repeated mark this makes SRV1, SRV1, SRV2.
    QEL_BackupMessage both = backupMessage(1, {"SRV1", "SRV2"}, 0);
    pcFactory->createBackupSession(both);
    EXPECT_EQ(pcFactory->starts, (std::vector<std::string>{"SRV1", "SRV1", "SRV2"}));
}

// Two files are restored out of an object that was written with eight lines. The mux inputs must
// keep the positions the files had in that object, and the bound of the mux task must be the
// stored 8, not the 2 lines being read.
TEST_F(SessionFactoryTest, RestoreOfTwoLinesOfMuxCountEightUsesTheStoredIndexes)
{
    QEL_CountedPointer<TestFactory> pcFactory(new TestFactory(QEL_WString(u"restore")));
    const char* bid = "2024010112000001";
    QEL_ServerInfo info = server("SRV1");
    // The description text of this key goes into each inquired object and the key itself into the
    // message, so both speak of the same stored backup.
    const QEL_MuxKey muxKey(QEL_WString(bid), QEL_CString("host"), info, false, 0, 0);
    QEL_RestoreMessage message;
    QEL_List<QEL_Object_Description*> inquired;
    // Neither ascending nor starting at 0: indexes counted from the loop (0, 1) or sorted (2, 5)
    // would both fail the last check.
    const std::vector<int32_t> stored{5, 2};
    for (size_t i = 0; i < stored.size(); ++i) {
        const QEL_WString file(("/data/file" + std::to_string(stored[i])).c_str());
        const QEL_DataKey key(file, QEL_WString(bid));
        message.addDataKey(key);
        auto* pDescription = new QEL_Object_Description();
        pDescription->mFileName = file;
        pDescription->mDescription = muxKey.getFullBackupDescription();
        // Behind the block size come compression 0, the mux count 8, the index of the file in the
        // object and its size of 100.
        pDescription->mObjectInfo = pcFactory->createObjectInfo(key, 32768, 0, 8, stored[i], 100);
        inquired.append(pDescription);
    }
    message.addMuxKey(muxKey);
    // Has to precede createRestoreSession, since the message itself carries neither the mux count
    // nor the indexes.
    pcFactory->setInquireList(inquired);
    QEL_CountedPointer<QEL_SessionManager> pcSession = pcFactory->createRestoreSession(message);
    // Only a backup marks a start on its servers.
    EXPECT_TRUE(pcFactory->starts.empty());
    EXPECT_EQ(classesOf(*pcSession),
              (std::vector<std::string>{"QEL_MuxTask", "QEL_MuxInTask", "QEL_MuxInTask", "FakeTail"}));
    std::vector<uint64_t> indexes;
    // Stays 0 when the session has no mux task, so the check for 8 fails in that case as well.
    uint64_t bound = 0;
    QEL_SessionManager::LockedIterator<QEL_CountedPointer<QEL_Task>> it = pcSession->getTaskIterator();
    while (it.next()) {
        // The static_cast below checks nothing itself, so the class must be established first.
        if (it.current()->isA(QEL_WString(u"QEL_MuxInTask"))) {
            indexes.push_back(static_cast<QEL_MuxInTask&>(*it.current()).getMuxIndex());
        } else if (it.current()->isA(QEL_WString(u"QEL_MuxTask"))) {
            bound = QEL_MuxTask::cast(*it.current()).getMuxBound();
            EXPECT_EQ(it.current()->getMode(), QEL_Task::RESTORE);
        }
    }
    EXPECT_EQ(bound, 8u);
    EXPECT_EQ(indexes, (std::vector<uint64_t>{5, 2}));
}

// A restore of one stored file: its size, the stored object's mux count
// and compression, the copies it is read from, and the threads the
// session's stages start (a dispatcher per asynchronous or mux task).
struct RestoreThreadsCase {
    const char* name;
    int64_t size;
    int32_t mux;
    int32_t compression;
    int32_t copies;
    size_t threads;
};

void PrintTo(const RestoreThreadsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionFactoryRestoreThreads : public pipetest::PipelineTest,
                                     public ::testing::WithParamInterface<RestoreThreadsCase> {};

TEST_P(SessionFactoryRestoreThreads, ASmallFileIsReadByTheThreadThatWritesIt)
{
    const RestoreThreadsCase& c = GetParam();
    QEL_CountedPointer<TestFactory> pcFactory(new TestFactory(QEL_WString(u"restore")));
    const char* bid = "2024010112000001";
    QEL_RestoreMessage message;
    QEL_List<QEL_Object_Description*> inquired;
    std::vector<QEL_MuxKey> copies;
    // Copies count from 1 and name their servers SRV1, SRV2 and so on, which gives each copy a mux
    // key of its own.
    for (int32_t copy = 1; copy <= c.copies; ++copy) {
        copies.emplace_back(QEL_WString(bid), QEL_CString("host"), server(("SRV" + std::to_string(copy)).c_str()),
                            false, copy, 0);
        message.addMuxKey(copies.back());
    }
    const QEL_DataKey key(QEL_WString(u"/data/file0"), QEL_WString(bid));
    message.addDataKey(key);
    // The same file is inquired once per copy with the same object info; only the description text
    // tells the copies apart.
    for (const QEL_MuxKey& copy : copies) {
        auto* pDescription = new QEL_Object_Description();
        pDescription->mFileName = key.getFileName();
        pDescription->mDescription = copy.getFullBackupDescription();
        pDescription->mObjectInfo = pcFactory->createObjectInfo(key, 32768, c.compression, c.mux, 0, c.size);
        inquired.append(pDescription);
    }
    pcFactory->setInquireList(inquired);
    QEL_CountedPointer<QEL_SessionManager> pcSession = pcFactory->createRestoreSession(message);
    std::vector<const QEL_Task*> threaded;
    QEL_SessionManager::LockedIterator<QEL_CountedPointer<QEL_Task>> it = pcSession->getTaskIterator();
    // Counts the tasks that bring a thread. A task already in the list is passed over, so one that
    // the iterator gives twice would still count once.
    while (it.next()) {
        const QEL_Task* pTask = it.current().get();
        if ((pTask->isA(QEL_WString(u"QEL_AsyncTask")) || pTask->isA(QEL_WString(u"QEL_MuxTask"))) &&
            std::find(threaded.begin(), threaded.end(), pTask) == threaded.end()) {
            threaded.push_back(pTask);
        }
    }
    EXPECT_EQ(threaded.size(), c.threads);
    // The line has its head and one tail per copy, whatever stages lie
    // between.
    EXPECT_NE(pcSession->getTask(key).get(), nullptr);
    for (const QEL_MuxKey& copy : copies) {
        EXPECT_NE(pcSession->getTailTask(copy).get(), nullptr);
    }
}

// The limit is 1024 * 1024 = 1048576 bytes: a plain single copy up to that size, an empty file
// included, takes no thread, and one byte more takes one. Size alone does not decide, though. With
// 4096 bytes, compression still leads to two threads, a second copy to three, and an object of mux
// count 4 to one.
INSTANTIATE_TEST_SUITE_P(
    Restores, SessionFactoryRestoreThreads,
    ::testing::Values(RestoreThreadsCase{"a_small_file", 4096, 1, 0, 1, 0},
                      RestoreThreadsCase{"an_empty_file", 0, 1, 0, 1, 0},
                      RestoreThreadsCase{"a_file_of_one_mebibyte", 1024 * 1024, 1, 0, 1, 0},
                      RestoreThreadsCase{"a_larger_file_keeps_its_reader", 1024 * 1024 + 1, 1, 0, 1, 1},
                      RestoreThreadsCase{"a_compressed_small_file", 4096, 1, 1, 1, 2},
                      RestoreThreadsCase{"a_small_file_of_two_copies", 4096, 1, 0, 2, 3},
                      RestoreThreadsCase{"a_small_file_of_a_multiplexed_object", 4096, 4, 0, 1, 1}),
    [](const ::testing::TestParamInfo<RestoreThreadsCase>& info) { return std::string(info.param.name); });

TEST_F(SessionFactoryTest, AbortSessionsSkipsReleasedSessionsAndAbortsTheRest)
{
    QEL_CountedPointer<TestFactory> pcFactory(new TestFactory());
    QEL_BackupMessage message = backupMessage(1, {"SRV1"}, 0);
    QEL_CountedPointer<QEL_SessionManager> pcKept = pcFactory->createBackupSession(message);
    // The returned pointer is dropped, so the factory has met two sessions of which one has no
    // holder left when the abort comes.
    pcFactory->createBackupSession(message);  // released at once
    pcFactory->abortSessions();
    // The kept session was never started, yet the abort still takes it to its end state.
    EXPECT_EQ(pcKept->getState(), QEL_SessionManager::DONE);
}

TEST_F(SessionFactoryTest, AssignmentAndNoThrottlesOutsideSimulation)
{
    QEL_CountedPointer<TestFactory> pcFactory(new TestFactory());
    QEL_CountedPointer<TestFactory> pcOther(new TestFactory());
    // Taking over another factory is refused with 9201, while assigning a factory to itself
    // passes, for which numberOf gives 0.
    EXPECT_EQ(numberOf([&] { *pcFactory = *pcOther; }), 9201);
    EXPECT_EQ(numberOf([&] { *pcFactory = *pcFactory; }), 0);
    // The factory was made with a default QEL_FakeMode, so there is no simulated rate to hold to
    // and both pointers are empty.
    EXPECT_EQ(pcFactory->getBackupThrottle().get(), nullptr);
    EXPECT_EQ(pcFactory->getRestoreThrottle().get(), nullptr);
}

}  // namespace
