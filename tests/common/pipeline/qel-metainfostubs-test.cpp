// Meta-information stubs of the simple session factory against stand-in
// server roots: written, listed and deleted on two servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/pipeline/qel-sessionfactory.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "library/base/qel-list.h"
#include "pipeline-test-support.h"
#include "two-server-test-support.h"

namespace {

using Factory = QEL_SimpleSessionFactory;
using pipetest::numberOf;
using zarntest::str;

// The factory and the fixture share one session pool, so a test can also look at how many sessions
// the factory's calls have opened.
class MetaInfoStubTest : public pipetest::TwoServerTest {
protected:
    void SetUp() override
    {
        TwoServerTest::SetUp();
        makeFactory();
    }
    void TearDown() override
    {
        // The factory lets go of the pool first, so that the reset below drops the fixture's own
        // share before the base class tears down the server roots.
        mpcFactory = QEL_CountedPointer<Factory>();
        mpPool.reset();
        TwoServerTest::TearDown();
    }
    // Drops an existing factory before replacing the pool, so the new factory starts with a pool
    // in which no session has been opened yet.
    void makeFactory()
    {
        mpcFactory = QEL_CountedPointer<Factory>();
        mpPool =
            std::make_shared<Factory::SessionPool>(QEL_WString(mConfig.c_str()), 4, false, QEL_WString("SIMPLE"), 0);
        mpcFactory = QEL_CountedPointer<Factory>(
            new Factory(mpPool, QEL_WString("backup"), QEL_WString(mConfig.c_str()), QEL_FakeMode(), false));
    }

