/*
 * Exercises a session whose data blocks live in buffers borrowed from the storage API, from
 * allocation through sending to the return of unsent buffers. The session publishes an allocator
 * property; chainFor() turns it into an allocator chain, filled() takes a block from that chain
 * and copies a record in, and send_block hands the buffer over. Objects are read back through a
 * plain session, because the direct one refuses to restore. The buffer totals reach the log when a
 * session ends, so the tests close the session's scope before they call bufferCounts().
 */
#include "common/storage/qel-brevik-zarndirectiosession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/messages/qel-zarnserverkey.h"
#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-getdata.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-brevik-retrieve-operation.h"
#include "common/storage/qel-zarndirectiodatablockallocator.h"
#include "common/storage/qel-zarnexception.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "common/storage/session-description.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/storage/zarn-test-support.h"

using namespace zarntest;
using QEL_Brevik::Retrieve_Operation;
using QEL_Brevik::Session;
using QEL_Brevik::ZarnDirectIoSession;
using Allocator = QEL_ZarnDirectIoDataBlockAllocator;

namespace {

constexpr uint32_t kCapacity = 4096 + Retrieve_Operation::kHeaderLength;
// Key under which an open session's property is found in its PropertyTable.
const char16_t* const kDirectIoProperty = u"QEL_ZarnDirectIoDataBlockAllocator::Property";

// A stored record: header (magic, mux index 0, payload length, sequence) and
// a random payload.
std::string record(uint32_t sequence)
{
    std::string bytes(kCapacity, '\0');
    // The seed depends on the sequence alone, so record(3) is the same bytes wherever it is built,
    // and two different sequence numbers give different payloads.
    std::mt19937 random(sequence + 1);
    for (size_t i = Retrieve_Operation::kHeaderLength; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(random());
    }
    const uint32_t header[5] = {static_cast<uint32_t>(Retrieve_Operation::kBlockMagic), 0, 4096, 0, sequence};
    std::memcpy(bytes.data(), header, sizeof header);
    return bytes;
}

std::vector<std::string> records(uint32_t count)
{
    std::vector<std::string> result;
    // Sequence numbers run up from 0, so a comparison of whole vectors also checks the order of
    // the blocks.
    for (uint32_t i = 0; i < count; ++i) {
        result.push_back(record(i));
    }
    return result;
}

// A property that ends a chain as the aligned allocator's does.
class OtherEndProperty : public QEL_DataBlockAllocator::Property {
public:
    // Answers the aligned allocator's property name instead of its own class name, which is what
    // makes it count as another end of a chain.
    QEL_WString getClassName() const override { return QEL_WString(u"QEL_AlignedDataBlockAllocator::Property"); }
    // The caller owns the copy. The narrower return type is allowed because OtherEndProperty
    // derives from Property.
    OtherEndProperty* clone() const override { return new OtherEndProperty(*this); }
    bool isInstanceOf(const QEL_WString& name) const override
    {
        // Accepts its own reported name first and leaves the rest to the base class, so it still
        // passes as a plain Property.
        return name == getClassName() || QEL_DataBlockAllocator::Property::isInstanceOf(name);
    }
};

// The two halves of an upload in progress. Members are destroyed in reverse order, so the send
// operation goes before the transaction it was created from, even when a test leaves early.
struct Sending {
    QEL_OnlyPointer<Session::Transaction> pTransaction;
    QEL_OnlyPointer<Session::Send_Operation> pSend;
};

class DirectIoTest : public ZarnTest {
protected:
    QEL_CountedPointer<ZarnDirectIoSession> directSession(int32_t bufferCount)
    {
        const QEL_ZarnServerKey serverKey{QEL_WString(kServer)};
        // The description names the option file by its path. Faults for this server therefore have
        // to be written before directSession() is called.
        const std::string optionFile = mDir + "/" + kServer + ".opt";
        const Session_Description description(QEL_WString(kNode), QEL_Brevik::nullString(), QEL_WString(kPassword),
                                              QEL_WString("LUMO SAP WINDOWS"), QEL_WString(optionFile.c_str()),
                                              QEL_WString(), serverKey);
        // The buffer count is passed on as given, also above 255; any clamping is left to the
        // session.
        return QEL_CountedPointer<ZarnDirectIoSession>(
            new ZarnDirectIoSession(description, QEL_FakeMode(), bufferCount));
    }
    // The chain a storage task feeding the session builds.
    static QEL_CountedPointer<QEL_DataBlockAllocator> chainFor(Session& session)
    {
        // A table of its own, filled from the session's properties, so building a chain leaves the
        // session's table as it was. Callers declare the chain after the session, which makes the
        // chain go first at the end of the scope.
        QEL_DataBlockAllocator::PropertyTable table;
        table.addProperties(session.getSessionImpl()->getAllocatorProperties());
        return createAllocator(table);
    }
    Sending beginSend(Session& session, const std::string& lowLevel)
    {
        // Comes before the transaction and the object name, which uses the same filespace. The
        // check is not fatal because Google Test's ASSERT macros need a function that returns
        // void.
        EXPECT_EQ(session.set_filespace(QEL_CString("lumomux"), QEL_CString("VORNV3"), QEL_CString("rr")), 0);
        Sending sending;
        sending.pTransaction = session.createTransaction();
        QEL_OnlyPointer<brvObjName> pName =
            new_object_name(QEL_CString("lumomux"), QEL_WString(), QEL_WString(lowLevel.c_str()));
        QEL_Brevik::Object_Attributes attributes(toStruct64(int64_t(0)), QEL_WString("STANDARD"), 0, nullptr, false);
        sending.pSend = sending.pTransaction->createSendOperation(QEL_WString("D"), pName, attributes);
        return sending;
    }
    static void commit(Sending& sending)
    {
        // The send operation has to be finished before its transaction is committed, so it is let
        // go first.
        sending.pSend = nullptr;
        sending.pTransaction->commit(QEL_MsgString(5005, "VQM5005E"));
    }
    static QEL_OnlyPointer<QEL_DataBlock> filled(QEL_DataBlockAllocator& allocator, const std::string& bytes)
    {
        // The block is requested with exactly the record's length. The copy works the same whether
        // the memory is an API buffer or heap memory, so callers that care ask ownsBuffer().
        QEL_OnlyPointer<QEL_DataBlock> pBlock = allocator.createDataBlock(static_cast<uint32_t>(bytes.size()));
        std::memcpy(pBlock->getBuffer(), bytes.data(), bytes.size());
        return pBlock;
    }
    // Every record of the object, read through a plain session.
    std::vector<std::string> readBack(uint64_t id)
    {
        // A direct-I/O session refuses createGetData, so reading needs a session of the plain
        // kind. It ends with this call.
        QEL_CountedPointer<Session> pcPlain = session();
        const dsStruct64_t objectId = toStruct64(int64_t(id));
        QEL_OnlyPointer<Session::GetData> pGetData = pcPlain->createGetData(objectId);
        QEL_OnlyPointer<Session::Get_Operation> pGet = pGetData->createGetOperation(objectId);
        std::vector<std::string> result;
        for (int guard = 0; guard < 10000; ++guard) {
            std::string buffer(kCapacity, '\0');
            brvDataBlk block;
            std::memset(&block, 0, sizeof block);
            block.stVersion = BRV_DATABLK_VERSION;
            block.bufferPtr = buffer.data();
            block.bufferLen = kCapacity;
            const uint16_t rc = pGet->receive_block(&block);
            // A finished call may still carry the last record, so it counts when bytes came with
            // it.
            if (rc == BRV_RC_MORE_DATA || block.numBytes > 0) {
                result.push_back(buffer);
            }
            // Any code other than more-data ends the loop. If it is not the finished code, the
            // check fails and the records read so far are returned.
            if (rc != BRV_RC_MORE_DATA) {
                EXPECT_EQ(rc, BRV_RC_FINISHED);
                return result;
            }
        }
        ADD_FAILURE() << "the object did not end";
        return result;
    }
    // The buffer counts the stand-in wrote for the sessions that ended, in
    // their order: "<requested> <sent> <released>".
    std::vector<std::string> bufferCounts() const
    {
        // A session that is still open has no line here yet, so callers let it go out of scope
        // first.
        const std::string log = standinLog();
        const std::regex line("buffers requested ([0-9]+) sent ([0-9]+) released ([0-9]+)");
        std::vector<std::string> result;
        // The iterator refers to both log and line without copying them, so both have to stay
        // named locals for the whole loop.
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
            result.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
        }
        return result;
    }
    static int32_t number(const QEL_Exception& e) { return e.getMsgString().getNumber(); }
};

