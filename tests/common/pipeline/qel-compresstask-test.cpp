/*
 * Runs plain blocks through a compressing task into an in-memory store and reads them back through
 * an expanding one. backup() writes in BACKUP mode and returns the filled store; restore() moves
 * that queue into a RESTORE store and reads until a null message. What gets encoded is the whole
 * plain buffer, 20 header bytes plus the payload space, and the resulting stream is cut into
 * messages of at most one block of payload. Further tests cover creation, alignment, refused
 * stored blocks and the calls a task passes on to its successor.
 */
#include "common/pipeline/qel-compresstask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "common/pipeline/qel-compresstaskcodec.h"
#include "common/pipeline/qel-datamessage.h"
#include "library/base/qel-illegalparameterexception.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;
using Bytes = std::vector<uint8_t>;

// The server object at the end of the line: keeps what a backup writes and
// hands it back, block by block, to a restore.
class StoreTask : public QEL_Task {
public:
    explicit StoreTask(Mode mode) : QEL_Task(mode, QEL_WString(u"pcStoreTask"), 64, 128) {}

    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }
    QEL_WString getClassName() const override { return QEL_WString(u"StoreTask"); }

    // Loads a store for a restore without going through write(): ownership moves straight into
    // mBlocks and none of the base task's accounting runs.
    void give(QEL_OnlyPointer<QEL_DataMessage> pMessage) { mBlocks.push_back(std::move(pMessage)); }

    // Kept in stream order: doWrite() and give() append, doRead() takes from the front. One
    // encoded buffer may run over several blocks, so a changed order would break the decoding.
    std::deque<QEL_OnlyPointer<QEL_DataMessage>> mBlocks;
    int mCloses = 0;
    int mAborts = 0;

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override { mBlocks.push_back(std::move(pMessage)); }
    QEL_OnlyPointer<QEL_DataMessage> doRead() override
    {
        // A null message stands for the end of the stream. The expanding task must cope with it
        // and report its own end the same way, which restore() waits for.
        if (mBlocks.empty()) {
            return QEL_OnlyPointer<QEL_DataMessage>();
        }
        QEL_OnlyPointer<QEL_DataMessage> pMessage = std::move(mBlocks.front());
        mBlocks.pop_front();
        return pMessage;
    }
    void doCloseBackup() override { ++mCloses; }
    void doAbort() override { ++mAborts; }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
};

// Hands out buffers one byte past a 4-byte boundary.
class MisalignedAllocator : public QEL_DataBlockAllocator {
public:
    // new char[] returns memory aligned for 4-byte units, so adding 1 is enough to misalign it.
    // The 4 spare bytes keep the shifted buffer inside the allocation.
    char* allocateBuffer(uint32_t size) override { return new char[size + 4] + 1; }
    // delete[] needs the very pointer that new[] returned, so the shift is undone here; the two
    // offsets have to change together.
    void freeBuffer(char* buffer) override { delete[](buffer - 1); }
};

// Copies the whole buffer, with the header and the tail behind the payload, so that a comparison
// also catches a changed header field or stale tail bytes.
Bytes bufferOf(const QEL_DataMessage& message)
{
    const QEL_DataBlock& block = message.getDataBlock();
    return Bytes(block.getBuffer(), block.getBufferEnd());
}

Bytes payloadOf(const QEL_DataMessage& message)
{
    const QEL_DataBlock& block = message.getDataBlock();
    return Bytes(block.getDataStart(), block.getDataEnd());
}

enum class Data { Random, AllZeros, Alternating };

struct Plain {
    Bytes payload;
};

// The generator comes in by reference, so successive payloads differ while the caller's fixed seed
// keeps every run repeatable. A length of 0 gives an empty payload.
Bytes makePayload(Data data, size_t length, int unit, std::mt19937& rng)
{
    Bytes b(length);
    for (size_t i = 0; i < length; ++i) {
        switch (data) {
        case Data::Random:
            b[i] = static_cast<uint8_t>(rng());
            break;
        case Data::AllZeros:
            b[i] = 0;
            break;
        case Data::Alternating:
            // With unit 4, bytes 0 to 3 are zero, 4 to 7 are 0x5A, and so on. Each zero run is
            // then a single unit long, the case in which encoding makes the data grow.
            b[i] = (i / unit) % 2 == 0 ? 0 : 0x5A;
            break;
        }
    }
    return b;
}

