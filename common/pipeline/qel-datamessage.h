#pragma once

#include <cstdint>

#include "common/pipeline/qel-datablock.h"
#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-taskmessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/util/qel-struct64.h"

// A task message that owns one data block. The block starts with the 20-byte
// header that every stored backup carries, since blocks are stored as they
// are in memory and read back by every restore (all fields little-endian):
//
//   offset 0   magic 123450000 (bytes 90 B2 5B 07), written by the constructors
//   offset 4   mux index, the multiplexer input line that wrote the block
//   offset 8   payload length, the valid payload bytes after the header
//   offset 12  sequence number, high 32 bits
//   offset 16  sequence number, low 32 bits
//
// The constructors write only the magic and leave bytes 4 to 19 as the
// allocator gave them: an allocator that simulates restored data fills them.
// The stage that fills a block sets the fields it owns. Header values are not
// checked here; the readers of stored blocks check what they use.
//
// Threading: none; the message and its block belong to one thread at a time.
class QEL_DataMessage : public QEL_TaskMessage {
public:
    static constexpr int32_t MAGIC = 123450000;
    static constexpr uint32_t HEADER_SIZE = 20;

    // A block of payloadSize + 20 bytes with an empty payload: data start and
    // data end at byte 20.
    QEL_DataMessage(uint32_t payloadSize, const QEL_CountedPointer<QEL_DataBlockAllocator>& pcAllocator);
    // A copy of the source's block made by the allocator: the whole buffer,
    // header included, and the same data range.
    QEL_DataMessage(const QEL_DataMessage& source, const QEL_CountedPointer<QEL_DataBlockAllocator>& pcAllocator);
    QEL_DataMessage(const QEL_DataMessage&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_DataMessage& operator=(const QEL_DataMessage& other);
    ~QEL_DataMessage() override;

    // Moves the block out and destroys the message.
    static QEL_OnlyPointer<QEL_DataBlock> takeDataBlock(QEL_OnlyPointer<QEL_DataMessage> pMessage);

    // VQM9203E once the block has been taken.
    QEL_DataBlock& getDataBlock() const { return *mpBlock; }

    uint32_t getMuxIndex() const;
    uint32_t getPayloadLength() const;
    dsStruct64_t getSequence() const;
    void setMuxIndex(uint32_t index);
    void setPayloadLength(uint32_t length);
    void setSequence(dsStruct64_t sequence);

    // Copies the bytes at the data end, moves the data end behind them and
    // sets the payload length to the bytes from the header to the data end.
    // More bytes than fit behind the data end raise VQM9206E, and nothing
    // changes.
    void append(const void* pData, uint32_t length);

private:
    uint32_t readField(uint32_t offset) const;
    void writeField(uint32_t offset, uint32_t value);

    QEL_OnlyPointer<QEL_DataBlock> mpBlock;
};
