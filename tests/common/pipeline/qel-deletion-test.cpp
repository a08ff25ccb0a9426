// Deletions of what an inquiry of the same factory found, over stand-in
// roots whose objects were stored by backups through the session factory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"
#include "tools/pipedrive/pipe-driver.h"
#include "pipeline-test-support.h"
#include "two-server-test-support.h"
#include "tests/common/pipeline/stored-backup.h"

namespace {

using zarntest::str;

constexpr uint32_t kBlock = 4096;
constexpr const char* kBid = "2026122700000001";

// Runs backup, inquiry and deletion through the one factory of mpDriver, because a deletion
// accepts only locations which its own factory found. The outcome is then read from the objects
// left on both servers and from the logged 2003 messages, one for each deleted object.
class DeletionTest : public pipetest::TwoServerTest {
protected:
    void SetUp() override
    {
        TwoServerTest::SetUp();
        mpDriver = std::make_unique<pipedrive::Driver>(mConfig, kBlock);
        // The deletion sessions find the servers' option files through it.
        QEL_System::setenv("BRVI_CONFIG", mConfig.c_str());
    }
    void TearDown() override
    {
        QEL_System::setenv("BRVI_CONFIG", "");
        // The driver is destroyed and the threads are joined before the base fixture tears down,
        // so that no pipeline thread is still running by then.
        mpDriver.reset();
        QEL_Thread::joinAllThreads();
        TwoServerTest::TearDown();
    }
    std::string file(const std::string& name)
    {
        const std::string path = mDir + "/" + name;
        // 5000 bytes exceed kBlock, so the content does not fit into a single block. The temporary
        // stream closes at the end of the statement, which leaves the file complete before its
        // path is returned.
        std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
        return path;
    }
    // servers is a bit mask: 1 is the first server, 2 the second, 3 both. inquire reads it the
    // same way.
    void backup(const std::vector<std::string>& files, int servers, const char* bid = kBid)
    {
        std::vector<pipedrive::Server> to;
        if (servers & 1) {
            to.push_back(pipetest::nodeOn(zarntest::kServer));
        }
        if (servers & 2) {
            to.push_back(pipetest::nodeOn(kSecondServer));
        }
        pipetest::storeBackup(*mpDriver, bid, kBlock, files, to);
    }
    QEL_OnlyPointer<QEL_InquiredMessage> inquire(int32_t kind, const std::vector<std::string>& files, int servers)
    {
        QEL_InquireMessage message(kind, 0);
        for (const std::string& name : files) {
            // The key takes kBid whatever was stored, so a backup made under another id is not
            // asked for here.
            message.addDataKey(QEL_DataKey(QEL_WString(name.c_str()), QEL_WString(kBid)));
        }
        if (servers & 1) {
            message.addServer(first());
        }
        if (servers & 2) {
            message.addServer(second());
        }
        return factory().doInquire(message);
    }
    void deleteObject(uint64_t id)
    {
        QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = pcSession->createTransaction();
        // The catalogue gives the id as one 64-bit number while the transaction wants it in two
        // halves: 0x100000002 becomes {1, 2}.
        pTransaction->delete_object(dsStruct64_t{static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)});
        pTransaction->commit(QEL_MsgString(5007, "VQM5007E"));
    }
    QEL_SessionFactory& factory() { return mpDriver->factory(); }

    // Held by pointer so that TearDown can end the driver at a chosen point, ahead of the base
    // fixture.
    std::unique_ptr<pipedrive::Driver> mpDriver;
};

TEST_F(DeletionTest, AKeyWithLocationsOnTwoServersIsDeletedOnEach)
{
    const std::string a = file("a.dat");
    backup({a}, 3);
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(0, {a}, 3);
    // One location per server for the single key. Each location stands for a stub in lumo and a
    // container in lumomux, which gives the 2 x 2 = 4 deletion messages expected below.
    ASSERT_EQ(pResult->getLocations(QEL_DataKey(QEL_WString(a.c_str()), QEL_WString(kBid))).size(), 2);
    factory().doDelete(*pResult);
    EXPECT_TRUE(objects("lumo").empty());
    EXPECT_TRUE(objects("lumomux").empty());
    EXPECT_TRUE(secondObjects("lumo").empty());
    EXPECT_TRUE(secondObjects("lumomux").empty());
    EXPECT_EQ(mpLog->texts(2003).size(), 4u);
}

struct ServerCase {
    const char* name;
    bool brviConfig;  // BRVI_CONFIG in the environment of the deletion
    bool secondOnly;  // the backup is on the second server, another one on the first
};