TEST_F(DirectIoTest, OpenSessionAnswersItsBufferProperty)
{
    QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(4);
    QEL_DataBlockAllocator::PropertyTable& table = pcSession->getSessionImpl()->getAllocatorProperties();
    ASSERT_TRUE(table.hasProperty(QEL_WString(kDirectIoProperty)));
    // Exactly one entry: the session contributes its buffer property and nothing else.
    EXPECT_EQ(table.entries(), 1);
    const std::string description = str(table.getPropertyDescription());
    // The handle in the text ties the property to this one session, which is also what keeps the
    // properties of two sessions apart.
    EXPECT_NE(description.find("Storage-API buffer allocator (" + std::to_string(pcSession->getHandle()) + ")"),
              std::string::npos)
        << description;
}

// The same records stored once through API buffers and once copied come
// back alike; the direct-I/O session has 4 buffers for 40 blocks, each sent
// as soon as it is filled.
TEST_F(DirectIoTest, PreventStoresTheSameBytesAsSimple)
{
    const std::vector<std::string> data = records(40);
    // Declared outside the scope because the id is needed after the direct session has ended and
    // logged its counts.
    uint64_t directId = 0;
    {
        QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(4);
        QEL_CountedPointer<QEL_DataBlockAllocator> pcChain = chainFor(*pcSession);
        Sending sending = beginSend(*pcSession, "\\BID_direct");
        for (const std::string& bytes : data) {
            // The block is a temporary that is filled and handed over in the same statement, so at
            // most one of the 4 buffers is in use at a time.
            ASSERT_EQ(sending.pSend->send_block(filled(*pcChain, bytes)), 0);
        }
        commit(sending);
        // Read while the direct object is still the only one in the filespace, so index 0 is
        // certain to be it.
        directId = objects("lumomux").at(0).id;
    }
    QEL_CountedPointer<Session> pcPlain = session();
    const uint64_t plainId = storeObject(*pcPlain, "lumomux", "", "\\BID_plain", "D", data);
    EXPECT_EQ(readBack(directId), data);
    EXPECT_EQ(readBack(plainId), data);
    // 40 buffers requested, 40 sent and none released unsent. The plain sessions add no entry of
    // their own.
    EXPECT_EQ(bufferCounts(), std::vector<std::string>{"40 40 0"});
}