class CompressTaskTest : public pipetest::PipelineTest {
protected:
    QEL_CountedPointer<QEL_CompressTask> task(int32_t algorithm, int32_t blockSize, QEL_Task::Mode mode,
                                              const QEL_CountedPointer<StoreTask>& pcStore)
    {
        QEL_CountedPointer<QEL_CompressTask> pcTask =
            QEL_CompressTask::create(algorithm, blockSize, mode, QEL_WString(u"pcQEL_CompressTask"), 4, 8);
        // The second counted pointer is built from the raw one, so this relies on the count living
        // in the task object; separate counts would delete the store twice.
        pcTask->setSuccessor(QEL_CountedPointer<QEL_Task>(pcStore.get()));
        return pcTask;
    }

    // A plain block as the file side makes it: payload appended, and the
    // rest of the buffer holding stale bytes.
    QEL_OnlyPointer<QEL_DataMessage> plainBlock(int32_t blockSize, const Bytes& payload, uint32_t sequence)
    {
        QEL_OnlyPointer<QEL_DataMessage> pMessage(new QEL_DataMessage(static_cast<uint32_t>(blockSize), mpcAllocator));
        QEL_DataBlock& block = pMessage->getDataBlock();
        // Runs over the header beyond its first four bytes as well, so it has to come before the
        // setters and append(), which write their values over the fill.
        std::memset(block.getBuffer() + 4, 0xEE, block.getCapacity() - 4);
        pMessage->setMuxIndex(0);
        pMessage->setSequence(makeStruct64(sequence));
        pMessage->append(payload.data(), static_cast<uint32_t>(payload.size()));
        return pMessage;
    }

    // The plain buffer as it is stored: tail after the payload cleared.
    static Bytes expectedBuffer(const QEL_DataMessage& written)
    {
        Bytes b = bufferOf(written);
        // The payload starts at offset 20. With a block size of 16 and 5 payload bytes the buffer
        // has 36 bytes, and bytes 25 to 35 are cleared.
        std::fill(b.begin() + 20 + written.getPayloadLength(), b.end(), 0);
        return b;
    }

    // Backs the payloads up through a compressing task into the store.
    QEL_CountedPointer<StoreTask> backup(int32_t algorithm, int32_t blockSize, const std::vector<Bytes>& payloads,
                                         std::vector<Bytes>* pExpected)
    {
        QEL_CountedPointer<StoreTask> pcStore(new StoreTask(QEL_Task::BACKUP));
        QEL_CountedPointer<QEL_CompressTask> pcTask = task(algorithm, blockSize, QEL_Task::BACKUP, pcStore);
        pcTask->start();
        uint32_t sequence = 1;
        for (const Bytes& payload : payloads) {
            QEL_OnlyPointer<QEL_DataMessage> pMessage = plainBlock(blockSize, payload, sequence++);
            if (pExpected != nullptr) {
                // Has to be taken before write(), which receives the message by move and leaves
                // nothing here to copy.
                pExpected->push_back(expectedBuffer(*pMessage));
            }
            pcTask->write(std::move(pMessage));
        }
        // Brings out the last, partly filled block; without it the tail of the stream would be
        // missing from the store.
        pcTask->closeBackup();
        EXPECT_EQ(pcStore->mCloses, 1);
        EXPECT_EQ(pcTask->getTotalOut(), pcStore->getTotalIn());
        return pcStore;
    }

    // Reads everything back through an expanding task.
    std::vector<QEL_OnlyPointer<QEL_DataMessage>> restore(int32_t algorithm, int32_t blockSize, StoreTask& written)
    {
        // The mode is given at construction, so the blocks move to a new store. The written store
        // is empty afterwards, and checks on its blocks must come before this call.
        QEL_CountedPointer<StoreTask> pcStore(new StoreTask(QEL_Task::RESTORE));
        while (!written.mBlocks.empty()) {
            pcStore->give(std::move(written.mBlocks.front()));
            written.mBlocks.pop_front();
        }
        QEL_CountedPointer<QEL_CompressTask> pcTask = task(algorithm, blockSize, QEL_Task::RESTORE, pcStore);
        pcTask->start();
        std::vector<QEL_OnlyPointer<QEL_DataMessage>> out;
        for (;;) {
            QEL_OnlyPointer<QEL_DataMessage> pMessage = pcTask->read();
            if (pMessage.get() == nullptr) {
                break;
            }
            out.push_back(std::move(pMessage));
        }
        EXPECT_EQ(pcTask->read().get(), nullptr) << "the end stays the end";
        return out;
    }

    // Supplies the normally aligned buffers. The RLZ_32 cases depend on that, since a buffer off
    // the 4-byte boundary is refused.
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator{new QEL_DataBlockAllocator()};
};

