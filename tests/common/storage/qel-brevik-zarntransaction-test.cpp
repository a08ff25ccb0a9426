#include "common/storage/qel-brevik-zarntransaction.h"

#include <gtest/gtest.h>

#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-brevik-zarnsession.h"
#include "common/storage/qel-zarnexception.h"
#include "library/base/qel-system.h"
#include "tests/common/storage/zarn-test-support.h"

using namespace zarntest;

namespace {

class ZarnTransactionTest : public ZarnTest {
protected:
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> begin(QEL_Brevik::Session& s) { return s.createTransaction(); }
    // The tests hold the transaction by its base type, while the operation count and the live
    // state are read from ZarnTransaction. A cast to a reference throws std::bad_cast on a wrong
    // type, so no null check is needed.
    static QEL_Brevik::ZarnTransaction& zarn(QEL_OnlyPointer<QEL_Brevik::Session::Transaction>& p)
    {
        return dynamic_cast<QEL_Brevik::ZarnTransaction&>(*p);
    }
    // The message a caller gives to commit(). Its text is expected at the front of the raised
    // message, ahead of the text from the API.
    static QEL_MsgString head() { return QEL_MsgString(5005, "VQM5005E"); }
    // Stores one object of 64 bytes in a single block and returns the id that delete_object()
    // takes.
    uint64_t storeOne(QEL_Brevik::Session& s, const std::string& ll)
    {
        return storeObject(s, "lumo", "\\HL", ll, "D", {std::string(64, 'x')});
    }
};

TEST_F(ZarnTransactionTest, CommittingTwiceRaisesWithTheTextOf2041)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = begin(*pcSession);
    pTransaction->commit(head());
    // The first commit ended the transaction, so this one finds it no longer live and raises with
    // 2041.
    auto e = thrown<QEL_ZarnException>([&] { pTransaction->commit(head()); });
    ASSERT_NE(e, nullptr);
    const std::string text = str(e->getMessage().getText());
    const std::string apiText = str(QEL_Brevik::MsgText(pcSession->getHandle(), 2041));
    // Position 0 means that the caller's text opens the message. The API's own text follows
    // somewhere after it and is closed by a line feed.
    EXPECT_EQ(text.find(str(head().getText())), 0u) << text;
    EXPECT_NE(text.find(apiText + "\n"), std::string::npos) << text;
    EXPECT_NE(apiText.find("BRV2041E"), std::string::npos);
}

TEST_F(ZarnTransactionTest, NextOperationRestartsAtTheServersLimit)
{
    // The limit is lowered before the session exists, so the transaction created from it already
    // reports 3.
    changeConfig([](BRV_ServerConfig& c) { c.maxObjPerTxn = 3; });
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = begin(*pcSession);
    EXPECT_EQ(zarn(pTransaction).getMaxOperations(), 3);
    std::vector<int32_t> counts;
    for (int i = 0; i < 7; ++i) {
        pTransaction->next_operation(head());
        counts.push_back(zarn(pTransaction).getOperations());
    }
    // With a limit of 3 the fourth call does not count to 4: it restarts the transaction and is
    // the first operation of the new one. The seventh does the same, which leaves the count at 1
    // and the transaction live.
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 1}));
    EXPECT_TRUE(zarn(pTransaction).isLive());
}

// One scripted end. After the call number, the FAULT line gives the return code and, if there is
// one, the reason.
struct EndCase {
    const char* faults;
    uint16_t result;  // of end(commit)
    bool unlinks;     // a failed end detaches the API session
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << "faults " << ::testing::PrintToString(c.faults);
}

class TransactionEndTest : public ZarnTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TransactionEndTest, EndAnswersTheCodeOrTheReason)
{
    const EndCase& c = GetParam();
    writeOptionFile(kServer, c.faults);
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    // Kept for the last check: getHandle() opens a new API session after a detach, so a different
    // handle shows that the failed end unlinked the old one.
    const uint32_t handle = pcSession->getHandle();
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = pcSession->createTransaction();
    auto& transaction = dynamic_cast<QEL_Brevik::ZarnTransaction&>(*pTransaction);
    EXPECT_EQ(transaction.end(true), c.result);
    EXPECT_FALSE(transaction.isLive());
    EXPECT_EQ(transaction.end(true), 2041) << "not live any more: no API call";
    EXPECT_EQ(pcSession->getHandle() != handle, c.unlinks);
}