void PrintTo(const ServerCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeletionServers : public DeletionTest, public ::testing::WithParamInterface<ServerCase> {};

// Each location is deleted on the server that holds it, whatever the
// environment says: the factory's option file names the servers' files.
// Both roots hand out the same object ids, so a deletion on the wrong
// server would take another backup's objects there.
TEST_P(DeletionServers, EachLocationIsDeletedOnItsServer)
{
    const ServerCase& c = GetParam();
    const char* const other = "2026122700000009";
    const std::string a = file("a.dat");
    if (c.secondOnly) {
        // The other backup goes to the first server, so that objects exist there which a
        // misdirected deletion would hit.
        backup({file("b.dat")}, 1, other);
        backup({a}, 2);
    } else {
        backup({a}, 3);
    }
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(0, {a}, c.secondOnly ? 2 : 3);
    // Changed only after backup and inquiry, so that the deletion alone runs under the varied
    // environment. The rows without the variable expect the same result as those with it.
    QEL_System::setenv("BRVI_CONFIG", c.brviConfig ? mConfig.c_str() : "");
    factory().doDelete(*pResult);
    EXPECT_TRUE(secondObjects("lumo").empty());
    EXPECT_TRUE(secondObjects("lumomux").empty());
    // With secondOnly the first server keeps the stub and the container of the other backup, one
    // object in each file space; otherwise both are emptied.
    const size_t left = c.secondOnly ? 1 : 0;
    ASSERT_EQ(objects("lumo").size(), left);
    ASSERT_EQ(objects("lumomux").size(), left);
    if (c.secondOnly) {
        // The description begins with the 16-character backup id, which proves that the survivor
        // is the other backup and not the one to be deleted.
        EXPECT_EQ(objects("lumo").at(0).descr.substr(0, 16), other);
        EXPECT_EQ(objects("lumomux").at(0).descr.substr(0, 16), other);
    }
    // 59 is the number with which a deletion lacking an option file is refused, so none may turn
    // up here.
    EXPECT_TRUE(mpLog->texts(59).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, DeletionServers,
                         ::testing::Values(ServerCase{"BothWithBrviConfig", true, false},
                                           ServerCase{"BothWithoutBrviConfig", false, false},
                                           ServerCase{"SecondWithBrviConfig", true, true},
                                           ServerCase{"SecondWithoutBrviConfig", false, true}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// Without an option file the storage client would choose the server: the
// deletion is refused before any session opens.
TEST_F(DeletionTest, AFactoryWithoutAnOptionFileRefusesTheDeletion)
{
    const std::string a = file("a.dat");
    backup({a}, 1);
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(0, {a}, 1);
    // This driver has an empty configuration path, while the result comes from the fixture's
    // factory. The expected error is 59 and not the one for a foreign result, so the option file
    // is checked first.
    pipedrive::Driver none("", kBlock);
    const std::unique_ptr<QEL_Exception> pError =
        zarntest::thrown<QEL_Exception>([&] { none.factory().doDelete(*pResult); });
    ASSERT_TRUE(pError);
    EXPECT_EQ(pError->getMessage().getNumber(), 59);
    EXPECT_EQ(objects("lumo").size(), 1u);
    EXPECT_EQ(objects("lumomux").size(), 1u);
}

TEST_F(DeletionTest, AFileSharingItsContainerLosesItsStubOnlyAndTheLastTakesTheContainer)
{
    const std::string a = file("a.dat");
    const std::string b = file("b.dat");
    // Both files go into one container: two stubs in lumo, one object in lumomux.
    backup({a, b}, 1);
    // The inquiry result is a temporary that lives until the end of the full expression, so it
    // outlasts the deletion.
    factory().doDelete(*inquire(0, {a}, 1));
    ASSERT_EQ(objects("lumo").size(), 1u);
    EXPECT_EQ(objects("lumomux").size(), 1u);
    EXPECT_EQ(mpLog->texts(2003).size(), 1u);
    // The last file of the container: its stub, then the container.
    factory().doDelete(*inquire(0, {b}, 1));
    EXPECT_TRUE(objects("lumo").empty());
    EXPECT_TRUE(objects("lumomux").empty());
    // The log gathers over the whole test: entry 0 is the stub of a, entry 1 the stub of b and
    // entry 2 the container, whose name carries the backup id and an underscore. The order shows
    // that the stub goes before its container.
    const std::vector<std::string> texts = mpLog->texts(2003);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[1].find(b), std::string::npos);
    EXPECT_NE(texts[2].find(std::string(kBid) + "_"), std::string::npos);
}

TEST_F(DeletionTest, AContainerAlreadyGoneLeavesTheStubDeletion)
{
    const std::string a = file("a.dat");
    backup({a}, 1);
    // Takes the container away behind the factory's back, leaving a stub that refers to nothing.
    deleteObject(objects("lumomux").at(0).id);
    // Kind 3 reports the stub without looking at containers.
    factory().doDelete(*inquire(3, {a}, 1));
    EXPECT_TRUE(objects("lumo").empty());
    // The one message belongs to the stub. The missing container neither fails the deletion nor is
    // logged as deleted.
    EXPECT_EQ(mpLog->texts(2003).size(), 1u);
}

TEST_F(DeletionTest, IncrementalStubsAloneAreDeletedOneByOne)
{
    factory().writeIncrementalStub(first(), QEL_CString("files: a.dat"), QEL_CString("2026122700000001_I1"));
    factory().writeIncrementalStub(second(), QEL_CString("files: b.dat"), QEL_CString("2026122700000001_I2"));
    // Filled by hand and not by an inquiry: a stub key brings its object id and its server along,
    // and the deletion accepts it as it is. The objects lie in lumometa, apart from the backups'
    // stubs and containers.
    QEL_InquiredMessage result;
    result.addStubKey(QEL_WString("files: a.dat"), QEL_WString("2026122700000001_I1"), objects("lumometa").at(0).id,
                      first());
    result.addStubKey(QEL_WString("files: b.dat"), QEL_WString("2026122700000001_I2"),
                      secondObjects("lumometa").at(0).id, second());
    // Turns an exception into a test failure that shows its message text, and ends the test there.
    try {
        factory().doDelete(result);
    } catch (const QEL_Exception& e) {
        FAIL() << pipetest::narrow(e.getMessage());
    }
    EXPECT_TRUE(objects("lumometa").empty());
    EXPECT_TRUE(secondObjects("lumometa").empty());
    const std::vector<std::string> texts = mpLog->texts(2003);
    // One message per stub and none for a container, in the order in which the keys were added.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("2026122700000001_I1"), std::string::npos);
    EXPECT_NE(texts[0].find("files: a.dat"), std::string::npos);
}

TEST_F(DeletionTest, ALocationNoInquiryOfThisFactoryProducedDeletesNothing)
{
    const std::string a = file("a.dat");
    backup({a}, 1);
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(0, {a}, 1);
    // Same configuration and block size as the fixture's driver, so the origin of the result is
    // the only difference that can cause the refusal.
    pipedrive::Driver other(mConfig, kBlock);
    const std::unique_ptr<QEL_IllegalParameterException> pError =
        zarntest::thrown<QEL_IllegalParameterException>([&] { other.factory().doDelete(*pResult); });
    ASSERT_TRUE(pError);
    EXPECT_NE(pipetest::narrow(pError->getMessage()).find("result from inquire"), std::string::npos);
    EXPECT_EQ(objects("lumo").size(), 1u);
    EXPECT_EQ(objects("lumomux").size(), 1u);
}

TEST_F(DeletionTest, TwoContainersAnsweringOneNameAreRefused)
{
    const std::string a = file("a.dat");
    backup({a}, 1);
    const BRV_Catalogue::ObjectRow container = objects("lumomux").at(0);
    {
        QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
        // Same hl, and an ll that merely has a 9 appended: the deletion's search for the container
        // answers with both objects.
        storeObject(*pcSession, "lumomux", container.hl, container.ll + "9", container.descr, {});
    }
    // Kind 3 does not look at containers, so the ambiguity first shows up in the deletion.
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(3, {a}, 1);
    const std::unique_ptr<QEL_IllegalStateException> pError =
        zarntest::thrown<QEL_IllegalStateException>([&] { factory().doDelete(*pResult); });
    ASSERT_TRUE(pError);
    EXPECT_NE(pipetest::narrow(pError->getMessage()).find("No unique stream object found for delete"),
              std::string::npos);
    // The stub survives as well: without a unique container the deletion removes nothing at all.
    EXPECT_EQ(objects("lumo").size(), 1u);
    EXPECT_EQ(objects("lumomux").size(), 2u);
}

}  // namespace

namespace {

TEST_F(DeletionTest, AServerThatCannotBeReachedEndsTheDeletionWithItsCode)
{
    const std::string a = file("a.dat");
    backup({a}, 3);
    // Both servers are still reachable here, so the result holds a location on each and only the
    // deletion meets the failure.
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = inquire(0, {a}, 3);
    // The second server's session is opened at its first deletion, which
    // then finds no option file.
    std::filesystem::remove(mDir + "/" + kSecondServer + ".opt");
    const std::unique_ptr<QEL_Exception> pError =
        zarntest::thrown<QEL_Exception>([&] { factory().doDelete(*pResult); });
    ASSERT_TRUE(pError);
    EXPECT_EQ(pError->getMessage().getNumber(), 5014);
    const std::string text = str(pError->getMessage().getText());
    // The storage client's own code, not a code 0 that reads as success.
    EXPECT_NE(text.find("(code "), std::string::npos) << text;
    EXPECT_EQ(text.find("(code 0)"), std::string::npos) << text;
    // What was deleted before the failure stays deleted.
    EXPECT_TRUE(objects("lumo").empty());
    // The servers are not handled as one unit: the first one's stub is gone for good, while the
    // second keeps its stub and container.
    EXPECT_EQ(secondObjects("lumo").size(), 1u);
    EXPECT_EQ(secondObjects("lumomux").size(), 1u);
}

}  // namespace
