/*
 * Runs archive, backup, management class and filespace queries against a test server and checks
 * their return codes and results. SetUp opens one session and archives two objects in filespace
 * lumo; the tests query through that session, or replace it with one whose option file injects
 * faults. The helper run drives a whole archive query and returns its codes. A query occupies the
 * session while it exists, so each one must be destroyed before the next begins.
 */
#include "common/storage/archive-query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/storage/abackup-query.h"
#include "common/storage/backup-query.h"
#include "common/storage/fs-query.h"
#include "common/storage/mc-query.h"
#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/query.h"
#include "tests/common/storage/zarn-test-support.h"

using namespace zarntest;

namespace {

class QueryTest : public ZarnTest {
protected:
    // The base class is set up first, as session and storeObject come from the test environment it
    // provides.
    void SetUp() override
    {
        ZarnTest::SetUp();
        mpcSession = session();
        // The ID of the first object is kept so that tests can recognise it in a response. The
        // second object gives wildcard queries another match.
        mFirst = storeObject(*mpcSession, "lumo", "", "\\one", "D1", {"1"});
        storeObject(*mpcSession, "lumo", "", "\\two", "D2", {"22"});
    }
    // Codes of get_next until the query ends.
    std::vector<uint16_t> run(const char* lowLevel, const char* description)
    {
        QEL_OnlyPointer<brvObjName> pName = new_object_name(QEL_CString("lumo"), QEL_WString(), QEL_WString(lowLevel));
        // The name and the record are declared before the query, so they are destroyed after it
        // and outlive its use of them.
        brvArchQueryRec record;
        Archive_Query::buildQuery(record, pName.get(), description);
        Archive_Query query(mpcSession.get(), &record);
        std::vector<uint16_t> codes;
        uint16_t rc = 0;
        // The code that ends the query is recorded too, so two matches give three entries. The
        // limit of 10 turns a query that does not end into a failed comparison instead of a hang.
        do {
            rc = query.get_next();
            codes.push_back(rc);
        } while (rc == BRV_RC_MORE_DATA && codes.size() < 10);
        return codes;
    }
    QEL_CountedPointer<QEL_Brevik::Session> mpcSession;
    uint64_t mFirst = 0;
};

TEST_F(QueryTest, AnswersMoreDataPerObjectThenFinishedOrNoMatch)
{
    // Each of the two objects is answered with 2200 and the end with 121. When nothing matches,
    // the answer is a single 2, with no 121 after it.
    EXPECT_EQ(run("\\*", "*"), (std::vector<uint16_t>{2200, 2200, 121}));
    EXPECT_EQ(run("\\one", "D1"), (std::vector<uint16_t>{2200, 121}));
    EXPECT_EQ(run("\\none", "*"), (std::vector<uint16_t>{2}));
}

TEST_F(QueryTest, ResponseCarriesTheObject)
{
    QEL_OnlyPointer<brvObjName> pName = new_object_name(QEL_CString("lumo"), QEL_WString(), QEL_WString("\\one"));
    brvArchQueryRec record;
    Archive_Query::buildQuery(record, pName.get(), "D1");
    Archive_Query query(mpcSession.get(), &record);
    ASSERT_EQ(query.get_next(), BRV_RC_MORE_DATA);
    EXPECT_EQ(std::string(query.response().objName.ll), "\\one");
    EXPECT_EQ(std::string(query.response().descr), "D1");
    // The ID arrives as two 32-bit halves. The high half is widened before the shift, because
    // shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ((uint64_t(query.response().objId.hi) << 32) | query.response().objId.lo, mFirst);
    EXPECT_EQ(query.handle(), mpcSession->getHandle());
}

// The query ends with the object, also before its last response, so the
// API session is free for the next call.
TEST_F(QueryTest, DestroyingTheQueryEndsIt)
{
    {
        // The query is left without a single get_next, the case in which no final code has ended
        // it.
        QEL_OnlyPointer<brvObjName> pName = new_object_name(QEL_CString("lumo"), QEL_WString(), QEL_WString("\\*"));
        brvArchQueryRec record;
        Archive_Query::buildQuery(record, pName.get(), "*");
        Archive_Query query(mpcSession.get(), &record);
    }
    // The two objects and the final code make three entries, which shows that a new query could
    // begin on the same session.
    EXPECT_EQ(run("\\*", "*").size(), 3u);
}

TEST_F(QueryTest, MoreDataWithoutBytesCountsAsFinished)
{
    // Faults of an option file count from its first use: a file of its own.
    writeOptionFile("FAULTY", "FAULT brvGetNextQObj 1 2200\n");
    // The objects from SetUp still match, but the fault answers the first get_next with 2200 and
    // no object. The expected result is a lone 121, not a response without content.
    mpcSession = session("FAULTY");
    EXPECT_EQ(run("\\*", "*"), (std::vector<uint16_t>{121}));
}

TEST_F(QueryTest, UnexpectedCodesRaise)
{
    // Calls are counted per function. The first run begins normally and fails at its first
    // get_next with 3014; the second run makes the second brvBeginQuery call and fails there with
    // 3015.
    writeOptionFile("FAULTY", "FAULT brvGetNextQObj 1 3014\nFAULT brvBeginQuery 2 3015\n");
    mpcSession = session("FAULTY");
    auto e = thrown<QEL_Brevik::Exception>([&] { run("\\*", "*"); });
    // The helper gives null when nothing was thrown, so this has to stop the test before the
    // pointer is used.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 3014);
    e = thrown<QEL_Brevik::Exception>([&] { run("\\*", "*"); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 3015);
}

TEST_F(QueryTest, ListFunctionsFillTheResultList)
{
    // The list functions take no filespace, so it has to be set on the session beforehand.
    ASSERT_EQ(mpcSession->set_filespace(QEL_CString("lumo")), 0);
    QEL_Brevik::QueryResultList archived;
    EXPECT_EQ(QEL_Brevik::query_archive_files(*mpcSession, archived, QEL_WString("\\one"), QEL_WString("*")), 0);
    ASSERT_EQ(archived.size(), 1);
    EXPECT_EQ(struct64AsNative(archived.get(0).objectId), mFirst);
    EXPECT_EQ(str(archived.get(0).text1), "\\one");
    EXPECT_EQ(str(archived.get(0).text2), "D1");
    EXPECT_EQ(str(archived.get(0).text3), "0");
    QEL_Brevik::QueryResultList none;
    // Here an empty result counts as success: the call returns 0 and leaves the list empty, where
    // the plain query answers 2.
    EXPECT_EQ(QEL_Brevik::query_archive_files(*mpcSession, none, QEL_WString("\\zero"), QEL_WString("*")), 0);
    EXPECT_EQ(none.size(), 0);
    QEL_Brevik::QueryResultList backedUp;
    EXPECT_EQ(QEL_Brevik::query_backup_files(*mpcSession, backedUp, QEL_WString("\\one")), 0);
    EXPECT_EQ(backedUp.size(), 0) << "nothing is backed up on this server";
}

TEST_F(QueryTest, ManagementClassesAndFilespaces)
{
    brvMCQueryRec mcRecord;
    MC_Query::buildQuery(mcRecord);
    std::set<std::string> classes;
    {
        // The inner scope destroys this query before the filespace query below begins on the same
        // session. The classes go into a set because their order does not matter.
        MC_Query query(mpcSession.get(), &mcRecord);
        while (query.get_next() == BRV_RC_MORE_DATA) {
            classes.insert(query.response().mcName);
            EXPECT_NE(query.response().archCopyGroupName[0], '\0');
        }
    }
    EXPECT_EQ(classes, (std::set<std::string>{"STANDARD", "SHORT"}));

    brvFSQueryRec fsRecord;
    // Only the name is filled in below, so the other fields are zeroed to keep indeterminate
    // values out of the query.
    std::memset(&fsRecord, 0, sizeof fsRecord);
    fsRecord.fsName = "*";
    FS_Query query(mpcSession.get(), &fsRecord);
    // SetUp stored objects in lumo alone, so the wildcard yields one filespace and the next call
    // finishes.
    ASSERT_EQ(query.get_next(), BRV_RC_MORE_DATA);
    EXPECT_EQ(std::string(query.response().fsName), "lumo");
    EXPECT_EQ(std::string(query.response().fsType), "VORNV3");
    EXPECT_EQ(query.get_next(), BRV_RC_FINISHED);
}

}  // namespace