struct RoundTripCase {
    const char* name;
    int32_t algorithm;
    Data data;
    int32_t blockSize;
    // One plain block per entry, each no longer than blockSize. The RLZ_32 rows keep blockSize a
    // multiple of 4, so that the buffer of 20 + blockSize bytes is made of whole words.
    std::vector<size_t> payloadLengths;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompressRoundTrip : public CompressTaskTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(CompressRoundTrip, BlocksComeBackIdentical)
{
    const RoundTripCase& c = GetParam();
    std::mt19937 rng(7);
    // Matches the unit in which the algorithm counts zeros, so that the alternating pattern really
    // gives one-unit runs.
    const int unit = c.algorithm == QEL_CompressTask::RLZ_8 ? 1 : 4;
    std::vector<Bytes> payloads;
    for (size_t length : c.payloadLengths) {
        payloads.push_back(makePayload(c.data, length, unit, rng));
    }
    std::vector<Bytes> expected;
    QEL_CountedPointer<StoreTask> pcStored = backup(c.algorithm, c.blockSize, payloads, &expected);
    ASSERT_FALSE(pcStored->mBlocks.empty());
    for (size_t i = 0; i < pcStored->mBlocks.size(); ++i) {
        const QEL_DataMessage& block = *pcStored->mBlocks[i];
        EXPECT_EQ(payloadOf(block).size(), block.getPayloadLength());
        // Only the last block may be short. The stream runs on across plain buffers, so the end of
        // a buffer must not cut a block.
        if (i + 1 < pcStored->mBlocks.size()) {
            EXPECT_EQ(block.getPayloadLength(), static_cast<uint32_t>(c.blockSize)) << "block " << i << " is full";
        } else {
            EXPECT_GT(block.getPayloadLength(), 0u) << "no empty last block";
        }
    }

    const std::vector<QEL_OnlyPointer<QEL_DataMessage>> restored = restore(c.algorithm, c.blockSize, *pcStored);
    ASSERT_EQ(restored.size(), payloads.size());
    for (size_t i = 0; i < restored.size(); ++i) {
        // Compares the header too, and expects zeros behind a short payload although the plain
        // block held 0xEE there.
        EXPECT_EQ(bufferOf(*restored[i]), expected[i]) << "block " << i;
        EXPECT_EQ(payloadOf(*restored[i]), payloads[i]) << "block " << i;
    }
}

// The rows put short and empty payloads beside full ones, which exercises the cleared tail. Block
// sizes 3 and 7 are odd, so a zero byte and its count can fall into different blocks, and 600
// zeros exceed the 256 that one RLZ_8 pair can hold.
INSTANTIATE_TEST_SUITE_P(
    Rlz, CompressRoundTrip,
    ::testing::Values(RoundTripCase{"Rlz8Random", QEL_CompressTask::RLZ_8, Data::Random, 16, {16, 16, 5, 16}},
                      RoundTripCase{"Rlz8AllZeros", QEL_CompressTask::RLZ_8, Data::AllZeros, 3, {3, 3, 1, 0}},
                      RoundTripCase{"Rlz8AllZerosLong", QEL_CompressTask::RLZ_8, Data::AllZeros, 600, {600, 17}},
                      RoundTripCase{"Rlz8Alternating", QEL_CompressTask::RLZ_8, Data::Alternating, 7, {7, 7, 7}},
                      RoundTripCase{"Rlz32Random", QEL_CompressTask::RLZ_32, Data::Random, 16, {16, 12, 16}},
                      RoundTripCase{"Rlz32AllZeros", QEL_CompressTask::RLZ_32, Data::AllZeros, 4, {4, 4, 0}},
                      RoundTripCase{"Rlz32Alternating", QEL_CompressTask::RLZ_32, Data::Alternating, 12, {12, 8}}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// A stream that fills its last block exactly: no empty block follows, and
// the restore ends right after the last full buffer.
TEST_F(CompressTaskTest, StreamEndingAtABlockBoundary)
{
    const int32_t blockSize = 8;
    std::mt19937 rng(3);
    // The payload length whose one-buffer stream is a multiple of the block
    // size; the tail is cleared before encoding, as the task does.
    for (size_t length = 1; length <= static_cast<size_t>(blockSize); ++length) {
        Bytes payload(length);
        for (uint8_t& b : payload) {
            // Setting the lowest bit keeps payload bytes from being zero, so each costs exactly
            // one byte. As long as a zero tail remains it costs one pair, so a longer payload
            // gives a longer stream and the loop meets different remainders.
            b = static_cast<uint8_t>(rng() | 1);
        }
        // Sequence 1 is also what backup() gives its first block. The header is encoded as well,
        // so another number could change the length measured here.
        QEL_OnlyPointer<QEL_DataMessage> pProbe = plainBlock(blockSize, payload, 1);
        const Bytes plain = expectedBuffer(*pProbe);
        // A sink that offers the encoder the mpPos, mpEnd and next() it works with, but only adds
        // up lengths; the scratch space is overwritten each time.
        struct Count {
            uint8_t* mpPos;
            uint8_t* mpEnd;
            uint8_t scratch[64];
            size_t total = 0;
            void next()
            {
                total += static_cast<size_t>(mpPos - scratch);
                mpPos = scratch;
            }
        } count;
        count.mpPos = count.scratch;
        count.mpEnd = count.scratch + sizeof count.scratch;
        QEL_CompressTaskCodec<unsigned char>::encode(plain.data(), plain.data() + plain.size(), count);
        // Adds the bytes written since the encoder's last own call of next(); without it they
        // would be missing from the total.
        count.next();
        if (count.total % blockSize != 0) {
            continue;
        }
        QEL_CountedPointer<StoreTask> pcStored = backup(QEL_CompressTask::RLZ_8, blockSize, {payload}, nullptr);
        ASSERT_EQ(pcStored->mBlocks.size(), count.total / blockSize);
        EXPECT_EQ(pcStored->mBlocks.back()->getPayloadLength(), static_cast<uint32_t>(blockSize));
        const auto restored = restore(QEL_CompressTask::RLZ_8, blockSize, *pcStored);
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_EQ(payloadOf(*restored[0]), payload);
        return;
    }
    // Makes the test fail instead of passing unchecked if a change of the header or the encoding
    // leaves no fitting length.
    FAIL() << "no payload length gives a stream of whole blocks";
}

struct CreationCase {
    const char* name;
    int32_t algorithm;
    int32_t blockSize;
    const char* value;  // the refusal's text, empty when created
};

void PrintTo(const CreationCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompressCreation : public CompressTaskTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CompressCreation, KnownAlgorithmsOnly)
{
    const CreationCase& c = GetParam();
    try {
        QEL_CountedPointer<QEL_CompressTask> pcTask =
            QEL_CompressTask::create(c.algorithm, c.blockSize, QEL_Task::BACKUP, QEL_WString(u"t"), 4, 8);
        // Reached only when create() did not throw, so a case that names a refusal text fails
        // here. In the handler below, an unexpected refusal fails on its text instead.
        EXPECT_STREQ(c.value, "") << "created";
        EXPECT_EQ(pipetest::narrow(pcTask->getClassName()), "QEL_CompressTask");
    } catch (const QEL_IllegalParameterException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9206);
        EXPECT_EQ(std::string(e.getParameterValue().data()), c.value);
    }
}

// 2 and 0 are unknown and get the list of values. 5 is in that list but has a refusal of its own.
// The last row has a good algorithm, so only its block size of 0 can be at fault.
INSTANTIATE_TEST_SUITE_P(Algorithms, CompressCreation,
                         ::testing::Values(CreationCase{"Rlz8", 1, 64, ""}, CreationCase{"Rlz32", 4, 64, ""},
                                           CreationCase{"Two", 2, 64, "RLZ_8=1, RLZ_32=4, RLZ_64=5"},
                                           CreationCase{"Rlz64", 5, 64, "not supported yet"},
                                           CreationCase{"Zero", 0, 64, "RLZ_8=1, RLZ_32=4, RLZ_64=5"},
                                           CreationCase{"NoRoomInABlock", 1, 0, ">0"}),
                         [](const ::testing::TestParamInfo<CreationCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CompressTaskTest, MisalignedRlz32PlainBlockIsRefusedBeforeAnyOutput)
{
    QEL_CountedPointer<StoreTask> pcStore(new StoreTask(QEL_Task::BACKUP));
    QEL_CountedPointer<QEL_CompressTask> pcTask = task(QEL_CompressTask::RLZ_32, 16, QEL_Task::BACKUP, pcStore);
    pcTask->start();
    QEL_CountedPointer<QEL_DataBlockAllocator> pcMisaligned(new MisalignedAllocator());
    // The buffer has 20 + 16 = 36 bytes, a whole number of words, which leaves the alignment as
    // the only reason to refuse it.
    QEL_OnlyPointer<QEL_DataMessage> pMessage(new QEL_DataMessage(16, pcMisaligned));
    pMessage->append("abcd", 4);
    EXPECT_EQ(numberOf([&] { pcTask->write(std::move(pMessage)); }), 9206);
    EXPECT_TRUE(pcStore->mBlocks.empty());
    EXPECT_EQ(pcStore->getTotalIn(), 0u);
}

// Stored blocks are outside input: a restore refuses what would make it read
// or restore past what it holds.
struct BadInputCase {
    const char* name;
    int32_t algorithm;
    bool misaligned;
    uint32_t payloadLength;  // as the stored header says
    Bytes payload;
};

void PrintTo(const BadInputCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompressBadInput : public CompressTaskTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(CompressBadInput, RestoreRefuses)
{
    const BadInputCase& c = GetParam();
    const int32_t blockSize = 16;
    QEL_CountedPointer<StoreTask> pcStore(new StoreTask(QEL_Task::RESTORE));
    QEL_CountedPointer<QEL_DataBlockAllocator> pcMisaligned(new MisalignedAllocator());
    QEL_OnlyPointer<QEL_DataMessage> pBlock(new QEL_DataMessage(blockSize, c.misaligned ? pcMisaligned : mpcAllocator));
    pBlock->append(c.payload.data(), static_cast<uint32_t>(c.payload.size()));
    // Comes after append(), which sets the length itself; in this order the header keeps the
    // claimed value, such as 17 for a block with room for 16.
    pBlock->setPayloadLength(c.payloadLength);
    pcStore->give(std::move(pBlock));
    QEL_CountedPointer<QEL_CompressTask> pcTask = task(c.algorithm, blockSize, QEL_Task::RESTORE, pcStore);
    pcTask->start();
    EXPECT_EQ(numberOf([&] { pcTask->read(); }), 9206);
}

// 0x11 is not zero, so these bytes are an encoded stream that expands to itself, n bytes for n
// bytes.
Bytes literal(size_t n)
{
    return Bytes(n, 0x11);
}

// Each row breaks one rule. The misaligned block holds two whole words, and 6 bytes end inside a
// word. In the last row 16 literals expand to 16 bytes, fewer than the 20 of a plain header.
INSTANTIATE_TEST_SUITE_P(
    Stored, CompressBadInput,
    ::testing::Values(BadInputCase{"MisalignedRlz32Block", QEL_CompressTask::RLZ_32, true, 8, literal(8)},
                      BadInputCase{"Rlz32CutUnit", QEL_CompressTask::RLZ_32, false, 6, literal(6)},
                      BadInputCase{"LengthPastTheBuffer", QEL_CompressTask::RLZ_8, false, 17, literal(16)},
                      // The stream ends before the block its header names.
                      BadInputCase{"TruncatedStream", QEL_CompressTask::RLZ_8, false, 16, literal(16)}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

TEST_F(CompressTaskTest, TaskContract)
{
    QEL_CountedPointer<StoreTask> pcStore(new StoreTask(QEL_Task::BACKUP));
    QEL_CountedPointer<QEL_CompressTask> pcTask = task(QEL_CompressTask::RLZ_8, 8, QEL_Task::BACKUP, pcStore);
    EXPECT_TRUE(pcTask->isA(QEL_WString(u"QEL_CompressTask")));
    EXPECT_EQ(&QEL_CompressTask::cast(*pcTask), pcTask.get());
    EXPECT_EQ(numberOf([&] { QEL_CompressTask::cast(*pcStore); }), 9206);
    QEL_CountedPointer<QEL_CompressTask> pcOther = task(QEL_CompressTask::RLZ_8, 8, QEL_Task::BACKUP, pcStore);
    // Assigning one task to another is refused with 9201, while self-assignment on the next line
    // must pass, shown by number 0.
    EXPECT_EQ(numberOf([&] { *pcOther = *pcTask; }), 9201);
    EXPECT_EQ(numberOf([&] { *pcTask = *pcTask; }), 0);

    pcTask->setPerformanceTrace(true);
    pcStore->setPerformanceTrace(true);
    pcTask->start();
    for (int i = 0; i < 3; ++i) {
        pcTask->write(plainBlock(8, literal(8), 1));
    }
    // Each buffer holds 8 literal bytes besides its header, more than one 8-byte block can take,
    // so blocks must have gone down before any close.
    const int32_t sent = static_cast<int32_t>(pcStore->mBlocks.size());
    EXPECT_GT(sent, 0);
    // The task's own hits are its three writes less the hits counted in the store it calls.
    EXPECT_EQ(pcTask->getPerformance().getHits(), 3 - pcStore->QEL_Task::getPerformance().getHits());
    EXPECT_EQ(pcTask->getTotalOut(), pcStore->getTotalIn());
    pcTask->abort();
    EXPECT_EQ(pcStore->mAborts, 1) << "the abort runs down the line";
}

}  // namespace
