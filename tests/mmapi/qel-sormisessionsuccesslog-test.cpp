// What a library session reports into RMAN's log: every object of a backup,
// the backup id of a restore once. The sessions come from a factory whose
// storage tasks stand in for the server's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "common/pipeline/qel-tailtask.h"
#include "common/storage/qel-object-description.h"
#include "library/base/qel-list.h"
#include "mmapi/qel-sormisessionsuccesslog.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

class StandInTail : public QEL_TailTask {
public:
    explicit StandInTail(Mode mode) : QEL_TailTask(mode, QEL_WString(u"pcZarnTask"), 64, 128) {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }
    void writeStubs(VornObjectInfo&, const QEL_DataKey&) override {}

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage>) override {}
    QEL_OnlyPointer<QEL_DataMessage> doRead() override { return QEL_OnlyPointer<QEL_DataMessage>(); }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
};

class ServerlessFactory : public QEL_SessionFactory {
public:
    explicit ServerlessFactory(const char16_t* function)
        : QEL_SessionFactory(nullptr, QEL_WString(function), 32768, QEL_WString(u"/nonexistent/dsm.opt"), false,
                             QEL_FakeMode(), false)
    {
    }
    QEL_CountedPointer<QEL_TailTask> createZarnTask(QEL_CreationInfo& creationInfo, uint64_t /*index*/) override
    {
        return QEL_CountedPointer<QEL_TailTask>(
            new StandInTail(creationInfo.isRestore() ? QEL_Task::RESTORE : QEL_Task::BACKUP));
    }

protected:
    void markBackupStart(const QEL_ServerInfo&) override {}
};

const char* const kBid = "KV20261227031500";

QEL_ServerInfo server(const char* name)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(name));
    info.setNodeName(QEL_WString(u"KVNODE"));
    info.setServerLabel(QEL_WString(u"STANDARD"));
    return info;
}

class SormiSuccessLog : public zarntest::ZarnTest {
protected:
    QEL_CountedPointer<QEL_DataMover> mpDataMover{new QEL_DataMover()};
};

TEST_F(SormiSuccessLog, BackupReportsEveryStoredObject)
{
    QEL_CountedPointer<ServerlessFactory> factory(new ServerlessFactory(u"backup"));
    QEL_BackupMessage message;
    const QEL_DataKey key(QEL_WString(u"piece_17"), QEL_WString(kBid));
    message.addDataKey(key);
    for (const char* name : {"SRV1", "SRV2", "SRV3"}) {
        QEL_ServerInfo info = server(name);
        message.addServer(info);
    }
    message.setCopyNumber(1);
    QEL_CountedPointer<QEL_SessionManager> session = factory->createBackupSession(message);
    std::vector<std::string> keys;
    {
        QEL_SessionManager::LockedIterator<QEL_SessionManager::TailEntry> it = session->getTailTaskIterator();
        while (it.next()) {
            keys.push_back(zarntest::str(it.current().key.getFullBackupDescription()));
        }
    }
    ASSERT_EQ(keys.size(), 3u);
    QEL_SormiSessionSuccessLog log(1, mpDataMover.get());
    log.onSuccess(*session, key);
    const std::vector<std::string> saved = mpLog->texts(57);
    ASSERT_EQ(saved.size(), 3u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_NE(saved[i].find("Saved piece_17 (0) as " + keys[i] + "."), std::string::npos) << saved[i];
    }
    // The shared per-file report never runs in the library.
    EXPECT_TRUE(mpLog->texts(53).empty());
    EXPECT_TRUE(mpLog->texts(55).empty());
    session->abort();
}

struct RestoreCase {
    const char* name;
    size_t objects;
    size_t reports;
};

class SormiSuccessLogRestore : public SormiSuccessLog, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(SormiSuccessLogRestore, RestoreReportsTheBackupIdOnce)
{
    const RestoreCase& restore = GetParam();
    QEL_CountedPointer<ServerlessFactory> factory(new ServerlessFactory(u"restore"));
    const QEL_DataKey key(QEL_WString(u"piece_17"), QEL_WString(kBid));
    QEL_RestoreMessage message;
    message.addDataKey(key);
    QEL_List<QEL_Object_Description*> inquired;
    const char* const names[] = {"SRV1", "SRV2"};
    for (size_t i = 0; i < restore.objects; ++i) {
        const QEL_MuxKey muxKey(QEL_WString(kBid), QEL_CString("host"), server(names[i]), false, 0, 0);
        message.addMuxKey(muxKey);
        auto* description = new QEL_Object_Description();
        description->mFileName = key.getFileName();
        description->mDescription = muxKey.getFullBackupDescription();
        description->mObjectInfo = factory->createObjectInfo(key, 32768, 0, 1, 0, 100);
        inquired.append(description);
    }
    factory->setInquireList(inquired);
    QEL_CountedPointer<QEL_SessionManager> session = factory->createRestoreSession(message);
    QEL_SormiSessionSuccessLog log(1, mpDataMover.get());
    log.onSuccess(*session, key);
    const std::vector<std::string> restored = mpLog->texts(58);
    ASSERT_EQ(restored.size(), restore.reports);
    if (restore.reports > 0) {
        EXPECT_NE(restored[0].find("Restored piece_17 (0) from backup ID " + std::string(kBid) + "."),
                  std::string::npos)
            << restored[0];
    }
    EXPECT_TRUE(mpLog->texts(54).empty());
    session->abort();
}

INSTANTIATE_TEST_SUITE_P(Objects, SormiSuccessLogRestore,
                         ::testing::Values(RestoreCase{"TwoObjects", 2, 1}, RestoreCase{"OneObject", 1, 1}),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

}  // namespace