// A producer with more blocks in flight than the session has buffers waits in
// brvRequestBuffer until the sender hands one over, and never gets heap
// memory instead.
TEST_F(DirectIoTest, ProducerAheadOfTheSenderWaitsForBuffers)
{
    // Far more than the 4 buffers, so the producer cannot finish unless sent buffers become
    // available again.
    constexpr uint32_t kBlocks = 60;
    const std::vector<std::string> data = records(kBlocks);
    {
        QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(4);
        QEL_CountedPointer<QEL_DataBlockAllocator> pcChain = chainFor(*pcSession);
        Sending sending = beginSend(*pcSession, "\\BID_queue");
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<QEL_OnlyPointer<QEL_DataBlock>> queue;
        std::thread producer([&] {
            for (const std::string& bytes : data) {
                // The block is allocated before the lock is taken. The allocation may wait until
                // the sender hands a buffer over, and the sender needs this mutex to get at the
                // queue; waiting with the lock held would stop both threads.
                QEL_OnlyPointer<QEL_DataBlock> pBlock = filled(*pcChain, bytes);
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(std::move(pBlock));
                ready.notify_one();
            }
        });
        uint32_t heapBlocks = 0;
        for (uint32_t i = 0; i < kBlocks; ++i) {
            QEL_OnlyPointer<QEL_DataBlock> pBlock;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate covers a notification that came before the wait as well as a
                // spurious wake-up.
                ready.wait(lock, [&] { return !queue.empty(); });
                // The block leaves the queue under the lock, but the lock ends with this inner
                // scope, so the producer can go on queueing during the send.
                pBlock = queue.front();
                queue.pop_front();
            }
            // Heap blocks are counted here and judged after the join. A fatal assertion in this
            // loop would return while the producer is still joinable, and destroying such a
            // std::thread terminates the program.
            if (!dynamic_cast<Allocator::DataBlock&>(*pBlock).ownsBuffer()) {
                ++heapBlocks;
            }
            EXPECT_EQ(sending.pSend->send_block(std::move(pBlock)), 0);
        }
        // The producer uses the queue, the mutex and the chain by reference, so it has to end
        // before they go out of scope.
        producer.join();
        EXPECT_EQ(heapBlocks, 0u);
        commit(sending);
    }
    EXPECT_EQ(readBack(objects("lumomux").at(0).id), data);
    EXPECT_EQ(bufferCounts(), std::vector<std::string>{"60 60 0"});
}

