/*
 * Tests sending archive objects and the simulated restore, with return codes, exceptions and block
 * ownership as the main concerns. The helper sendOne sets the filespace, opens a transaction,
 * creates a send operation and sends one block of 100 bytes, without committing. Tests steer the
 * outcome through faults in the option file, the server's capacity or a session in simulation
 * mode. Errors while opening the object are expected as exceptions, whereas API errors for the
 * block itself come back as the return code.
 */
#include "common/storage/qel-brevik-archive-operation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-fakegetdata.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-brevik-stubfilesonlysend-operation.h"
#include "common/storage/qel-brevik-zarnsession.h"
#include "common/storage/qel-datablockallocator.h"
#include "common/storage/session-description.h"
#include "tests/common/storage/zarn-test-support.h"

using namespace zarntest;

namespace {

class SendTest : public ZarnTest {
protected:
    // A session whose simulation settings leave the server's data untouched.
    QEL_CountedPointer<QEL_Brevik::Session> doNothingSession()
    {
        // The session is built directly from a description instead of through session(), because
        // that is where the simulation settings are handed in.
        QEL_FakeMode fake;
        fake.setEnabled(true);
        fake.setServerMode(QEL_FakeMode::DO_NOTHING);
        const std::string optionFile = mDir + "/" + kServer + ".opt";
        const Session_Description description(QEL_WString(kNode), QEL_Brevik::nullString(), QEL_WString(kPassword),
                                              QEL_WString("LUMO SAP WINDOWS"), QEL_WString(optionFile.c_str()),
                                              QEL_WString(), QEL_ZarnServerKey(QEL_WString(kServer)));
        return QEL_CountedPointer<QEL_Brevik::Session>(new QEL_Brevik::ZarnSession(description, fake));
    }

    // The send_block answer for one block of 100 bytes; with fromAllocator
    // the block owns a buffer of a heap allocator.
    uint16_t sendOne(QEL_Brevik::Session& session, const std::string& ll, bool fromAllocator = false)
    {
        // The filespace has to be set before the transaction, and its name is repeated in the
        // object name below.
        EXPECT_EQ(session.set_filespace(QEL_CString("lumomux"), QEL_CString("VORNV3"), QEL_CString("rr")), 0);
        // There is no commit in this helper, so the transaction is aborted when it goes out of
        // scope and the object does not stay on the server.
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
        QEL_OnlyPointer<brvObjName> pName =
            new_object_name(QEL_CString("lumomux"), QEL_WString(), QEL_WString(ll.c_str()));
        QEL_Brevik::Object_Attributes attributes(toStruct64(100), QEL_WString("STANDARD"), 0, nullptr, false);
        QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> pSend =
            pTransaction->createSendOperation(QEL_WString("D"), pName, attributes);
        std::string data(100, 'x');
        if (fromAllocator) {
            // This block owns heap memory and is counted among the live blocks, which is what the
            // release test observes.
            QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator(new QEL_DataBlockAllocator());
            return pSend->send_block(pcAllocator->createDataBlock(100));
        }
        // This block refers to the local string, so it can be used only within this call.
        return pSend->send_block(blockOver(data));
    }
};

// One way for send_block to end: the faults to inject, the kind of session to use and the expected
// result.
struct ReleaseCase {
    const char* name;
    const char* optionLines;
    bool doNothing;
    int expected;  // return code, or -1 when send_block throws
};

void PrintTo(const ReleaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SendReleaseTest : public SendTest, public ::testing::WithParamInterface<ReleaseCase> {};

// The block is gone when send_block is over, whatever the outcome.
TEST_P(SendReleaseTest, BlockIsReleasedWhateverTheOutcome)
{
    const ReleaseCase& c = GetParam();
    // The option file has to be in place before the session that uses it is opened.
    writeOptionFile(kServer, c.optionLines);
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = c.doNothing ? doNothingSession() : session();
    // The count is taken after the session is open, so that the comparison at the end covers just
    // what the send creates and releases.
    const int64_t before = QEL_DataBlock::getLiveCount();
    if (c.expected < 0) {
        // The exception is caught inside the helper, so the count below is read after the stack
        // has been unwound.
        auto e = thrown<QEL_Brevik::Exception>([&] { sendOne(*pcSession, "\\A", true); });
        EXPECT_NE(e, nullptr);
    } else {
        EXPECT_EQ(sendOne(*pcSession, "\\A", true), c.expected);
    }
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), before);
}

