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
#include "common/storage/qel-object-description.h"
#include "library/base/qel-list.h"
#include "tests/common/datamover/serverless-factory.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using dmtest::ServerlessFactory;

// Reports one successful object to SessionSuccessLog, once for a backup session and once for a
// restore session, and counts the resulting messages by number. Both sessions come from
// ServerlessFactory and cover the same file on SRV1 and SRV2, so the difference in the counts
// comes from the direction alone. The restore also needs an inquire list, which the test builds by
// hand before it creates the session.
const char* const kBid = "2024010112000001";

QEL_ServerInfo server(const char* name)
{
    return dmtest::serverlessServer(name, u"ALPHA");
}

class SuccessLogDetail : public zarntest::ZarnTest {
protected:
    // Tests compare the exact tally, so a detail line logged twice is caught as well as a missing
    // one.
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
    // One file went to two servers: 53 appears once for the file, and 55 once for each server's
    // object.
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
        // File name and description are taken from the same key and mux key that the restore
        // message carries, so each entry matches what the message asks for.
        description->mFileName = key.getFileName();
        description->mDescription = muxKey.getFullBackupDescription();
        description->mObjectInfo = factory->createObjectInfo(key, 32768, 0, 1, 0, 100);
        inquired.append(description);
    }
    // The list has to be in the factory before createRestoreSession is called.
    factory->setInquireList(inquired);
    QEL_CountedPointer<QEL_SessionManager> session = factory->createRestoreSession(message);
    size_t tails = 0;
    {
        // The inner block ends the iterator's life before the log and the abort use the session
        // again.
        QEL_SessionManager::LockedIterator<QEL_SessionManager::TailEntry> it = session->getTailTaskIterator();
        while (it.next()) {
            ++tails;
        }
    }
    // With a single tail, one detail message would prove nothing about leaving the second object
    // out.
    ASSERT_GE(tails, 2u);
    QEL_DataMover::SessionSuccessLog log(1, mpDataMover.get());
    log.onSuccess(*session, key);
    EXPECT_EQ(count(54), 1u);
    // Two tails exist but 56 appears once, where the backup logged 55 twice.
    EXPECT_EQ(count(56), 1u);
    session->abort();
}

}  // namespace
