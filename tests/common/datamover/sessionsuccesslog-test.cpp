// The success log's detail: per object of a backup, the first object only of
// a restore. The sessions come from a factory whose storage tasks stand in
// for the server's, so the topology is built without one.

#include <gtest/gtest.h>

#include <algorithm>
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

const char* const kBid = "2024010112000001";

QEL_ServerInfo server(const char* name)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(name));
    info.setNodeName(QEL_WString(u"ALPHA"));
    info.setServerLabel(QEL_WString(u"STANDARD"));
    return info;
}

class SuccessLogDetail : public zarntest::ZarnTest {
protected:
    size_t count(int32_t number) const
    {
        const std::vector<int32_t> numbers = mpLog->numbers();
        return static_cast<size_t>(std::count(numbers.begin(), numbers.end(), number));
    }
    QEL_CountedPointer<QEL_DataMover> mpDataMover{new QEL_DataMover()};
};

TEST_F(SuccessLogDetail, BackupNamesEveryObject)
{
    QEL_CountedPointer<ServerlessFactory> factory(new ServerlessFactory(u"backup"));
    QEL_BackupMessage message;
    const QEL_DataKey key(QEL_WString(u"/data/file0"), QEL_WString(kBid));
    message.addDataKey(key);
    for (const char* name : {"SRV1", "SRV2"}) {
        QEL_ServerInfo info = server(name);
        message.addServer(info);
    }
    message.setCopyNumber(1);
    QEL_CountedPointer<QEL_SessionManager> session = factory->createBackupSession(message);
    QEL_DataMover::SessionSuccessLog log(1, mpDataMover.get());
    log.onSuccess(*session, key);
    EXPECT_EQ(count(53), 1u);
    EXPECT_EQ(count(55), 2u);
    session->abort();
}

TEST_F(SuccessLogDetail, RestoreNamesTheFirstObjectOnly)
{
    QEL_CountedPointer<ServerlessFactory> factory(new ServerlessFactory(u"restore"));
    const QEL_DataKey key(QEL_WString(u"/data/file0"), QEL_WString(kBid));
    QEL_RestoreMessage message;
    message.addDataKey(key);
    QEL_List<QEL_Object_Description*> inquired;
    for (const char* name : {"SRV1", "SRV2"}) {
        const QEL_MuxKey muxKey(QEL_WString(kBid), QEL_CString("host"), server(name), false, 0, 0);
        message.addMuxKey(muxKey);
        auto* description = new QEL_Object_Description();
        description->mFileName = key.getFileName();
        description->mDescription = muxKey.getFullBackupDescription();
        description->mObjectInfo = factory->createObjectInfo(key, 32768, 0, 1, 0, 100);
        inquired.append(description);
    }
    factory->setInquireList(inquired);
    QEL_CountedPointer<QEL_SessionManager> session = factory->createRestoreSession(message);
    size_t tails = 0;
    {
        QEL_SessionManager::LockedIterator<QEL_SessionManager::TailEntry> it = session->getTailTaskIterator();
        while (it.next()) {
            ++tails;
        }
    }
    ASSERT_GE(tails, 2u);
    QEL_DataMover::SessionSuccessLog log(1, mpDataMover.get());
    log.onSuccess(*session, key);
    EXPECT_EQ(count(54), 1u);
    EXPECT_EQ(count(56), 1u);
    session->abort();
}

}  // namespace
