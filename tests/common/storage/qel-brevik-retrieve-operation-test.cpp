/*
 * Stores objects made of block records and reads them back through receive_block, checking both
 * the bytes and the errors raised on the way. record() builds the stored bytes, storeObject puts
 * them on the server, and readBack() opens a GetData with a get operation and collects one buffer
 * per block until the object is finished. Option files, written before the session is opened, set
 * the transfer chunks or inject a return code into a named API call. The failure tests compare the
 * session handle before and after, since a changed handle shows that the failed API session was
 * given up.
 */
#include "common/storage/qel-brevik-retrieve-operation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-getdata.h"
#include "tests/common/storage/zarn-test-support.h"

using namespace zarntest;
using QEL_Brevik::Retrieve_Operation;

namespace {

// One record with a full 4096-byte payload. The header takes 20 bytes, which makes 4116.
constexpr uint32_t kCapacity = 4096 + Retrieve_Operation::kHeaderLength;

// A stored record: the block header (magic, mux index 0, payload length,
// sequence) and a payload area, as long as the given size.
std::string record(size_t size, uint32_t payloadLength, uint32_t sequence, uint32_t seed,
                   int32_t magic = Retrieve_Operation::kBlockMagic)
{
    std::string bytes(size, '\0');
    // A fixed seed gives the same payload in every run, while different seeds let swapped or
    // repeated records show up in a comparison.
    std::mt19937 random(seed);
    for (size_t i = Retrieve_Operation::kHeaderLength; i < size; ++i) {
        bytes[i] = static_cast<char>(random());
    }
    // Five 32-bit words in host byte order, 20 bytes: the payload length sits at offset 8 and the
    // sequence at offset 16, with a zero word between them.
    const uint32_t header[5] = {static_cast<uint32_t>(magic), 0, payloadLength, 0, sequence};
    // A record may be made shorter than its header: with size 10 only the first 10 header bytes
    // are copied, and the payload loop above does not run.
    std::memcpy(bytes.data(), header, std::min(sizeof header, size));
    return bytes;
}

class RetrieveTest : public ZarnTest {
protected:
    // Every buffer that receive_block filled, until the object ended.
    std::vector<std::string> readBack(QEL_Brevik::Session& session, uint64_t id, uint32_t capacity = kCapacity)
    {
        const dsStruct64_t objectId = toStruct64(int64_t(id));
        // The get operation comes from the GetData and is declared after it, so it is destroyed
        // first, also when an exception leaves readBack.
        QEL_OnlyPointer<QEL_Brevik::Session::GetData> pGetData = session.createGetData(objectId);
        QEL_OnlyPointer<QEL_Brevik::Session::Get_Operation> pGet = pGetData->createGetOperation(objectId);
        std::vector<std::string> buffers;
        // The bound makes a read that never reports its end fail the test instead of hanging it.
        for (int guard = 0; guard < 1000; ++guard) {
            std::string buffer(capacity, '\0');
            brvDataBlk block;
            // Zeroing leaves numBytes at 0 if the call sets nothing, so an untouched buffer is not
            // counted at the end.
            std::memset(&block, 0, sizeof block);
            block.stVersion = BRV_DATABLK_VERSION;
            block.bufferPtr = buffer.data();
            block.bufferLen = capacity;
            const uint16_t rc = pGet->receive_block(&block);
            // The end may arrive together with the last bytes, so a finished call counts when it
            // delivered some. A finished call with 0 bytes adds nothing, which is why an empty
            // object gives an empty vector. The whole buffer is kept, including the zeros behind a
            // short record.
            if (rc == BRV_RC_MORE_DATA || block.numBytes > 0) {
                buffers.push_back(buffer);
            }
            if (rc == BRV_RC_FINISHED) {
                return buffers;
            }
            EXPECT_EQ(rc, BRV_RC_MORE_DATA);
        }
        ADD_FAILURE() << "the object did not end";
        return buffers;
    }
};

struct ChunkCase {
    const char* options;
};

void PrintTo(const ChunkCase& c, std::ostream* os)
{
    *os << "options " << ::testing::PrintToString(c.options);
}

class BlockRoundTripTest : public RetrieveTest, public ::testing::WithParamInterface<ChunkCase> {};

// The records come back byte for byte, whatever parts the API takes and
// delivers per call.
TEST_P(BlockRoundTripTest, ObjectStoredInBlocksReadsBackByteForByte)
{
    writeOptionFile(kServer, GetParam().options);
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    // The third record announces 1000 payload bytes but is 4116 bytes long like the others, so the
    // comparison also covers the area behind the announced payload.
    const std::vector<std::string> records = {record(kCapacity, 4096, 0, 1), record(kCapacity, 4096, 1, 2),
                                              record(kCapacity, 1000, 2, 3)};
    const uint64_t id = storeObject(*pcSession, "lumomux", "", "\\BID_1", "D", records);
    ASSERT_EQ(objects("lumomux").at(0).size, 3 * kCapacity);
    EXPECT_EQ(readBack(*pcSession, id), records);
}

// For a record of 4116 bytes, 1372 makes exactly three parts, and 700 makes five full parts and
// one of 616. 4115 leaves a single byte over, and 3 splits even the header over several reads.
INSTANTIATE_TEST_SUITE_P(Chunks, BlockRoundTripTest,
                         ::testing::Values(ChunkCase{""}, ChunkCase{"SENDCHUNK 1372\nGETCHUNK 700\n"},
                                           ChunkCase{"SENDCHUNK 4115\nGETCHUNK 3\n"}));

TEST_F(RetrieveTest, EmptyObjectEndsAtOnce)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint64_t id = storeObject(*pcSession, "lumomux", "", "\\EMPTY", "D", {});
    EXPECT_TRUE(readBack(*pcSession, id).empty());
}