// A multiplier copies each block through the allocator of the copy's
// session: the copy lands in an API buffer and can be handed over.
TEST_F(DirectIoTest, CopyLandsInAnApiBuffer)
{
    const std::string bytes = record(3);
    {
        QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(2);
        QEL_CountedPointer<QEL_DataBlockAllocator> pcChain = chainFor(*pcSession);
        std::string source = bytes;
        QEL_OnlyPointer<QEL_DataBlock> pSource = blockOver(source);
        // The data end is set to 100 although the block is longer, so the test can tell the copied
        // capacity from the copied data end.
        pSource->setDataEnd(pSource->getBuffer() + 100);
        auto* pChain = dynamic_cast<QEL_DataBlockAllocator*>(pcChain.get());
        ASSERT_NE(pChain, nullptr);
        QEL_OnlyPointer<QEL_DataBlock> pCopy = pChain->copyDataBlock(*pSource);
        EXPECT_TRUE(dynamic_cast<Allocator::DataBlock&>(*pCopy).ownsBuffer());
        // The copy takes the whole capacity, not just the 100 bytes up to the data end.
        EXPECT_EQ(std::string(pCopy->getBuffer(), pCopy->getCapacity()), bytes);
        // Compared as an offset, because the copy has its own buffer and the source's pointer
        // would mean nothing in it.
        EXPECT_EQ(pCopy->getDataEnd() - pCopy->getBuffer(), 100);
        Sending sending = beginSend(*pcSession, "\\BID_copy");
        EXPECT_EQ(sending.pSend->send_block(std::move(pCopy)), 0);
        commit(sending);
    }
    // The full record is stored: send_block sends the block's capacity and is not cut short by the
    // data end at 100.
    EXPECT_EQ(readBack(objects("lumomux").at(0).id), std::vector<std::string>{bytes});
    EXPECT_EQ(bufferCounts(), std::vector<std::string>{"1 1 0"});
}

TEST_F(DirectIoTest, UnsentBlocksGiveTheirBuffersBack)
{
    // Without a wait, a request that finds no free buffer yields a heap block at once. A buffer
    // kept back from an earlier round would thus show as a failed ownsBuffer() check.
    changeConfig([](BRV_ServerConfig& c) { c.bufWait = 0; });
    {
        QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(2);
        QEL_CountedPointer<QEL_DataBlockAllocator> pcChain = chainFor(*pcSession);
        for (int round = 0; round < 5; ++round) {
            // Both blocks are held together and take up all the session's buffers. They are
            // destroyed at the end of each round, which has to free both for the next one.
            QEL_OnlyPointer<QEL_DataBlock> pFirst = pcChain->createDataBlock(kCapacity);
            QEL_OnlyPointer<QEL_DataBlock> pSecond = pcChain->createDataBlock(kCapacity);
            EXPECT_TRUE(dynamic_cast<Allocator::DataBlock&>(*pFirst).ownsBuffer()) << "round " << round;
            EXPECT_TRUE(dynamic_cast<Allocator::DataBlock&>(*pSecond).ownsBuffer()) << "round " << round;
        }
    }
    // 5 rounds of 2 blocks make 10 requests; nothing is sent, so all 10 are released.
    EXPECT_EQ(bufferCounts(), std::vector<std::string>{"10 0 10"});
}

TEST_F(DirectIoTest, NoBufferToGiveMakesAnErrorBlockWhoseSendFails)
{
    writeOptionFile(kServer, "FAULT brvRequestBuffer 1 3012\n");
    QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(4);
    QEL_CountedPointer<QEL_DataBlockAllocator> pcChain = chainFor(*pcSession);
    Sending sending = beginSend(*pcSession, "\\BID_nobuffer");
    // The failed request does not throw here. It gives a block that carries the error along until
    // the block is sent.
    QEL_OnlyPointer<QEL_DataBlock> pBlock = pcChain->createDataBlock(kCapacity);
    auto& block = dynamic_cast<Allocator::DataBlock&>(*pBlock);
    EXPECT_FALSE(block.ownsBuffer());
    // Without an API buffer the block has no handle to pass on, and the reserved value marks that.
    EXPECT_EQ(block.getBufferHandle(), BRV_NO_BUFFER_HANDLE);
    EXPECT_EQ(pBlock->getCapacity(), kCapacity);
    std::memset(pBlock->getBuffer(), 7, kCapacity);  // heap memory of the whole size
    // Fetched before the send, so the text is asked for under the handle with which the buffer
    // request failed.
    const std::string apiText = str(QEL_Brevik::MsgText(pcSession->getHandle(), BRV_RC_NO_BUFFER));
    auto e = thrown<QEL_Brevik::Exception>([&] { sending.pSend->send_block(std::move(pBlock)); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), BRV_RC_NO_BUFFER);
    EXPECT_EQ(str(e->what()), apiText);
    // Without this check the comparison above would also pass if both texts were empty.
    EXPECT_FALSE(apiText.empty());
}

