/*
 * Pins down the block layout behind a data message: a 20-byte header of magic, mux index, payload
 * length and two-part sequence, then the payload. The tests write through the message's setters
 * and append, then compare the raw buffer bytes. A filling allocator marks the bytes that the
 * message leaves alone. Further tests follow ownership of the block when it is copied or taken out
 * of its message. The last two show a barrier message standing in for one party of a barrier,
 * whether it is passed or lost.
 */
#include "common/pipeline/qel-datamessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/pipeline/qel-barriermessage.h"
#include "common/pipeline/qel-controlmessage.h"
#include "library/thread/qel-barrier.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;

// Hands out buffers filled with one byte value, as an allocator that
// prepares its blocks would.
class FillingAllocator : public QEL_DataBlockAllocator {
public:
    explicit FillingAllocator(unsigned char fill) : mFill(fill) {}
    char* allocateBuffer(uint32_t size) override
    {
        // The base class still does the allocation, so only the content of the block differs from
        // that of a plain allocator.
        char* buffer = QEL_DataBlockAllocator::allocateBuffer(size);
        std::memset(buffer, mFill, size);
        return buffer;
    }

private:
    unsigned char mFill;
};

// The offset counts from the start of the buffer, header included, so the payload begins at 20.
// Nothing checks the range: from plus count must stay within the block's capacity.
std::vector<unsigned char> bytes(const QEL_DataMessage& message, uint32_t from, uint32_t count)
{
    // Plain char may be signed, and then a byte such as 0x90 would read as negative and not equal
    // the expected unsigned value.
    const auto* p = reinterpret_cast<const unsigned char*>(message.getDataBlock().getBuffer()) + from;
    return std::vector<unsigned char>(p, p + count);
}

class DataMessageTest : public pipetest::PipelineTest {
protected:
    // Both allocators are counted because a block keeps a reference to the one that made it, which
    // the copy test reads back through getAllocator.
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcPlain{new QEL_DataBlockAllocator()};
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcFilling{new FillingAllocator(0xAB)};
};

TEST_F(DataMessageTest, NewMessageHasHeaderRoomAnEmptyPayloadAndTheMagic)
{
    QEL_DataMessage message(100, mpcFilling);
    const QEL_DataBlock& block = message.getDataBlock();
    // 20 header bytes plus the 100 asked for. Start and end of the data both lie at 20, which is
    // what makes the payload empty.
    EXPECT_EQ(block.getCapacity(), 120u);
    EXPECT_EQ(block.getDataStart() - block.getBuffer(), 20);
    EXPECT_EQ(block.getDataEnd() - block.getBuffer(), 20);
    EXPECT_EQ(bytes(message, 0, 4), (std::vector<unsigned char>{0x90, 0xB2, 0x5B, 0x07}));
    // The rest of the header stays as the allocator made it.
    EXPECT_EQ(bytes(message, 4, 16), std::vector<unsigned char>(16, 0xAB));
}