struct RecordCase {
    const char* name;
    std::string stored;  // the whole object
    uint32_t capacity;   // of the reading buffer
    bool damaged;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordCheckTest : public RetrieveTest, public ::testing::WithParamInterface<RecordCase> {};

// A record is handed on only when it holds what its header announces;
// its first four bytes do not matter.
TEST_P(RecordCheckTest, DamagedRecordRaises5010)
{
    const RecordCase& c = GetParam();
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint64_t id = storeObject(*pcSession, "lumomux", "", "\\R", "D", {c.stored});
    if (!c.damaged) {
        const std::vector<std::string> buffers = readBack(*pcSession, id, c.capacity);
        ASSERT_EQ(buffers.size(), 1u);
        // The buffer has the full capacity of 200 bytes while the stored record may have 50, so
        // only that prefix is compared.
        EXPECT_EQ(buffers[0].substr(0, c.stored.size()), c.stored);
        return;
    }
    auto e = thrown<QEL_Exception>([&] { readBack(*pcSession, id, c.capacity); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getMsgString().getNumber(), 5010);
    EXPECT_NE(str(e->getMessage().getText()).find("VQM5010E"), std::string::npos);
}

// The limits follow from the 20-byte header. In a 200-byte buffer a payload of 180 just fits and
// 181 does not. The 30-byte record holds 10 payload bytes instead of the announced 100, although
// 100 would fit the buffer. An announced 10 in a 200-byte record is sound, because the payload may
// be shorter than its area.
INSTANTIATE_TEST_SUITE_P(Records, RecordCheckTest,
                         ::testing::Values(RecordCase{"sound_short_last_record", record(50, 30, 0, 4), 200, false},
                                           RecordCase{"sound_full_record", record(200, 180, 0, 5), 200, false},
                                           RecordCase{"other_magic_restores", record(200, 10, 0, 6, 12345), 200, false},
                                           RecordCase{"payload_beyond_buffer", record(200, 181, 0, 7), 200, true},
                                           RecordCase{"truncated_record", record(30, 100, 0, 8), 200, true},
                                           RecordCase{"less_than_a_header", record(10, 0, 0, 9), 200, true}),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// A more-data answer without bytes would otherwise be asked again for ever.
TEST_F(RetrieveTest, MoreDataWithoutBytesRaisesAndDetachesTheApiSession)
{
    writeOptionFile(kServer, "FAULT brvGetData 1 2200\n");
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint64_t id = storeObject(*pcSession, "lumomux", "", "\\R", "D", {record(200, 10, 0, 1)});
    // Remembered before the failure, as the session object itself lives on and only its handle
    // tells the old API session from the new one.
    const uint32_t handle = pcSession->getHandle();
    auto e = thrown<QEL_Brevik::Exception>([&] { readBack(*pcSession, id, 200); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 2200);
    EXPECT_NE(pcSession->getHandle(), handle);
}

TEST_F(RetrieveTest, ReadFailureRaisesAndDetachesTheApiSession)
{
    writeOptionFile(kServer, "FAULT brvGetData 2 3014\n");
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    // Each record fills the 200-byte buffer, so the object cannot be read with a single
    // receive_block.
    const uint64_t id =
        storeObject(*pcSession, "lumomux", "", "\\R", "D", {record(200, 10, 0, 1), record(200, 10, 1, 2)});
    const uint32_t handle = pcSession->getHandle();
    auto e = thrown<QEL_Brevik::Exception>([&] { readBack(*pcSession, id, 200); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 3014);
    EXPECT_NE(pcSession->getHandle(), handle);
}

TEST_F(RetrieveTest, GetObjectFailureRaisesAndDetachesTheApiSession)
{
    writeOptionFile(kServer, "FAULT brvGetObj 1 3014\n");
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint64_t id = storeObject(*pcSession, "lumomux", "", "\\R", "D", {record(200, 10, 0, 1)});
    const uint32_t handle = pcSession->getHandle();
    const dsStruct64_t objectId = toStruct64(int64_t(id));
    // Kept outside the lambda, so the expected exception can come only from createGetOperation.
    QEL_OnlyPointer<QEL_Brevik::Session::GetData> pGetData = pcSession->createGetData(objectId);
    auto e = thrown<QEL_Brevik::Exception>([&] { pGetData->createGetOperation(objectId); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 3014);
    EXPECT_NE(pcSession->getHandle(), handle);
}

TEST_F(RetrieveTest, SecondBeginOnALiveGetDataRaises2041AndDestructionEndsIt)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint64_t id = storeObject(*pcSession, "lumomux", "", "\\R", "D", {record(200, 10, 0, 1)});
    {
        QEL_OnlyPointer<QEL_Brevik::Session::GetData> pGetData = pcSession->createGetData(toStruct64(int64_t(id)));
        // createGetData has already begun the get on the server, so this explicit begin is the
        // second one. The closing brace then destroys the GetData before the transaction below is
        // tried.
        auto e = thrown<QEL_Brevik::Exception>([&] { pGetData->begin(toStruct64(int64_t(id))); });
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getReturnCode(), 2041);
    }
    // Ended on the server: a transaction can begin on the same API session.
    EXPECT_NO_THROW(pcSession->createTransaction());
}

}  // namespace