// The reason replaces the code just for 2302: "2302 157" answers 157, while "0 157" is a success
// and its reason is ignored. 3014 has no reason and is answered as it is. Both failures cost the
// session its API session.
INSTANTIATE_TEST_SUITE_P(Codes, TransactionEndTest,
                         ::testing::Values(EndCase{"", 0, false}, EndCase{"FAULT brvEndTxn 1 0 157\n", 0, false},
                                           EndCase{"FAULT brvEndTxn 1 2302 157\n", 157, true},
                                           EndCase{"FAULT brvEndTxn 1 3014\n", 3014, true}));

// A commit the server rolls back (2302: here because an object is still
// being sent) reports the reason's text, and the session opens afresh.
TEST_F(ZarnTransactionTest, CommitRolledBackRaisesWithTheReason)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint32_t handle = pcSession->getHandle();
    ASSERT_EQ(pcSession->set_filespace(QEL_CString("lumo"), QEL_CString("VORNV3"), QEL_CString("rr")), 0);
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = pcSession->createTransaction();
    QEL_OnlyPointer<brvObjName> pName = new_object_name(QEL_CString("lumo"), QEL_WString("\\HL"), QEL_WString("\\LL"));
    QEL_Brevik::Object_Attributes attributes(toStruct64(100), QEL_WString("STANDARD"), 0, nullptr, false);
    QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> pSend =
        pTransaction->createSendOperation(QEL_WString("D"), pName, attributes);
    std::string data(100, 'd');
    // All of the 100 announced bytes are sent, but the send operation is not ended. That open
    // object is what makes the server roll back the commit below.
    EXPECT_EQ(pSend->send_block(blockOver(data)), 0);

    auto e = thrown<QEL_ZarnException>([&] { pTransaction->commit(head()); });
    ASSERT_NE(e, nullptr);
    // The raised message is expected to hold the text of the reason, 2041, and not that of the
    // general code 2302.
    const std::string reasonText = str(QEL_Brevik::MsgText(handle, 2041));
    EXPECT_NE(str(e->getMessage().getText()).find(reasonText), std::string::npos) << str(e->getMessage().getText());
    pSend = nullptr;
    EXPECT_NE(pcSession->getHandle(), handle);
    EXPECT_TRUE(objects("lumo").empty());
}

TEST_F(ZarnTransactionTest, AbortAndThrowReasonAbortsAndRaisesWithTheReasonsText)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = begin(*pcSession);
    auto e = thrown<QEL_ZarnException>(
        [&] { pTransaction->abortAndThrowReason(QEL_MsgString(5008, "VQM5008E"), BRV_RC_IO_ERROR); });
    ASSERT_NE(e, nullptr);
    EXPECT_NE(str(e->getMessage().getText()).find(str(QEL_Brevik::MsgText(pcSession->getHandle(), BRV_RC_IO_ERROR))),
              std::string::npos);
    // Raising alone would not be enough: the transaction must also have been aborted by the time
    // the exception arrives.
    EXPECT_FALSE(zarn(pTransaction).isLive());
}

TEST_F(ZarnTransactionTest, DestroyingALiveTransactionAbortsIt)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    ASSERT_EQ(pcSession->set_filespace(QEL_CString("lumo"), QEL_CString("VORNV3"), QEL_CString("rr")), 0);
    {
        // The block ends without commit or abort. Locals are destroyed in reverse order, so the
        // send operation goes before the transaction, whose destruction then has to abort what was
        // sent.
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = begin(*pcSession);
        QEL_OnlyPointer<brvObjName> pName =
            new_object_name(QEL_CString("lumo"), QEL_WString("\\HL"), QEL_WString("\\LL"));
        QEL_Brevik::Object_Attributes attributes(toStruct64(4), QEL_WString("STANDARD"), 0, nullptr, false);
        QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> pSend =
            pTransaction->createSendOperation(QEL_WString("D"), pName, attributes);
        std::string data = "data";
        EXPECT_EQ(pSend->send_block(blockOver(data)), 0);
    }
    EXPECT_TRUE(objects("lumo").empty());
    // Storing again proves that no transaction was left open in the API session, which would stand
    // in the way of a new one.
    storeOne(*pcSession, "\\LL");
    EXPECT_EQ(objects("lumo").size(), 1u) << "the session is usable again";
}

