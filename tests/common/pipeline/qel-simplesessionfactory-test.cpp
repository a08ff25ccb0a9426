/*
 * Checks the parts of the session factory that need no server: the stored object block,
 * descriptions kept under a two-part key, host name shortening, the comparison of server entries
 * and the life of the session pool. Most tests build the factory with a null pool and do not start
 * it; only the pool test passes a real one, and it shares ownership so that it can look at the
 * pool after the factory is gone. Refusals are compared by their error number, with 0 for a call
 * that raised nothing.
 */
#include "common/pipeline/qel-simplesessionfactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/communication/qel-stringserialization.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;
using Factory = QEL_SimpleSessionFactory;
using ObjDescKey = Factory::ObjDescKey;

// Lets the tests keep descriptions as an inquiry does.
class KeepingFactory : public Factory {
public:
    using Factory::Factory;
    using Factory::keepObjectDescription;
};

class SimpleSessionFactoryTest : public pipetest::PipelineTest {
protected:
    void SetUp() override
    {
        pipetest::PipelineTest::SetUp();
        // Reading a key back from text has to create objects by their class, and an ObjDescKey
        // contains a data key, so both classes are registered before each test.
        QEL_Serializable::registerClass(new QEL_DataKey());
        QEL_Serializable::registerClass(new ObjDescKey());
    }

    // The options path does not exist, so the tests do not depend on an options file of the
    // machine.
    std::shared_ptr<Factory::SessionPool> pool()
    {
        return std::make_shared<Factory::SessionPool>(QEL_WString("/nonexistent/brvi.opt"), 4, false,
                                                      QEL_WString("AUTO"), 0);
    }

    // pcPool may be null when start is false; the factory then works for everything that needs no
    // session.
    QEL_CountedPointer<KeepingFactory> factory(const std::shared_ptr<Factory::SessionPool>& pcPool, bool start)
    {
        return QEL_CountedPointer<KeepingFactory>(new KeepingFactory(
            pcPool, QEL_WString("backup"), QEL_WString("/nonexistent/brvi.opt"), QEL_FakeMode(), start));
    }
};

QEL_DataKey key(const char* file, const char* bid)
{
    return QEL_DataKey(QEL_WString(file), QEL_WString(bid));
}

// Writes in the byte order of the machine, as the struct it is compared with is laid out. The
// caller must leave room for four bytes after at.
void put32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
// Eight bytes instead of four: offset 64 fills bytes 64 to 71.
void put64(std::vector<uint8_t>& b, size_t at, int64_t v)
{
    std::memcpy(b.data() + at, &v, 8);
}

TEST_F(SimpleSessionFactoryTest, CreateObjectInfoGivesTheStoredBlock)
{
    auto pcFactory = factory(nullptr, false);
    VornObjectInfo info =
        pcFactory->createObjectInfo(key("/data/f1", "2024010112000001"), 262144, 4, 3, 2, int64_t(0x123456789));
    // Starts all zero, so every byte not set below, gaps between fields included, must be zero in
    // the stored block as well.
    std::vector<uint8_t> expected(128, 0);
    put32(expected, 0, 33);
    // The size needs more than 32 bits: 0x123456789 is 4886718345, and a cut to 32 bits would
    // leave 0x23456789 and fail the comparison.
    put64(expected, 64, int64_t(0x123456789));  // fl_size; every other attribute 0
    expected[80] = 1;                           // readToEOS
    put32(expected, 96, 4);                     // iRlCompression
    put32(expected, 100, 262144);               // iBlockSizeDisk
    put32(expected, 104, 262144);               // iBlockSizeBrevik
    put32(expected, 108, 3);                    // iNumMultiplex
    // The header length is not among the arguments; the factory supplies the 20 itself.
    put32(expected, 116, 20);                   // iHeaderLength
    put32(expected, 120, 2);                    // iFileNum
    const ObjInfo stored = composeStoredObjInfo(info);
    std::vector<uint8_t> bytes(128);
    std::memcpy(bytes.data(), &stored, sizeof stored);
    EXPECT_EQ(bytes, expected);
    // The attributes are held twice, beside and inside the stored info, and a change to one place
    // must reach the other.
    EXPECT_EQ(std::memcmp(&info.mFileAttributes, &info.info.fileAttributes, sizeof(FileAttributes)), 0)
        << "both copies of the attributes agree";
}

TEST_F(SimpleSessionFactoryTest, ObjDescKeyRoundTripsAndIsKeyedByBothParts)
{
    const ObjDescKey a(key("/data/f1", "2024010112000001"), QEL_WString("2024010112000001_SRV@X#d:0001 00001"));
    QEL_StringSerialization writer;
    writer.writeObject(&a);
    QEL_StringSerialization reader(writer.getString());
    std::unique_ptr<QEL_Serializable> pRead(reader.readObject());
    ASSERT_NE(pRead, nullptr);
    ObjDescKey& read = ObjDescKey::asObjDescKey(*pRead);
    EXPECT_TRUE(read.isEqual(a));
    // Equal keys need equal hash codes, or a key read back would not find what was kept under the
    // first one.
    EXPECT_EQ(read.hashCode(), a.hashCode());
    EXPECT_EQ(pipetest::narrow(read.getDataKey().getFileName()), "/data/f1");

    // Shares the description text with a and differs in the last digit of the backup id, so a
    // lookup by text alone would wrongly find the entry of a.
    const ObjDescKey b(key("/data/f1", "2024010112000002"), a.getDescription());
    EXPECT_FALSE(a.isEqual(b)) << "same description, other backup id";
    auto pcFactory = factory(nullptr, false);
    pcFactory->keepObjectDescription(a, new QEL_Object_Description());
    EXPECT_EQ(numberOf([&] { pcFactory->getObjectInfo(b); }), 9206);
    EXPECT_EQ(numberOf([&] { pcFactory->getObjectInfo(a); }), 0);

    // Also serializable, but of another class, so the cast refuses it with the number used for an
    // unknown key.
    QEL_DataKey notAKey = key("x", "y");
    EXPECT_EQ(numberOf([&] { ObjDescKey::asObjDescKey(notAKey); }), 9206);
}