    // Sorted, so that tests do not depend on the order in which a server lists its stubs.
    static std::vector<std::string> descriptions(const QEL_List<Factory::MetaInfoKey>& keys)
    {
        std::vector<std::string> result;
        for (int32_t i = 0; i < keys.size(); ++i) {
            result.push_back(str(keys.get(i).mDescription));
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    std::shared_ptr<Factory::SessionPool> mpPool;
    QEL_CountedPointer<Factory> mpcFactory;
};

// Follows three stubs through their whole life. Two go to the first server and one to the second,
// so a call that reached the wrong server would change the counts.
TEST_F(MetaInfoStubTest, WrittenListedWithStarAndDeletedOnTwoServers)
{
    mpcFactory->writeMetaInfoStub(first(), QEL_CString("2024010112000001 version 1"));
    mpcFactory->writeMetaInfoStub(first(), QEL_CString("2024010112000002 version 2"));
    mpcFactory->writeMetaInfoStub(second(), QEL_CString("2024010112000003 version 3"));

    // Stored as stubs without data: empty high-level name, the raw-device
    // prefix and the default prefix as low-level name, the management class.
    const std::vector<BRV_Catalogue::ObjectRow> rows = objects("lumometa");
    ASSERT_EQ(rows.size(), 2u);
    for (const BRV_Catalogue::ObjectRow& row : rows) {
        EXPECT_EQ(row.hl, "");
        EXPECT_EQ(row.ll, "\\\\.\\LUMO_VER");
        EXPECT_EQ(row.mc, "STANDARD");
        EXPECT_EQ(row.estimate, 0u);
    }
    EXPECT_EQ(secondObjects("lumometa").size(), 1u);

    QEL_List<Factory::MetaInfoKey> all;
    mpcFactory->queryMetaInfoStubs(first(), QEL_CString("*"), all);
    EXPECT_EQ(descriptions(all),
              (std::vector<std::string>{"2024010112000001 version 1", "2024010112000002 version 2"}));
    // A query appends to the list it is given. The two keys of the first server stay in front, and
    // the key of the second server lands at index 2.
    mpcFactory->queryMetaInfoStubs(second(), QEL_CString("*"), all);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(str(all.get(2).mServer.getServerName()), kSecondServer);

    QEL_List<Factory::MetaInfoKey> one;
    // The pattern is matched against the whole description, so the middle part needs a star on
    // both sides.
    mpcFactory->queryMetaInfoStubs(first(), QEL_CString("*000002*"), one);
    EXPECT_EQ(descriptions(one), (std::vector<std::string>{"2024010112000002 version 2"}));

    // Each key is deleted on its own server's session.
    mpcFactory->deleteMetaInfoStubs(all);
    EXPECT_TRUE(objects("lumometa").empty());
    EXPECT_TRUE(secondObjects("lumometa").empty());
    // Message 2003 is logged once for each deleted object, which makes three for the two servers
    // together.
    const std::vector<std::string> deleted = mpLog->texts(2003);
    ASSERT_EQ(deleted.size(), 3u);
    EXPECT_NE(deleted[0].find("LUMO_VER"), std::string::npos) << deleted[0];

    QEL_List<Factory::MetaInfoKey> none;
    mpcFactory->queryMetaInfoStubs(first(), QEL_CString("*"), none);
    EXPECT_EQ(none.size(), 0);
}

// The prefix is part of the stored name, so a query or a deletion reaches only the stubs under the
// prefix it is given. Deleting under "OTHER" must therefore leave the default stub in place.
TEST_F(MetaInfoStubTest, APrefixOfItsOwnIsListedOnlyUnderThatPrefix)
{
    mpcFactory->writeMetaInfoStub(first(), QEL_CString("kept apart"), QEL_CString("OTHER"));
    mpcFactory->writeMetaInfoStub(first(), QEL_CString("default"));
    QEL_List<Factory::MetaInfoKey> byDefault;
    QEL_List<Factory::MetaInfoKey> byOther;
    mpcFactory->queryMetaInfoStubs(first(), QEL_CString("*"), byDefault);
    mpcFactory->queryMetaInfoStubs(first(), QEL_CString("*"), QEL_CString("OTHER"), byOther);
    EXPECT_EQ(descriptions(byDefault), std::vector<std::string>{"default"});
    EXPECT_EQ(descriptions(byOther), std::vector<std::string>{"kept apart"});
    mpcFactory->deleteMetaInfoStubs(byOther, QEL_CString("OTHER"));
    ASSERT_EQ(objects("lumometa").size(), 1u);
    EXPECT_EQ(objects("lumometa")[0].ll, "\\\\.\\LUMO_VER");
}

TEST_F(MetaInfoStubTest, NothingStoredLeavesTheCollectionAsItWas)
{
    QEL_List<Factory::MetaInfoKey> keys;
    // This key was never stored and its object id is arbitrary. It shows that a query without
    // matches neither clears the list nor adds to it.
    keys.append(Factory::MetaInfoKey(QEL_CString("already there"), makeStruct64(7), first()));
    mpcFactory->queryMetaInfoStubs(first(), QEL_CString("*"), keys);
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(str(keys.get(0).mDescription), "already there");
}

// Sessions are opened on demand, so a count of zero proves that deleting an empty list returned
// before asking the pool for one.
TEST_F(MetaInfoStubTest, AnEmptyCollectionOpensNoSession)
{
    EXPECT_EQ(str(Factory::metaFilespaceName()), "lumometa");
    QEL_List<Factory::MetaInfoKey> empty;
    mpcFactory->deleteMetaInfoStubs(empty);
    EXPECT_EQ(mpPool->countResources(), 0);
}

TEST_F(MetaInfoStubTest, AnIncrementalStubIsFoundAgainWithItsText)
{
    // Incremental stubs need the full session factory, not the simple one of the fixture. It works
    // on the same pool and the same server roots.
    QEL_CountedPointer<QEL_SessionFactory> pcFactory(new QEL_SessionFactory(
        mpPool, QEL_WString("backup"), 32768, QEL_WString(mConfig.c_str()), false, QEL_FakeMode(), false));
    pcFactory->writeIncrementalStub(first(), QEL_CString("/oracle/df1.dbf /oracle/df2.dbf"),
                                    QEL_CString("2024010112000001 incremental"));
    const std::vector<BRV_Catalogue::ObjectRow> rows = objects("lumometa");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ll, "\\\\.\\INCR");
    EXPECT_EQ(rows[0].descr, "2024010112000001 incremental");
    // The text is the object information; there is no data.
    EXPECT_EQ(rows[0].size, 0u);
    // The object information holds exactly the characters of the text, without a terminating zero.
    EXPECT_EQ(std::string(rows[0].objInfo.begin(), rows[0].objInfo.end()), "/oracle/df1.dbf /oracle/df2.dbf");

    QEL_List<Factory::MetaInfoKey> found;
    pcFactory->queryIncrementalStubs(first(), QEL_CString("2024010112000001*"), found);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(str(found.get(0).mDescription), "2024010112000001 incremental");
    // The row holds the id as one 64-bit number and the key holds it in halves, so the low half is
    // compared with the lower 32 bits.
    EXPECT_EQ(found.get(0).mObjectId.lo, rows[0].id & 0xffffffffu);
    // Meta-information stubs and incremental stubs do not mix.
    QEL_List<Factory::MetaInfoKey> meta;
    // Both kinds lie in the same file space, and the low-level name tells them apart: the
    // incremental stub has INCR where the default query looks for LUMO_VER.
    pcFactory->queryMetaInfoStubs(first(), QEL_CString("*"), meta);
    EXPECT_EQ(meta.size(), 0);
}

struct StubFault {
    const char* name;
    const char* fault;  // option-file line of the first server
    int32_t expected;   // message number of the failure
    bool query;         // the query fails, else the write
};

void PrintTo(const StubFault& c, std::ostream* os)
{
    *os << c.name;
}

class MetaInfoStubFaultTest : public MetaInfoStubTest, public ::testing::WithParamInterface<StubFault> {};

// Each fault applies to the first server alone, and its line is written before the test first
// calls on that server. Every case checks the message number and what the failure left behind.
TEST_P(MetaInfoStubFaultTest, StorageFailuresBecomeTheirMessages)
{
    const StubFault& c = GetParam();
    writeOptionFile(zarntest::kServer, std::string(c.fault) + "\n");
    if (c.query) {
        // The failing query must add nothing to keys. The second server's query then appends its
        // one stub, so a final size of 1 confirms both.
        mpcFactory->writeMetaInfoStub(second(), QEL_CString("unaffected"));
        QEL_List<Factory::MetaInfoKey> keys;
        EXPECT_EQ(numberOf([&] { mpcFactory->queryMetaInfoStubs(first(), QEL_CString("*"), keys); }), c.expected);
        // The other server answers as before.
        mpcFactory->queryMetaInfoStubs(second(), QEL_CString("*"), keys);
        EXPECT_EQ(keys.size(), 1);
    } else {
        EXPECT_EQ(numberOf([&] { mpcFactory->writeMetaInfoStub(first(), QEL_CString("lost")); }), c.expected);
        // This must hold for a refused commit too, where the object had already been sent: without
        // the commit nothing may remain stored.
        EXPECT_TRUE(objects("lumometa").empty());
    }
}

// The first two rows take the write branch and tell a failed send (5006) from a failed commit
// (5007). The third takes the query branch and expects 9204.
INSTANTIATE_TEST_SUITE_P(Faults, MetaInfoStubFaultTest,
                         ::testing::Values(StubFault{"send_refused", "FAULT brvSendObj 1 2041", 5006, false},
                                           StubFault{"commit_refused", "FAULT brvEndTxn 1 3014", 5007, false},
                                           StubFault{"query_fails", "FAULT brvGetNextQObj 1 2041", 9204, true}),
                         [](const ::testing::TestParamInfo<StubFault>& info) { return std::string(info.param.name); });

}  // namespace