// The cases cover a normal send, an API error that is returned, a success without bytes taken that
// is thrown, and a simulated send that skips the data.
INSTANTIATE_TEST_SUITE_P(Outcomes, SendReleaseTest,
                         ::testing::Values(ReleaseCase{"sent", "", false, 0},
                                           ReleaseCase{"api_error", "FAULT brvSendData 1 3014\n", false, 3014},
                                           ReleaseCase{"nothing_taken", "FAULT brvSendData 1 0\n", false, -1},
                                           ReleaseCase{"stub_files_only", "", true, 0}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SendTest, ApiErrorsOfTheBlockAreReturnedNotThrown)
{
    writeOptionFile(kServer, "FAULT brvSendData 1 3014\n");
    // The session is a temporary and lives until the end of the full expression, hence throughout
    // the call.
    EXPECT_EQ(sendOne(*session(), "\\A"), 3014);
}

TEST_F(SendTest, FullServerAnswers157)
{
    // With a capacity of 10 the server cannot take the block of 100 bytes. The code 157 is
    // returned, not thrown.
    changeConfig([](BRV_ServerConfig& c) { c.capacity = 10; });
    EXPECT_EQ(sendOne(*session(), "\\A"), 157);
}

// A success that takes nothing would otherwise be asked again for ever.
TEST_F(SendTest, SuccessWithoutBytesTakenRaises)
{
    // The fault reports success for the first data call without taking any bytes.
    writeOptionFile(kServer, "FAULT brvSendData 1 0\n");
    auto e = thrown<QEL_Brevik::Exception>([&] { sendOne(*session(), "\\A"); });
    ASSERT_NE(e, nullptr);
    EXPECT_NE(str(e->what()).find("took no bytes"), std::string::npos);
}

TEST_F(SendTest, OpeningFailureRaisesAndNoObjectIsLeftOpen)
{
    // The fault hits the first attempt to open an object, before any data is sent.
    writeOptionFile(kServer, "FAULT brvSendObj 1 3014\n");
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    auto e = thrown<QEL_Brevik::Exception>([&] { sendOne(*pcSession, "\\A"); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 3014);
    // Storing another object on the same session shows that the failed one no longer occupies it.
    // The fault applies to the first call alone, so this one goes through.
    storeObject(*pcSession, "lumomux", "", "\\B", "D", {"abc"});
}

TEST_F(SendTest, UnknownManagementClassFailsAtTheBinding)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    ASSERT_EQ(pcSession->set_filespace(QEL_CString("lumo"), QEL_CString("VORNV3"), QEL_CString("rr")), 0);
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = pcSession->createTransaction();
    QEL_OnlyPointer<brvObjName> pName = new_object_name(QEL_CString("lumo"), QEL_WString(), QEL_WString("\\A"));
    QEL_Brevik::Object_Attributes attributes(toStruct64(1), QEL_WString("NOSUCHCLASS"), 0, nullptr, false);
    // The management class is checked when the send operation is created, so the exception comes
    // from there and no block is sent.
    auto e =
        thrown<QEL_Brevik::Exception>([&] { pTransaction->createSendOperation(QEL_WString("D"), pName, attributes); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), BRV_RC_CLASS_UNKNOWN);
}

// In the simulation mode that leaves the server's data alone, the stub is
// stored without data and with a size estimate of 0.
TEST_F(SendTest, StubFilesOnlyOperationSendsNoData)
{
    // The first 100 data calls would fail with 3014. A result of 0 therefore shows that the
    // operation did not make such a call.
    writeOptionFile(kServer, "FAULT brvSendData 1-100 3014\n");
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = doNothingSession();
    EXPECT_EQ(sendOne(*pcSession, "\\A"), 0);
    std::vector<BRV_Catalogue::ObjectRow> rows;
    {
        ASSERT_EQ(pcSession->set_filespace(QEL_CString("lumomux")), 0);
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = pcSession->createTransaction();
        QEL_OnlyPointer<brvObjName> pName = new_object_name(QEL_CString("lumomux"), QEL_WString(), QEL_WString("\\B"));
        QEL_Brevik::Object_Attributes attributes(toStruct64(100), QEL_WString("STANDARD"), 0, nullptr, false);
        QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> pSend =
            pTransaction->createSendOperation(QEL_WString("D"), pName, attributes);
        // The transaction itself chooses the simulated operation from the session's settings; the
        // calling code is the same as for a real send.
        EXPECT_NE(dynamic_cast<QEL_Brevik::StubFilesOnlySend_Operation*>(pSend.get()), nullptr);
        std::string data(100, 'x');
        EXPECT_EQ(pSend->send_block(blockOver(data)), 0);
        // The send operation is destroyed before the commit, so that it has ended by the time its
        // transaction does.
        pSend = nullptr;
        pTransaction->commit(QEL_MsgString(5005, "VQM5005E"));
    }
    rows = objects("lumomux");
    ASSERT_EQ(rows.size(), 1u) << "the first transaction was aborted when it went";
    // Both figures are 0 although the attributes announced 100 bytes and a block of 100 bytes was
    // handed over.
    EXPECT_EQ(rows[0].size, 0u);
    EXPECT_EQ(rows[0].estimate, 0u);
}

// The payload length placed in the header and the code receive_block should answer with.
struct FakeReadCase {
    uint32_t payloadLength;
    uint16_t rc;
};

void PrintTo(const FakeReadCase& c, std::ostream* os)
{
    *os << c.payloadLength << "-byte payload";
}

class FakeGetTest : public SendTest, public ::testing::WithParamInterface<FakeReadCase> {};

// The simulated restore reads what the simulation allocator prepared: it
// ends at a header whose payload length is 0.
TEST_P(FakeGetTest, PreparedHeaderDecides)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = doNothingSession();
    QEL_OnlyPointer<QEL_Brevik::Session::GetData> pGetData = pcSession->createGetData(dsStruct64_t{0, 7});
    // In this mode the session supplies the simulated reader through the ordinary createGetData
    // call.
    ASSERT_NE(dynamic_cast<QEL_Brevik::FakeGetData*>(pGetData.get()), nullptr);
    QEL_OnlyPointer<QEL_Brevik::Session::Get_Operation> pGet = pGetData->createGetOperation(dsStruct64_t{0, 7});
    char buffer[64] = {};
    // The payload length is a four-byte field at offset 8 of the header, written in the byte order
    // of the machine. The rest of the buffer stays zero.
    std::memcpy(buffer + 8, &GetParam().payloadLength, 4);
    brvDataBlk block;
    std::memset(&block, 0, sizeof block);
    block.stVersion = BRV_DATABLK_VERSION;
    block.bufferPtr = buffer;
    block.bufferLen = sizeof buffer;
    // The preset count of 11 makes the effect visible: it is kept when there is more data and set
    // to 0 at the end.
    block.numBytes = 11;
    EXPECT_EQ(pGet->receive_block(&block), GetParam().rc);
    EXPECT_EQ(block.numBytes, GetParam().rc == BRV_RC_MORE_DATA ? 11u : 0u);
    // The reader works in the caller's buffer and does not replace the pointer.
    EXPECT_EQ(block.bufferPtr, buffer);
    // Restoring through begin is not available in the simulation and raises 2041, whichever header
    // was prepared.
    auto e = thrown<QEL_Brevik::Exception>([&] { pGetData->begin(dsStruct64_t{0, 7}); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 2041);
}

// A length of 44 lets the restore go on and 0 ends it, so the pair covers both sides of the
// decision.
INSTANTIATE_TEST_SUITE_P(Headers, FakeGetTest,
                         ::testing::Values(FakeReadCase{44, BRV_RC_MORE_DATA}, FakeReadCase{0, BRV_RC_FINISHED}));

}  // namespace
