// Inquiries over stand-in roots whose objects were stored by backups through
// the session factory: stubs tied to their containers, latest-only pruning,
// incremental and old-style stubs, and the description map filled on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-querycore.h"
#include "library/thread/qel-thread.h"
#include "tools/pipedrive/pipe-driver.h"
#include "pipeline-test-support.h"
#include "two-server-test-support.h"
#include "tests/common/pipeline/stored-backup.h"

namespace {

using zarntest::str;

// The driver and the backups use the same block size, and the inquiry must later report it from
// the stub's object information.
constexpr uint32_t kBlock = 4096;
// The ids have equal length and rise from A to C, so text order is also age order and C is the
// newest backup.
constexpr const char* kBidA = "2026122700000001";
constexpr const char* kBidB = "2026122700000002";
constexpr const char* kBidC = "2026122700000003";

// Backups and inquiries go through one driver, so a test stores real objects first and then asks
// the same factory about them. The base fixture supplies the two server roots and the
// configuration.
class InquiryTest : public pipetest::TwoServerTest {
protected:
    void SetUp() override
    {
        TwoServerTest::SetUp();
        mpDriver = std::make_unique<pipedrive::Driver>(mConfig, kBlock);
    }
    void TearDown() override
    {
        // The driver goes first, then its threads are joined, and only then does the base fixture
        // tear down what they were using.
        mpDriver.reset();
        QEL_Thread::joinAllThreads();
        TwoServerTest::TearDown();
    }
    // The returned path is also the name in the data keys, so tests must pass it on unchanged to
    // find the file again.
    std::string file(const std::string& name, size_t size)
    {
        const std::string path = mDir + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    // One backup of the files to the servers (1: first, 2: second, 3: both).
    void backup(const std::vector<std::string>& files, const char* bid, int servers)
    {
        // The servers are bits, not a count: 3 has both bits set and gives the first and then the
        // second server, while 2 gives the second alone.
        std::vector<pipedrive::Server> to;
        if (servers & 1) {
            to.push_back(pipetest::nodeOn(zarntest::kServer));
        }
        if (servers & 2) {
            to.push_back(pipetest::nodeOn(kSecondServer));
        }
        pipetest::storeBackup(*mpDriver, bid, kBlock, files, to);
    }
    // Gives every file the same backup id. A message with mixed ids or another server order has to
    // be built by hand, as some tests below do.
    QEL_InquireMessage request(int32_t kind, int32_t latestOnly, const std::vector<std::string>& files,
                               const std::string& bid, int servers)
    {
        QEL_InquireMessage message(kind, latestOnly);
        for (const std::string& name : files) {
            message.addDataKey(QEL_DataKey(QEL_WString(name.c_str()), QEL_WString(bid.c_str())));
        }
        if (servers & 1) {
            message.addServer(first());
        }
        if (servers & 2) {
            message.addServer(second());
        }
        return message;
    }
    QEL_SessionFactory& factory() { return mpDriver->factory(); }
    // The failure's text reaches the test's output.
    QEL_OnlyPointer<QEL_InquiredMessage> inquire(const QEL_InquireMessage& message)
    {
        try {
            return factory().doInquire(message);
        } catch (const QEL_Exception& e) {
            ADD_FAILURE() << pipetest::narrow(e.getMessage());
            // ADD_FAILURE does not stop the test, so the exception is passed on; otherwise a
            // caller would go on without a result to look at.
            throw;
        }
    }

    std::unique_ptr<pipedrive::Driver> mpDriver;
};

// Sorting makes the comparison independent of the order of the keys. Duplicates are kept, so a
// backup listed twice would still fail the test.
std::vector<std::string> bids(const QEL_InquiredMessage& result)
{
    std::vector<std::string> out;
    const QEL_List<QEL_DataKey> keys = result.getDataKeys();
    for (int32_t i = 0; i < keys.size(); ++i) {
        out.push_back(str(keys.get(i).getBackupId()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One combination of missing request parts. The name becomes the suffix of the test's name, so it
// may hold only letters, digits and underscores.
struct EmptyCase {
    const char* name;
    bool withKeys;
    bool withServers;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const EmptyCase& c, std::ostream* os)
{
    *os << c.name;
}

class InquiryEmpty : public InquiryTest, public ::testing::WithParamInterface<EmptyCase> {};

// A matching backup is stored first, so an empty result comes from what the request leaves out and
// not from an empty server.
TEST_P(InquiryEmpty, GivesAnEmptyResult)
{
    const std::string path = file("a.dat", 5000);
    backup({path}, kBidA, 1);
    const EmptyCase& c = GetParam();
    QEL_InquireMessage message(0, 0);
    if (c.withKeys) {
        message.addDataKey(QEL_DataKey(QEL_WString(path.c_str()), QEL_WString(kBidA)));
    }
    if (c.withServers) {
        message.addServer(first());
    }
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(message);
    EXPECT_EQ(pResult->getDataKeys().size(), 0);
    EXPECT_EQ(pResult->getStubKeys().size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, InquiryEmpty,
                         ::testing::Values(EmptyCase{"NoServers", true, false}, EmptyCase{"NoKeys", false, true},
                                           EmptyCase{"Neither", false, false}),
                         [](const ::testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

// Compares the inquiry's answer with the catalogue rows: the location takes its description from
// the stub and its restore information from the container.
TEST_F(InquiryTest, AStubBecomesALocationOfItsContainerWithItsRestoreInfo)
{
    const std::string path = file("a.dat", 5000);
    backup({path}, kBidA, 1);
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(request(0, 0, {path}, kBidA, 1));
    const QEL_DataKey key(QEL_WString(path.c_str()), QEL_WString(kBidA));
    const QEL_List<QEL_MuxKey> locations = pResult->getLocations(key);
    ASSERT_EQ(locations.size(), 1);
    // The containers lie in the file space "lumomux" and the stubs in "lumo". The tests of this
    // fixture read both to learn what the backup really stored.
    const std::vector<BRV_Catalogue::ObjectRow> containers = objects("lumomux");
    const std::vector<BRV_Catalogue::ObjectRow> stubs = objects("lumo");
    ASSERT_EQ(containers.size(), 1u);
    ASSERT_EQ(stubs.size(), 1u);
    EXPECT_EQ(str(locations.get(0).getFullBackupDescription()), stubs[0].descr);
    ASSERT_TRUE(locations.get(0).hasRestoreInfo());
    EXPECT_EQ(locations.get(0).peekRestoreInfo().getObjectValue(), containers[0].id);
    // The description is kept for later lookups by its key, with the
    // object information the stub stores; the key's size is the stub's.
    const QEL_SimpleSessionFactory::ObjDescKey descKey(key, locations.get(0).getFullBackupDescription());
    const VornObjectInfo info = factory().getObjectInfo(descKey);
    EXPECT_EQ(info.info.iBlockSizeBrevik, static_cast<int32_t>(kBlock));
    EXPECT_EQ(pResult->getFileSize(key), static_cast<double>(info.mFileAttributes.fl_size));
}

// Both files go into a single backup call, so their two stubs must lead to the same container id
// even though each has its own data key.
TEST_F(InquiryTest, TwoStubsOfOneContainerAreTwoLocationsOfIt)
{
    const std::string a = file("a.dat", 5000);
    const std::string b = file("b.dat", 7000);
    backup({a, b}, kBidA, 1);
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(request(1, 0, {a, b}, kBidA, 1));
    ASSERT_EQ(pResult->getDataKeys().size(), 2);
    const uint64_t container = objects("lumomux").at(0).id;
    for (const std::string& name : {a, b}) {
        const QEL_List<QEL_MuxKey> locations =
            pResult->getLocations(QEL_DataKey(QEL_WString(name.c_str()), QEL_WString(kBidA)));
        ASSERT_EQ(locations.size(), 1) << name;
        EXPECT_EQ(locations.get(0).peekRestoreInfo().getObjectValue(), container);
    }
}

// The container is deleted while its stub stays. Kind 3 must still give a location, but one
// without restore information and without message 460, which kind 0 logs in the same situation.
TEST_F(InquiryTest, KindThreeLooksAtNoContainerAndUsesAPooledSession)
{
    const std::string a = file("a.dat", 5000);
    backup({a}, kBidA, 1);
    // Without containers the stub still becomes a location.
    const uint64_t container = objects("lumomux").at(0).id;
    {
        // The inner block ends the transaction and the session before the inquiry starts, so the
        // inquiry meets the committed state.
        QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = pcSession->createTransaction();
        // The object id is split into its high and low 32 bits, in that order: 0x0000000100000002
        // would become {1, 2}.
        pTransaction->delete_object(
            dsStruct64_t{static_cast<uint32_t>(container >> 32), static_cast<uint32_t>(container)});
        pTransaction->commit(QEL_MsgString(5007, "VQM5007E"));
    }
    const int32_t pooledBefore = mpDriver->pool()->countResources();
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(request(3, 0, {a}, "", 1));
    const QEL_List<QEL_MuxKey> locations =
        pResult->getLocations(QEL_DataKey(QEL_WString(a.c_str()), QEL_WString(kBidA)));
    ASSERT_EQ(locations.size(), 1);
    EXPECT_FALSE(locations.get(0).hasRestoreInfo());
    EXPECT_TRUE(mpLog->texts(460).empty());
    // The pool must not have shrunk, and it must hold at least one session even if it was empty
    // before the inquiry.
    EXPECT_GE(mpDriver->pool()->countResources(), std::max(pooledBefore, 1));
}

// The counterpart to the kind 3 test: with kind 0 a stub whose container is gone yields no data
// key, and the log names it once by its description.
TEST_F(InquiryTest, AStubWithoutContainerIsReportedAndLeftOut)
{
    const std::string a = file("a.dat", 5000);
    backup({a}, kBidA, 1);
    const uint64_t container = objects("lumomux").at(0).id;
    {
        QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = pcSession->createTransaction();
        pTransaction->delete_object(
            dsStruct64_t{static_cast<uint32_t>(container >> 32), static_cast<uint32_t>(container)});
        pTransaction->commit(QEL_MsgString(5007, "VQM5007E"));
    }
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(request(0, 0, {a}, kBidA, 1));
    EXPECT_EQ(pResult->getDataKeys().size(), 0);
    ASSERT_EQ(mpLog->texts(460).size(), 1u);
    EXPECT_NE(mpLog->texts(460)[0].find(objects("lumo").at(0).descr), std::string::npos);
}

// Latest-only pruning must compare backup ids, not single stubs. Both copies carry the same id, so
// both stay as locations of one key whether pruning is on or off.
TEST_F(InquiryTest, TwoCopiesOfOneBackupAreOneKeyWithTwoLocationsAlsoLatestOnly)
{
    const std::string a = file("a.dat", 5000);
    // Two copies on the first server, as two backups of one backup id.
    backup({a}, kBidA, 1);
    backup({a}, kBidA, 1);
    ASSERT_EQ(objects("lumo").size(), 2u);
    for (int32_t latestOnly : {0, 1}) {
        QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(request(1, latestOnly, {a}, "", 1));
        ASSERT_EQ(pResult->getDataKeys().size(), 1) << latestOnly;
        EXPECT_EQ(pResult->getLocations(QEL_DataKey(QEL_WString(a.c_str()), QEL_WString(kBidA))).size(), 2)
            << latestOnly;
    }
}

// The backups are stored in the order A, C, B, with C alone on the second server. The newest is
// therefore neither the last one stored nor on the first server, and it can be found only by
// comparing ids across servers.
TEST_F(InquiryTest, LatestOnlyKeepsOnlyTheNewestBackupAcrossServers)
{
    const std::string a = file("a.dat", 5000);
    backup({a}, kBidA, 1);
    backup({a}, kBidC, 2);
    backup({a}, kBidB, 1);
    QEL_OnlyPointer<QEL_InquiredMessage> pAll = inquire(request(1, 0, {a}, "", 3));
    EXPECT_EQ(bids(*pAll), (std::vector<std::string>{kBidA, kBidB, kBidC}));
    QEL_OnlyPointer<QEL_InquiredMessage> pLatest = inquire(request(1, 1, {a}, "", 3));
    EXPECT_EQ(bids(*pLatest), (std::vector<std::string>{kBidC}));
    // Whichever server comes first.
    QEL_InquireMessage reversed(1, 1);
    // Here the newest backup is met first, so the older ones from the first server must not
    // displace it or be added to it.
    reversed.addDataKey(QEL_DataKey(QEL_WString(a.c_str()), QEL_WString()));
    reversed.addServer(second());
    reversed.addServer(first());
    EXPECT_EQ(bids(*inquire(reversed)), (std::vector<std::string>{kBidC}));
}

TEST_F(InquiryTest, AnIncrementalStubIsFoundByTheFileNameInItsText)
{
    const std::string a = file("a.dat", 5000);
    backup({a}, kBidA, 1);
    // The path stands in the middle of the text, so a match has to search within the text and not
    // compare it as a whole.
    const std::string text = "files: " + a + " other.dat";
    factory().writeIncrementalStub(first(), QEL_CString(text.c_str()),
                                   QEL_CString((std::string(kBidA) + "_INCR").c_str()));
    // This stub belongs to the same backup id but does not name the file. It must be left out,
    // which is why exactly one stub is expected below.
    factory().writeIncrementalStub(first(), QEL_CString("files: unrelated.dat"),
                                   QEL_CString((std::string(kBidA) + "_OTHER").c_str()));
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(request(0, 0, {a}, kBidA, 1));
    const QEL_List<QEL_StubKey> stubs = pResult->getStubKeys();
    ASSERT_EQ(stubs.size(), 1);
    EXPECT_EQ(str(stubs.get(0).getName()), text);
    EXPECT_EQ(str(stubs.get(0).getObjectKey()), std::string(kBidA) + "_INCR");
    EXPECT_NE(stubs.get(0).getValue1(), 0u);
    EXPECT_EQ(str(stubs.get(0).getServerInfo().getServerName()), zarntest::kServer);
}

// One backup gives one new-style stub, and a second stub is added by hand under the old-style
// name. An inquiry for the key must find both, hence two locations.
TEST_F(InquiryTest, AnOldStyleStubIsFound)
{
    const std::string a = file("a.dat", 5000);
    backup({a}, kBidA, 1);
    const BRV_Catalogue::ObjectRow stub = objects("lumo").at(0);
    // The same stub again under the old-style name: the whole text as
    // low-level name.
    {
        QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
        // Description and object information are copied from the real stub, so the two objects
        // differ in their names and still refer to the same container.
        storeObject(*pcSession, "lumo", "", "\\\\.\\" + a, stub.descr, {}, stub.objInfo);
    }
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(request(0, 0, {a}, kBidA, 1));
    EXPECT_EQ(pResult->getLocations(QEL_DataKey(QEL_WString(a.c_str()), QEL_WString(kBidA))).size(), 2);
}

// The queries an inquiry asks the server for: per key its new-style and its
// old-style stub, per backup id its incremental stubs and its containers.
// The incremental stubs are one query a backup id, matched against every
// key's name: each key still gets the stubs that name it, in their order.
struct QueryCase {
    const char* name;
    std::vector<int> backupOfFile;  // per file the backup it is in (0: A, 1: B)
    uint64_t queries;               // brvBeginQuery calls of the inquiry
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

class InquiryQueries : public InquiryTest, public ::testing::WithParamInterface<QueryCase> {};

// Checks the number of queries and also that the shared incremental query loses nothing: the
// locations and the stubs of each key are compared as well. Each case needs at least three files
// in backup A, because the stub texts below use its first three and at() throws if one is missing.
TEST_P(InquiryQueries, AreTwoAKeyAndTwoABackup)
{
    const QueryCase& c = GetParam();
    const char* const ids[] = {kBidA, kBidB};
    std::vector<std::string> paths;
    std::vector<std::string> inBackup[2];
    for (size_t i = 0; i < c.backupOfFile.size(); ++i) {
        paths.push_back(file("f" + std::to_string(i) + ".dat", 100 + i));
        // Sorts the files by backup while paths keeps the overall order. In the two-backup case A
        // receives f0, f2, f4 and f6, and B the others.
        inBackup[c.backupOfFile[i]].push_back(paths.back());
    }
    for (int b = 0; b < 2; ++b) {
        // A case that uses only backup A leaves the second list empty, and no backup is run for
        // it.
        if (!inBackup[b].empty()) {
            backup(inBackup[b], ids[b], 1);
        }
    }
    // Backup A's incremental stubs: one names its first two files, one its
    // third, one none of them.
    const std::string both = "files: " + inBackup[0].at(0) + " " + inBackup[0].at(1);
    const std::string third = "files: " + inBackup[0].at(2);
    factory().writeIncrementalStub(first(), QEL_CString(both.c_str()),
                                   QEL_CString((std::string(kBidA) + "_INCR1").c_str()));
    factory().writeIncrementalStub(first(), QEL_CString(third.c_str()),
                                   QEL_CString((std::string(kBidA) + "_INCR2").c_str()));
    factory().writeIncrementalStub(first(), QEL_CString("files: unrelated.dat"),
                                   QEL_CString((std::string(kBidA) + "_INCR3").c_str()));
    QEL_InquireMessage message(0, 0);
    for (size_t i = 0; i < paths.size(); ++i) {
        message.addDataKey(QEL_DataKey(QEL_WString(paths[i].c_str()), QEL_WString(ids[c.backupOfFile[i]])));
    }
    message.addServer(first());

    // The count is read right before and after the inquiry, so queries begun while storing the
    // files are not included. It is kept per thread, so the inquiry has to begin its queries on
    // the calling thread.
    const uint64_t before = QEL_Brevik::QueryCore::begunOnThisThread();
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(message);
    EXPECT_EQ(QEL_Brevik::QueryCore::begunOnThisThread() - before, c.queries);

    for (size_t i = 0; i < paths.size(); ++i) {
        const QEL_DataKey key(QEL_WString(paths[i].c_str()), QEL_WString(ids[c.backupOfFile[i]]));
        EXPECT_EQ(pResult->getLocations(key).size(), 1) << paths[i];
    }
    std::vector<std::string> stubs;
    const QEL_List<QEL_StubKey> found = pResult->getStubKeys();
    for (int32_t i = 0; i < found.size(); ++i) {
        stubs.push_back(str(found.get(i).getName()) + " | " + str(found.get(i).getObjectKey()));
    }
    // In the keys' order, each key's stubs in the query's order.
    std::vector<std::string> expected;
    // A stub naming two files is expected twice, once for each key. With two backups, f0 and f2
    // each give INCR1, f4 gives INCR2, and the remaining files give nothing, so three entries
    // result.
    for (const std::string& path : paths) {
        if (path == inBackup[0][0] || path == inBackup[0][1]) {
            expected.push_back(both + " | " + kBidA + "_INCR1");
        } else if (path == inBackup[0][2]) {
            expected.push_back(third + " | " + kBidA + "_INCR2");
        }
    }
    EXPECT_EQ(stubs, expected);
}

// The counts are two per file plus two per backup: 2 * 8 + 2 = 18, 2 * 3 + 2 = 8, and 2 * 8 + 2 *
// 2 = 20. The last case shows that a second backup adds two queries, however many files it holds.
INSTANTIATE_TEST_SUITE_P(
    Keys, InquiryQueries,
    ::testing::Values(QueryCase{"eight_files_of_one_backup", {0, 0, 0, 0, 0, 0, 0, 0}, 2 * 8 + 2},
                      QueryCase{"three_files_of_one_backup", {0, 0, 0}, 2 * 3 + 2},
                      QueryCase{"four_files_in_each_of_two_backups", {0, 1, 0, 1, 0, 1, 0, 1}, 2 * 8 + 2 * 2}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

}  // namespace