struct LengthCase {
    const char* name;
    // Added to kCapacity to get the length of the API's buffers: -1 gives 4115 bytes for a request
    // of 4116.
    int32_t bufferLengthMinusRequest;
    bool accepted;
};

void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << c.name;
}

class BufferLengthTest : public DirectIoTest, public ::testing::WithParamInterface<LengthCase> {};

// A buffer too short is refused and goes back to the API at once.
TEST_P(BufferLengthTest, BufferMustHoldTheRequestedSize)
{
    // The lambda captures nothing, so the difference reaches it through a static. It is assigned
    // in a separate statement because a static's initializer runs only once, while this body runs
    // once per case.
    static int32_t delta;
    delta = GetParam().bufferLengthMinusRequest;
    changeConfig([](BRV_ServerConfig& c) { c.bufLen = static_cast<uint32_t>(int32_t(kCapacity) + delta); });
    {
        QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(1);
        QEL_CountedPointer<QEL_DataBlockAllocator> pcChain = chainFor(*pcSession);
        if (GetParam().accepted) {
            QEL_OnlyPointer<QEL_DataBlock> pBlock = pcChain->createDataBlock(kCapacity);
            EXPECT_TRUE(dynamic_cast<Allocator::DataBlock&>(*pBlock).ownsBuffer());
            // The capacity is the requested size even if the API's buffer is longer: a buffer of
            // 4117 bytes still gives 4116.
            EXPECT_EQ(pBlock->getCapacity(), kCapacity);
        } else {
            // Unlike a missing buffer, a short one fails in createDataBlock itself and not only at
            // the send.
            auto e = thrown<QEL_ZarnException>([&] { pcChain->createDataBlock(kCapacity); });
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(number(*e), 5018);
            // The message has to name the length that the API delivered, 4115.
            EXPECT_NE(str(e->getMessage()).find(std::to_string(kCapacity - 1)), std::string::npos);
        }
    }
    // The same for all three cases: one buffer is requested and given back unsent, whether the
    // block was destroyed or the buffer refused.
    EXPECT_EQ(bufferCounts(), std::vector<std::string>{"1 0 1"});
}