// The server's object limit answers a delete with 2070: the transaction is
// restarted and the delete made again in the new one.
TEST_F(ZarnTransactionTest, DeleteAnswered2070IsRepeatedInTheRestartedTransaction)
{
    // A limit of one object makes the second delete in the same transaction run into 2070.
    changeConfig([](BRV_ServerConfig& c) { c.maxObjPerTxn = 1; });
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint64_t first = storeOne(*pcSession, "\\A");
    const uint64_t second = storeOne(*pcSession, "\\B");
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = begin(*pcSession);
    // No next_operation: the server's own limit is what is tested here.
    pTransaction->delete_object(toStruct64(int64_t(first)));
    pTransaction->delete_object(toStruct64(int64_t(second)));
    // The count is 1 and not 2 because the second delete was made again as the first operation of
    // the restarted transaction.
    EXPECT_EQ(zarn(pTransaction).getOperations(), 1);
    pTransaction->commit(head());
    // Both objects are gone, so the restart committed the first delete and did not roll it back.
    EXPECT_TRUE(objects("lumo").empty());
}

TEST_F(ZarnTransactionTest, DeleteAnswered2070TwiceRaisesAndDeletesNothing)
{
    // Both the delete and its one repetition are answered 2070. A third try would succeed, so the
    // exception also proves that there is none.
    writeOptionFile(kServer, "FAULT brvDeleteObj 1-2 2070\n");
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint64_t id = storeOne(*pcSession, "\\A");
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = begin(*pcSession);
    auto e = thrown<QEL_Brevik::Exception>([&] { pTransaction->delete_object(toStruct64(int64_t(id))); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 2070);
    // The transaction can still be committed after the failed delete, and that commit must not
    // remove the object.
    pTransaction->commit(head());
    EXPECT_EQ(objects("lumo").size(), 1u);
}

TEST_F(ZarnTransactionTest, DeleteFailureRaisesWithTheCode)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = begin(*pcSession);
    // No object was stored in this test, so the id is unknown to the server. This code is raised
    // as it comes, unlike the first 2070, which leads to a repetition.
    auto e = thrown<QEL_Brevik::Exception>([&] { pTransaction->delete_object(toStruct64(12345)); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), BRV_RC_OBJ_UNKNOWN);
}

// One value of VORN_FUNCTION_DELETE with its effect on two deletes: whether the objects go, and
// how many warnings are logged.
struct DisableCase {
    const char* value;
    bool deleted;
    size_t warnings;
};

void PrintTo(const DisableCase& c, std::ostream* os)
{
    *os << "value " << ::testing::PrintToString(c.value);
}

class DeleteDisabledTest : public ZarnTest, public ::testing::WithParamInterface<DisableCase> {};

TEST_P(DeleteDisabledTest, DisableSkipsTheApiAndWarnsOnce)
{
    const DisableCase& c = GetParam();
    // Set before the transaction makes its first delete; the deletes themselves raise nothing when
    // they are switched off.
    QEL_System::setenv("VORN_FUNCTION_DELETE", c.value);
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint64_t first = storeObject(*pcSession, "lumo", "\\HL", "\\A", "D", {"a"});
    const uint64_t second = storeObject(*pcSession, "lumo", "\\HL", "\\B", "D", {"b"});
    {
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = pcSession->createTransaction();
        pTransaction->delete_object(toStruct64(int64_t(first)));
        pTransaction->delete_object(toStruct64(int64_t(second)));
        pTransaction->commit(QEL_MsgString(5005, "VQM5005E"));
    }
    // Cleared once the transaction is finished, because the variable would otherwise still switch
    // off deletion in later tests of this process.
    QEL_System::setenv("VORN_FUNCTION_DELETE", "");
    EXPECT_EQ(objects("lumo").empty(), c.deleted);
    // Two deletes are made, so a count of 1 shows that the warning is not repeated for the second.
    EXPECT_EQ(mpLog->texts(5021).size(), c.warnings);
}

// The comparison respects case: "DISABLE" keeps both objects, while "disable" deletes them just as
// an empty value does.
INSTANTIATE_TEST_SUITE_P(Values, DeleteDisabledTest,
                         ::testing::Values(DisableCase{"DISABLE", false, 1}, DisableCase{"disable", true, 0},
                                           DisableCase{"", true, 0}));

}  // namespace
