/*
 * Builds and edits the header at the front of a data block and keeps the data range in step with
 * it when payload is appended. Numbers are split and joined byte by byte, so stored blocks read
 * the same whatever the host's byte order. The field setters touch the header alone, whereas
 * append copies payload, moves the data end and then rewrites the payload length.
 */
#include "common/pipeline/qel-datamessage.h"

#include <cstring>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-overflowexception.h"
#include "library/base/qel-sourcename.h"

namespace {
constexpr uint32_t kMuxIndexOffset = 4;
constexpr uint32_t kPayloadLengthOffset = 8;
constexpr uint32_t kSequenceHighOffset = 12;
constexpr uint32_t kSequenceLowOffset = 16;

void writeMagic(QEL_DataBlock& block)
{
    const uint32_t magic = static_cast<uint32_t>(QEL_DataMessage::MAGIC);
    unsigned char* p = reinterpret_cast<unsigned char*>(block.getBuffer());
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(magic >> (8 * i));
    }
}
}  // namespace

QEL_DataMessage::QEL_DataMessage(uint32_t payloadSize, const QEL_CountedPointer<QEL_DataBlockAllocator>& pcAllocator)
    : QEL_TaskMessage(DATA),
      mpBlock()
{
    // The largest size accepted is 4294967275, which gives a block of 4294967295 bytes; one more
    // would wrap the sum to 0.
    if (payloadSize > UINT32_MAX - HEADER_SIZE) {
        throw QEL_OverflowException(QEL_MsgString(9207, "VQM9207E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    mpBlock = pcAllocator->createDataBlock(payloadSize + HEADER_SIZE);
    mpBlock->setDataStart(mpBlock->getBuffer() + HEADER_SIZE);
    mpBlock->setDataEnd(mpBlock->getBuffer() + HEADER_SIZE);
    writeMagic(*mpBlock);
}

QEL_DataMessage::QEL_DataMessage(const QEL_DataMessage& source,
                                 const QEL_CountedPointer<QEL_DataBlockAllocator>& pcAllocator)
    : QEL_TaskMessage(DATA),
      mpBlock()
{
    // The mux index, payload length and sequence number come over with the copied buffer; only the
    // magic is written anew.
    mpBlock = pcAllocator->copyDataBlock(source.getDataBlock());
    writeMagic(*mpBlock);
}

QEL_DataMessage& QEL_DataMessage::operator=(const QEL_DataMessage& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_DataMessage::~QEL_DataMessage() = default;

QEL_OnlyPointer<QEL_DataBlock> QEL_DataMessage::takeDataBlock(QEL_OnlyPointer<QEL_DataMessage> pMessage)
{
    QEL_OnlyPointer<QEL_DataBlock> pBlock;
    // The block has to leave the message here, because pMessage destroys the message, and whatever
    // it still owns, when this function ends.
    pBlock = pMessage->mpBlock;
    return pBlock;
}

uint32_t QEL_DataMessage::readField(uint32_t offset) const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(getDataBlock().getBuffer()) + offset;
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void QEL_DataMessage::writeField(uint32_t offset, uint32_t value)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(getDataBlock().getBuffer()) + offset;
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: a payload length of 300, or 0x12C, is stored as 2C 01 00 00.
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint32_t QEL_DataMessage::getMuxIndex() const
{
    return readField(kMuxIndexOffset);
}

uint32_t QEL_DataMessage::getPayloadLength() const
{
    return readField(kPayloadLengthOffset);
}

dsStruct64_t QEL_DataMessage::getSequence() const
{
    return dsStruct64_t{readField(kSequenceHighOffset), readField(kSequenceLowOffset)};
}

void QEL_DataMessage::setMuxIndex(uint32_t index)
{
    writeField(kMuxIndexOffset, index);
}

void QEL_DataMessage::setPayloadLength(uint32_t length)
{
    writeField(kPayloadLengthOffset, length);
}

void QEL_DataMessage::setSequence(dsStruct64_t sequence)
{
    writeField(kSequenceHighOffset, sequence.hi);
    writeField(kSequenceLowOffset, sequence.lo);
}

void QEL_DataMessage::append(const void* pData, uint32_t length)
{
    QEL_DataBlock& block = getDataBlock();
    // Counts the header too: in a block of 120 bytes holding 30 payload bytes, used is 50 and room
    // is 70.
    const uint32_t used = static_cast<uint32_t>(block.getDataEnd() - block.getBuffer());
    const uint32_t room = block.getCapacity() - used;
    if (length > room) {
        const std::string name = "length=" + std::to_string(length);
        const std::string value = "length<=" + std::to_string(room);
        throw QEL_IllegalParameterException(name.c_str(), value.c_str(), __FILE__, __LINE__);
    }
    // Skipping the copy allows a null pData with length 0, which memcpy does not.
    if (length != 0) {
        std::memcpy(block.getDataEnd(), pData, length);
    }
    block.setDataEnd(block.getDataEnd() + length);
    // Recomputed from the data end rather than added to the old field, because a new block's
    // length field may hold anything. The data end must therefore not lie before byte 20.
    setPayloadLength(static_cast<uint32_t>(block.getDataEnd() - block.getBuffer()) - HEADER_SIZE);
}