// Each header field at its offset, little-endian.
struct FieldCase {
    const char* name;
    std::function<void(QEL_DataMessage&)> set;
    std::function<bool(const QEL_DataMessage&)> readsBack;
    uint32_t offset;
    std::vector<unsigned char> stored;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in a failure instead
// of a dump of the struct's bytes.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderField : public DataMessageTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(HeaderField, IsStoredLittleEndianAtItsOffset)
{
    const FieldCase& c = GetParam();
    QEL_DataMessage message(8, mpcFilling);
    c.set(message);
    EXPECT_TRUE(c.readsBack(message));
    EXPECT_EQ(bytes(message, c.offset, static_cast<uint32_t>(c.stored.size())), c.stored);
    // Checked again after the setter, since a write at a wrong offset could have hit the magic.
    EXPECT_EQ(bytes(message, 0, 4), (std::vector<unsigned char>{0x90, 0xB2, 0x5B, 0x07}));
}

// The name generator turns the case names into test names, so they must be unique and hold no
// blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderField,
    ::testing::Values(FieldCase{"MuxIndex",
                                [](QEL_DataMessage& m) { m.setMuxIndex(0x01020304u); },
                                [](const QEL_DataMessage& m) { return m.getMuxIndex() == 0x01020304u; },
                                4,
                                {0x04, 0x03, 0x02, 0x01}},
                      FieldCase{"PayloadLength",
                                [](QEL_DataMessage& m) { m.setPayloadLength(0xA0B0C0D0u); },
                                [](const QEL_DataMessage& m) { return m.getPayloadLength() == 0xA0B0C0D0u; },
                                8,
                                {0xD0, 0xC0, 0xB0, 0xA0}},
                      FieldCase{"Sequence",
                                [](QEL_DataMessage& m) {
                                    // The high part comes first at 12 and the low part at 16, each
                                    // little-endian in itself. The eight bytes are therefore not
                                    // one little-endian 64-bit number.
                                    m.setSequence(dsStruct64_t{0x11223344u, 0x55667788u});
                                },
                                [](const QEL_DataMessage& m) {
                                    return m.getSequence().hi == 0x11223344u && m.getSequence().lo == 0x55667788u;
                                },
                                12,
                                {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}},
                      // A counter in the two-part form carries from the low into the high part.
                      FieldCase{
                          "SequenceCarry",
                          [](QEL_DataMessage& m) {
                              m.setSequence(addStruct64Uint32(dsStruct64_t{0, 0xFFFFFFFFu}, 1));
                          },
                          [](const QEL_DataMessage& m) { return m.getSequence().hi == 1 && m.getSequence().lo == 0; },
                          12,
                          {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST_F(DataMessageTest, CopyThroughAnotherAllocatorKeepsTheWholeBlock)
{
    QEL_DataMessage source(16, mpcFilling);
    source.setMuxIndex(3);
    source.setSequence(dsStruct64_t{0, 9});
    const char payload[] = "0123456789";
    source.append(payload, 10);
    source.getDataBlock().getBuffer()[0] = 0;  // the copy writes the magic again

    QEL_DataMessage copy(source, mpcPlain);
    EXPECT_NE(copy.getDataBlock().getBuffer(), source.getDataBlock().getBuffer());
    EXPECT_EQ(copy.getDataBlock().getAllocator().get(), mpcPlain.get());
    EXPECT_EQ(bytes(copy, 0, 4), (std::vector<unsigned char>{0x90, 0xB2, 0x5B, 0x07}));
    // 4 + 32 is 36, the whole block of 20 + 16 bytes. The comparison thus covers the six payload
    // bytes behind the data end at 30, which still hold the filling 0xAB, and leaves out the
    // magic, which differs by now.
    EXPECT_EQ(bytes(copy, 4, 32), bytes(source, 4, 32));
    EXPECT_EQ(copy.getDataBlock().getDataStart() - copy.getDataBlock().getBuffer(), 20);
    EXPECT_EQ(copy.getDataBlock().getDataEnd() - copy.getDataBlock().getBuffer(), 30);
    EXPECT_EQ(copy.getPayloadLength(), 10u);
    EXPECT_EQ(copy.getMuxIndex(), 3u);
}

TEST_F(DataMessageTest, AppendFillsThePayloadUpToTheBlockEnd)
{
    QEL_DataMessage message(8, mpcPlain);
    message.append("abc", 3);
    message.append("defgh", 5);
    EXPECT_EQ(message.getPayloadLength(), 8u);
    EXPECT_EQ(std::string(message.getDataBlock().getDataStart(), 8), "abcdefgh");
    EXPECT_EQ(message.getDataBlock().getDataEnd(), message.getDataBlock().getBufferEnd());
    // The 3 + 5 bytes have used up the 8-byte payload, so one more is refused and the length stays
    // 8. numberOf gives the message number of the error raised, or 0 for none, as for the empty
    // append below.
    EXPECT_EQ(numberOf([&] { message.append("i", 1); }), 9206);
    EXPECT_EQ(message.getPayloadLength(), 8u);
    EXPECT_EQ(numberOf([&] { message.append(nullptr, 0); }), 0);
}

TEST_F(DataMessageTest, TakeDataBlockHandsTheBlockOver)
{
    const int64_t live = QEL_DataBlock::getLiveCount();
    QEL_OnlyPointer<QEL_DataMessage> pMessage(new QEL_DataMessage(4, mpcPlain));
    pMessage->append("wxyz", 4);
    QEL_OnlyPointer<QEL_DataBlock> pBlock = QEL_DataMessage::takeDataBlock(std::move(pMessage));
    EXPECT_EQ(pMessage.get(), nullptr);
    // The message is gone but its block lives on with the new owner. The count is taken relative
    // to the start, so blocks held elsewhere do not disturb it.
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), live + 1);
    EXPECT_EQ(std::string(pBlock->getDataStart(), 4), "wxyz");
    pBlock = nullptr;
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), live);
    EXPECT_EQ(numberOf([] { QEL_DataMessage::takeDataBlock(QEL_OnlyPointer<QEL_DataMessage>()); }), 9203);
}

TEST_F(DataMessageTest, AssignmentIsRefused)
{
    QEL_DataMessage a(4, mpcPlain);
    QEL_DataMessage b(4, mpcPlain);
    EXPECT_EQ(numberOf([&] { a = b; }), 9201);
    // Assigning a message to itself is let through; the refusal concerns two distinct messages.
    EXPECT_EQ(numberOf([&] { a = a; }), 0);
}

TEST_F(DataMessageTest, ProcessedBarrierMessageReleasesTheClosingParty)
{
    // The barrier has two parties: the message is one, the wait below the other. Since the message
    // has passed before the wait begins, a single thread can run the test without blocking.
    QEL_Barrier closer(2, true);
    {
        QEL_BarrierMessage message(closer);
        EXPECT_EQ(message.getKind(), QEL_TaskMessage::CONTROL);
        message.pass();
    }
    EXPECT_EQ(numberOf([&] { closer.wait(); }), 0);
}

TEST_F(DataMessageTest, LostBarrierMessageInterruptsTheClosingParty)
{
    QEL_Barrier closer(2, true);
    {
        // Destroyed without pass, the message interrupts the barrier. The waiting party then gets
        // error 9217 instead of waiting for a partner that will not come.
        QEL_BarrierMessage message(closer);
    }
    EXPECT_EQ(numberOf([&] { closer.wait(); }), 9217);
}

}  // namespace
