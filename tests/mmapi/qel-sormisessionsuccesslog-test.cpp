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
#include "common/storage/qel-object-description.h"
#include "library/base/qel-list.h"
#include "mmapi/qel-sormisessionsuccesslog.h"
#include "tests/common/datamover/serverless-factory.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using dmtest::ServerlessFactory;

// Goes into the keys of both tests, and the restore report has to quote it.
const char* const kBid = "KV20261227031500";

// The servers differ in name alone; the node is the same for all of them.
QEL_ServerInfo server(const char* name)
{
    return dmtest::serverlessServer(name, u"KVNODE");
}

class SormiSuccessLog : public zarntest::ZarnTest {
protected:
    // The logs below get the bare pointer from get(), so the fixture holds the reference for the
    // whole test.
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
        // The block ends the iterator before onSuccess works on the same session.
        QEL_SessionManager::LockedIterator<QEL_SessionManager::TailEntry> it = session->getTailTaskIterator();
        while (it.next()) {
            // The expected descriptions are taken from the session's own tail tasks, as the test
            // cannot know them beforehand.
            keys.push_back(zarntest::str(it.current().key.getFullBackupDescription()));
        }
    }
    // Fatal, since keys[i] and saved[i] are read in step below.
    ASSERT_EQ(keys.size(), 3u);
    QEL_SormiSessionSuccessLog log(1, mpDataMover.get());
    log.onSuccess(*session, key);
    // The reports logged under number 57 are the Saved lines; the restore test finds its Restored
    // lines under 58.
    const std::vector<std::string> saved = mpLog->texts(57);
    ASSERT_EQ(saved.size(), 3u);
    for (size_t i = 0; i < keys.size(); ++i) {
        // The order counts as well: report i must name the object of tail task i.
        EXPECT_NE(saved[i].find("Saved piece_17 (0) as " + keys[i] + "."), std::string::npos) << saved[i];
    }
    // The shared per-file report never runs in the library.
    EXPECT_TRUE(mpLog->texts(53).empty());
    EXPECT_TRUE(mpLog->texts(55).empty());
    // No data went through the session, so it is ended by abort and not by a regular finish.
    session->abort();
}

// objects is the number of stored copies the restore finds, at most two because the test has two
// server names; reports is the number of log lines expected.
struct RestoreCase {
    const char* name;
    size_t objects;
    size_t reports;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it the parameter is printed as raw bytes.
void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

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
        // The objects share the backup id and differ in server, so two objects must still lead to
        // one report.
        const QEL_MuxKey muxKey(QEL_WString(kBid), QEL_CString("host"), server(names[i]), false, 0, 0);
        message.addMuxKey(muxKey);
        auto* description = new QEL_Object_Description();
        description->mFileName = key.getFileName();
        // The same full description stands in the message's mux key and in the found object, which
        // ties the two together.
        description->mDescription = muxKey.getFullBackupDescription();
        description->mObjectInfo = factory->createObjectInfo(key, 32768, 0, 1, 0, 100);
        inquired.append(description);
    }
    // Set before the session is created, so that the answer is ready when the factory is asked for
    // the stored objects.
    factory->setInquireList(inquired);
    QEL_CountedPointer<QEL_SessionManager> session = factory->createRestoreSession(message);
    QEL_SormiSessionSuccessLog log(1, mpDataMover.get());
    log.onSuccess(*session, key);
    const std::vector<std::string> restored = mpLog->texts(58);
    ASSERT_EQ(restored.size(), restore.reports);
    // A row that expects no report would leave the vector empty, without a first element to read.
    if (restore.reports > 0) {
        EXPECT_NE(restored[0].find("Restored piece_17 (0) from backup ID " + std::string(kBid) + "."),
                  std::string::npos)
            << restored[0];
    }
    // Number 54 is the shared report of the restore side and must stay silent, like 53 and 55 for
    // a backup.
    EXPECT_TRUE(mpLog->texts(54).empty());
    session->abort();
}

INSTANTIATE_TEST_SUITE_P(Objects, SormiSuccessLogRestore,
                         ::testing::Values(RestoreCase{"TwoObjects", 2, 1}, RestoreCase{"OneObject", 1, 1}),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // alphanumeric.
                             return std::string(info.param.name);
                         });

}  // namespace