TEST_F(SimpleSessionFactoryTest, DescriptionsAreFoundByTheirKeyOnly)
{
    auto pcFactory = factory(nullptr, false);
    const ObjDescKey k(key("/data/f1", "2024010112000001"), QEL_WString("desc"));
    EXPECT_EQ(numberOf([&] { pcFactory->getObjectDescription(k); }), 9206);
    EXPECT_EQ(numberOf([&] { pcFactory->getObjectInfo(k); }), 9206);
    // The factory keeps this very object and not a duplicate, as the address check below shows.
    // The file number 7 is set beforehand and comes back through getObjectInfo, which answers from
    // the kept description.
    auto* pDescription = new QEL_Object_Description();
    pDescription->mObjectInfo.info.iFileNum = 7;
    pcFactory->keepObjectDescription(k, pDescription);
    EXPECT_EQ(pcFactory->getObjectDescription(k), pDescription);
    EXPECT_EQ(pcFactory->getObjectInfo(k).info.iFileNum, 7);
}

struct HostCase {
    const char* name;
    const char* host;
    const char* expected;
};

// Makes googletest print the case name instead of the raw bytes of the struct.
void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShortHostname : public ::testing::TestWithParam<HostCase> {};

TEST_P(ShortHostname, CutsBeforeTheFirstDot)
{
    EXPECT_EQ(std::string(Factory::shortHostname(QEL_CString(GetParam().host)).data()), GetParam().expected);
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation. A leading dot gives an empty host name, not an error.
INSTANTIATE_TEST_SUITE_P(Hosts, ShortHostname,
                         ::testing::Values(HostCase{"NoDot", "dbhost", "dbhost"},
                                           HostCase{"Domain", "dbhost.example.org", "dbhost"},
                                           HostCase{"LeadingDot", ".x", ""}),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

TEST_F(SimpleSessionFactoryTest, ServerEntriesDifferingOnlyInSettingsShareOneSession)
{
    QEL_ServerInfo a;
    a.setServerName(QEL_WString("SRV1"));
    a.setNodeName(QEL_WString("NODE1"));
    a.setPassword(QEL_WString("first"));
    // Starts equal to a and then gets another password, label and options. None of these takes
    // part in the key, whereas the node name of c does.
    QEL_ServerInfo b(a);
    b.setPassword(QEL_WString("second"));
    b.setServerLabel(QEL_WString("MC2"));
    b.setSessionOptions(QEL_WString("-x"));
    QEL_ServerInfo c(a);
    c.setNodeName(QEL_WString("NODE2"));
    EXPECT_EQ(Factory::ZARNServerHash::hash(a), Factory::ZARNServerHash::hash(b));
    Factory::SessionMap sessions(47);
    // An empty session pointer is enough, because only the keys are looked up.
    sessions.put(a, Factory::SessionPointer());
    EXPECT_TRUE(sessions.containsKey(b));
    EXPECT_FALSE(sessions.containsKey(c));
}

TEST_F(SimpleSessionFactoryTest, PoolStartsOnlyWhenAskedAndIsStoppedAtTheEnd)
{
    for (const bool start : {false, true}) {
        std::shared_ptr<Factory::SessionPool> pcPool = pool();
        auto pcFactory = factory(pcPool, start);
        // The states are combined as a mask, so either of the two counts as started.
        EXPECT_EQ(pcPool->isInState(QEL_Service::READY | QEL_Service::RUNNING), start);
        EXPECT_EQ(pcFactory->getSessionPool(), pcPool);
        // Drops the last reference to the factory, so its destructor runs here; pcPool keeps the
        // pool itself alive for the checks below.
        pcFactory = QEL_CountedPointer<KeepingFactory>();
        EXPECT_TRUE(pcPool->isInState(QEL_Service::STOPPED)) << "start=" << start;
        // The qualified name calls the version of QEL_Service itself and bypasses an override in
        // the pool class.
        EXPECT_TRUE(pcPool->QEL_Service::isIdle()) << "its thread was joined";
    }
}

TEST_F(SimpleSessionFactoryTest, FixedAnswersAndOperationsStillToCome)
{
    auto pcFactory = factory(nullptr, false);
    EXPECT_EQ(pipetest::narrow(pcFactory->getRawDevicePrefix()), "\\\\.\\");
    QEL_ServerInfo server;
    QEL_List<Factory::MetaInfoKey> found;
    // The stub operations need the pool: without one they refuse with
    // VQM9203E, except a deletion of nothing, which needs no session.
    EXPECT_EQ(numberOf([&] { pcFactory->writeMetaInfoStub(server, QEL_CString("d")); }), 9203);
    EXPECT_EQ(numberOf([&] { pcFactory->queryMetaInfoStubs(server, QEL_CString("d*"), found); }), 9203);
    // The list is still empty because the query above was refused.
    EXPECT_EQ(numberOf([&] { pcFactory->deleteMetaInfoStubs(found); }), 0);
    KeepingFactory other(nullptr, QEL_WString("backup"), QEL_WString(""), QEL_FakeMode(), false);
    // Assigning another factory is refused, while assigning a factory to itself passes without an
    // error.
    EXPECT_EQ(numberOf([&] { other = *pcFactory; }), 9201);
    EXPECT_EQ(numberOf([&] { other = other; }), 0);
}

}  // namespace