INSTANTIATE_TEST_SUITE_P(Lengths, BufferLengthTest,
                         ::testing::Values(LengthCase{"OneByteShort", -1, false}, LengthCase{"Equal", 0, true},
                                           LengthCase{"Longer", 1, true}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

struct ForeignCase {
    const char* name;
    // True takes the block from a second direct-I/O session: it owns an API buffer, but not one of
    // the sender's.
    bool fromOtherSession;  // else a plain heap block
};

void PrintTo(const ForeignCase& c, std::ostream* os)
{
    *os << c.name;
}

class ForeignBlockTest : public DirectIoTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignBlockTest, SendRefusesBlocksNotOfItsSession)
{
    {
        QEL_CountedPointer<ZarnDirectIoSession> pcSender = directSession(2);
        QEL_CountedPointer<ZarnDirectIoSession> pcOther = directSession(2);
        QEL_CountedPointer<QEL_DataBlockAllocator> pcOtherChain = chainFor(*pcOther);
        Sending sending = beginSend(*pcSender, "\\BID_foreign");
        QEL_OnlyPointer<QEL_DataBlock> pBlock =
            GetParam().fromOtherSession
                ? pcOtherChain->createDataBlock(kCapacity)
                : QEL_OnlyPointer<QEL_DataBlock>(new QEL_DataBlock(
                      kCapacity, QEL_CountedPointer<QEL_DataBlock::Allocator>(new QEL_DataBlockAllocator())));
        // The block is moved into the call, so the refused block is destroyed with it or during
        // the unwinding, before the sessions end.
        auto e = thrown<QEL_IllegalAccessException>([&] { sending.pSend->send_block(std::move(pBlock)); });
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(number(*e), 9201);
    }
    // The sender took no buffer; the other session's buffer was never sent,
    // so it went back unsent.
    std::vector<std::string> counts = bufferCounts();
    // Sorted so that the expected values do not depend on which of the two sessions ends first.
    std::sort(counts.begin(), counts.end());
    const std::vector<std::string> expected = GetParam().fromOtherSession ? std::vector<std::string>{"0 0 0", "1 0 1"}
                                                                          : std::vector<std::string>{"0 0 0", "0 0 0"};
    EXPECT_EQ(counts, expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ForeignBlockTest,
                         ::testing::Values(ForeignCase{"OtherSession", true}, ForeignCase{"PlainBlock", false}),
                         [](const ::testing::TestParamInfo<ForeignCase>& info) { return info.param.name; });

TEST_F(DirectIoTest, PropertiesOfTwoSessionsDoNotMerge)
{
    QEL_CountedPointer<ZarnDirectIoSession> pcFirst = directSession(1);
    QEL_CountedPointer<ZarnDirectIoSession> pcSecond = directSession(1);
    QEL_DataBlockAllocator::PropertyTable table;
    table.addProperties(pcFirst->getSessionImpl()->getAllocatorProperties());
    // The first session's property is already in the table. Adding one of the same class from
    // another session has to fail, because a block can be sent only by the session whose buffer it
    // holds.
    auto e = thrown<QEL_IllegalParameterException>(
        [&] { table.addProperties(pcSecond->getSessionImpl()->getAllocatorProperties()); });
    // The refused merge leaves the table as it was, with the one entry of the first session.
    EXPECT_EQ(table.entries(), 1) << "the same session merges; the other one is refused";
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(number(*e), 9206);
    // The exception carries the handle already in the table as the parameter name and the refused
    // handle as the value.
    EXPECT_EQ(str(e->getParameterName()), std::to_string(pcFirst->getHandle()));
    EXPECT_EQ(str(e->getParameterValue()), std::to_string(pcSecond->getHandle()));
}

TEST_F(DirectIoTest, AnotherEndOfChainCannotFollow)
{
    QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(1);
    QEL_DataBlockAllocator::PropertyTable table;
    table.addProperties(pcSession->getSessionImpl()->getAllocatorProperties());
    // The insertion itself succeeds, as the two properties have different class names. The
    // conflict comes up only when createAllocator builds a chain that would need two ends.
    table.insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(new OtherEndProperty()));
    auto e = thrown<QEL_DataBlockAllocator::IncompatiblePropertiesException>([&] { createAllocator(table); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(number(*e), 2033);
}

TEST_F(DirectIoTest, PlainPropertyMayFollow)
{
    QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(1);
    QEL_DataBlockAllocator::PropertyTable table;
    table.addProperties(pcSession->getSessionImpl()->getAllocatorProperties());
    // The base Property asks for no allocator of its own kind, so it is compatible with the buffer
    // property.
    table.insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(new QEL_DataBlockAllocator::Property()));
    QEL_CountedPointer<QEL_DataBlockAllocator> pcChain = createAllocator(table);
    // The head of the chain is still the direct-I/O allocator, so blocks keep coming from API
    // buffers.
    EXPECT_TRUE(dynamic_cast<Allocator*>(pcChain.get()) != nullptr);
}

TEST_F(DirectIoTest, RestoreIsRefused)
{
    QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(1);
    // No object has been stored in this test; the expected error is the refusal of the access and
    // not a failed lookup.
    auto e = thrown<QEL_IllegalAccessException>([&] { pcSession->createGetData(toStruct64(int64_t(1))); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(number(*e), 9201);
}

TEST_F(DirectIoTest, ChainOfAGoneSessionFailsEveryAllocation)
{
    // Declared outside the scope so that the session's property outlives the session.
    QEL_DataBlockAllocator::PropertyTable table;
    {
        QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(1);
        table.addProperties(pcSession->getSessionImpl()->getAllocatorProperties());
    }
    // A chain can still be built from the property that was left; the absence of the session shows
    // only when a block is requested.
    QEL_CountedPointer<QEL_DataBlockAllocator> pcChain = createAllocator(table);
    auto e = thrown<QEL_Exception>([&] { pcChain->createDataBlock(kCapacity); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(number(*e), 9203);
}

struct CountCase {
    const char* name;
    int32_t configured;
    // The number of buffers that can be held at once: the configured number up to 255, and 255
    // above that, so 256 and 4096 both end there.
    int32_t reachesApi;
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class BufferCountTest : public DirectIoTest, public ::testing::WithParamInterface<CountCase> {};

// The API is given as many buffers as it can be asked for in its one-byte
// field: the session can hold exactly that many at once.
TEST_P(BufferCountTest, CountAbove255IsClamped)
{
    const CountCase& c = GetParam();
    EXPECT_EQ(ZarnDirectIoSession::apiBufferCount(c.configured), c.reachesApi);
    changeConfig([](BRV_ServerConfig& config) {
        // The request beyond the limit has to come back at once, since nothing in this test would
        // free a buffer for it.
        config.bufWait = 0;
        config.bufLen = kCapacity;
    });
    {
        QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(c.configured);
        QEL_CountedPointer<QEL_DataBlockAllocator> pcChain = chainFor(*pcSession);
        // Keeps the blocks alive, because a destroyed block gives its buffer back and the limit
        // would not be reached. Being declared after the chain and the session, the blocks are
        // destroyed before them.
        std::vector<QEL_OnlyPointer<QEL_DataBlock>> held;
        for (int32_t i = 0; i < c.reachesApi; ++i) {
            held.push_back(pcChain->createDataBlock(kCapacity));
            // Fatal, because after a first block without a buffer the rest of the loop and the
            // check below would mean nothing.
            ASSERT_TRUE(dynamic_cast<Allocator::DataBlock&>(*held.back()).ownsBuffer()) << i;
        }
        // One more than the limit: with 300 configured this is request 256, which gets heap memory
        // instead of an API buffer.
        QEL_OnlyPointer<QEL_DataBlock> pOneMore = pcChain->createDataBlock(kCapacity);
        EXPECT_FALSE(dynamic_cast<Allocator::DataBlock&>(*pOneMore).ownsBuffer());
    }
    const std::string n = std::to_string(c.reachesApi);
    // The request that got no buffer is not in the count, so 300 configured gives "255 0 255".
    EXPECT_EQ(bufferCounts(), std::vector<std::string>{n + " 0 " + n});
}

INSTANTIATE_TEST_SUITE_P(Counts, BufferCountTest,
                         ::testing::Values(CountCase{"Four", 4, 4}, CountCase{"Max", 255, 255},
                                           CountCase{"TwoFiftySix", 256, 255}, CountCase{"ThreeHundred", 300, 255},
                                           CountCase{"ProfileMaximum", 4096, 255}),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST_F(DirectIoTest, PreventPoolMakesDirectIoSessionsWithItsCount)
{
    auto pcPool = std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(mConfig.c_str()), 4, false,
                                                                     QEL_WString("PREVENT"), 7);
    QEL_ZARNSessionResouceController::Holder holder = pcPool->acquire(serverInfo());
    // The pool hands out sessions through a common base, so the cast shows which kind it made. The
    // pointer stays valid only while the holder keeps the session.
    auto* pSession = dynamic_cast<ZarnDirectIoSession*>(holder->get());
    ASSERT_NE(pSession, nullptr);
    // The last constructor argument of the pool arrives unchanged in the session.
    EXPECT_EQ(pSession->getBufferCount(), 7);
    EXPECT_TRUE(pSession->getSessionImpl()->getAllocatorProperties().hasProperty(QEL_WString(kDirectIoProperty)));
}

TEST_F(DirectIoTest, PropertyCloneKeepsItsClass)
{
    QEL_CountedPointer<ZarnDirectIoSession> pcSession = directSession(1);
    QEL_DataBlockAllocator::PropertyTable& table = pcSession->getSessionImpl()->getAllocatorProperties();
    // clone() returns a raw pointer, which pCopy takes over.
    QEL_OnlyPointer<QEL_DataBlockAllocator::Property> pCopy(table.peekProperty(QEL_WString(kDirectIoProperty)).clone());
    // A copy made as the base class would report the base name and no longer lead to the
    // direct-I/O allocator.
    EXPECT_EQ(str(pCopy->getClassName()), "QEL_ZarnDirectIoDataBlockAllocator::Property");
    EXPECT_TRUE(pCopy->isInstanceOf(QEL_WString(u"QEL_DataBlockAllocator::Property")));
}

}  // namespace
