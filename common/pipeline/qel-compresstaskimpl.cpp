/*
 * On backup encodes whole plain buffers, header included, into a compressed block that stays open
 * from one write to the next and goes to the successor when it is full or the backup is closed. On
 * restore each read builds one plain block, fetching compressed blocks until it is full or the
 * stream ends. mpOutput owns the memory mOutput points into, and mpInput the memory the decoder
 * reads, so neither message may be given away while those pointers are in use.
 */
#include "common/pipeline/qel-compresstaskimpl.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

namespace {
constexpr uint32_t kEntry = 1024;
constexpr uint32_t kHeader = QEL_DataMessage::HEADER_SIZE;

[[noreturn]] void refuseAlignment(const void* pAddress, int32_t line)
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", pAddress);
    throw QEL_IllegalParameterException(address, "4-byte aligned memory", __FILE__, line);
}
}  // namespace

template <class Unit>
QEL_CompressTaskImpl<Unit>::QEL_CompressTaskImpl(int32_t blockSize, Mode mode, const QEL_WString& name,
                                                 uint32_t traceMask, uint32_t dataTraceMask)
    : QEL_CompressTask(mode, name, traceMask, dataTraceMask),
      mBlockSize(blockSize),
      mZeroMax(kZeroMax),
      mpOutput(),
      mOutput(),
      mDecoder(),
      mpInput(),
      mEnd(false)
{
    mOutput.mpTask = this;
    QEL_TRACE(traceMask, "mZeroMax"
                             << "=" << mZeroMax);
    QEL_TRACE(traceMask, "mBlockSize"
                             << "=" << mBlockSize);
}

template <class Unit>
QEL_CompressTaskImpl<Unit>::~QEL_CompressTaskImpl() noexcept(false) = default;

template <class Unit>
void QEL_CompressTaskImpl<Unit>::doStartInstance()
{
    QEL_TRACE(getTraceMask() + kEntry, "QEL_CompressTaskImpl::doStart()");
    // Only a backup needs a block in advance, since the encoder writes straight into it. A restore
    // begins with an empty decoder, so the first doRead() fetches its input.
    if (getMode() == BACKUP) {
        QEL_TRACE(getTraceMask(), "in backup mode");
        openOutput();
    } else {
        QEL_TRACE(getTraceMask(), "in restore mode");
    }
}

template <class Unit>
QEL_OnlyPointer<QEL_DataMessage> QEL_CompressTaskImpl<Unit>::newMessage()
{
    QEL_DataMessage* pMessage = new (std::nothrow) QEL_DataMessage(static_cast<uint32_t>(mBlockSize), mpcAllocator);
    if (pMessage == nullptr) {
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return QEL_OnlyPointer<QEL_DataMessage>(pMessage);
}

template <class Unit>
void QEL_CompressTaskImpl<Unit>::openOutput()
{
    mpOutput = newMessage();
    QEL_DataBlock& block = mpOutput->getDataBlock();
    // Stream bytes start behind the message header; the header's own room is never given to the
    // encoder.
    mOutput.mpPos = reinterpret_cast<uint8_t*>(block.getBuffer()) + kHeader;
    mOutput.mpEnd = reinterpret_cast<uint8_t*>(block.getBufferEnd());
}

template <class Unit>
void QEL_CompressTaskImpl<Unit>::sendOutput(bool openNext)
{
    QEL_DataBlock& block = mpOutput->getDataBlock();
    const uint8_t* pStart = reinterpret_cast<const uint8_t*>(block.getBuffer()) + kHeader;
    block.setDataEnd(reinterpret_cast<char*>(mOutput.mpPos));
    mpOutput->setPayloadLength(static_cast<uint32_t>(mOutput.mpPos - pStart));
    // The message is taken out and the positions are cleared before the write, because the
    // successor owns the block from then on. If the write raises, doCloseBackup() finds no open
    // block and does not send this one again.
    QEL_OnlyPointer<QEL_DataMessage> pFull(std::move(mpOutput));
    mOutput.mpPos = nullptr;
    mOutput.mpEnd = nullptr;
    successor().write(std::move(pFull));
    if (openNext) {
        openOutput();
    }
}

template <class Unit>
void QEL_CompressTaskImpl<Unit>::checkAligned(const QEL_DataBlock&, const char* pFrom, const char* pTo) const
{
    // Bytes fit any address, so this is compiled only for words. With both ends on a unit
    // boundary, the length between them is a whole number of units, which the codec relies on
    // without checking.
    if constexpr (sizeof(Unit) > 1) {
        if (reinterpret_cast<uintptr_t>(pFrom) % sizeof(Unit) != 0) {
            refuseAlignment(pFrom, __LINE__);
        }
        if (reinterpret_cast<uintptr_t>(pTo) % sizeof(Unit) != 0) {
            refuseAlignment(pTo, __LINE__);
        }
    }
}

template <class Unit>
void QEL_CompressTaskImpl<Unit>::doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage)
{
    QEL_TRACE(getDataTraceMask(), "doWrite()");
    QEL_DataBlock& block = pMessage->getDataBlock();
    char* pBuffer = block.getBuffer();
    char* pEnd = block.getBufferEnd();
    checkAligned(block, pBuffer, pEnd);
    // The whole buffer is stored; what lies behind the payload is cleared so
    // that no stale memory reaches the server and short blocks shrink.
    const uint64_t capacity = block.getCapacity();
    const uint64_t used = uint64_t(kHeader) + pMessage->getPayloadLength();
    // With room for 1000 payload bytes and a payload of 100, the last 900 bytes are cleared and
    // become one zero run, or part of one. A full block has nothing to clear.
    if (capacity >= kHeader && used < capacity) {
        std::memset(pBuffer + used, 0, static_cast<size_t>(capacity - used));
    }
    // Encoding starts at the header, not at the payload, so that a restore gets the payload length
    // back along with the data. The compressed block usually stays partly filled afterwards and
    // takes the next buffer too.
    Codec::encode(reinterpret_cast<const uint8_t*>(pBuffer), reinterpret_cast<const uint8_t*>(pEnd), mOutput);
}

template <class Unit>
void QEL_CompressTaskImpl<Unit>::doCloseBackup()
{
    QEL_TRACE(getTraceMask() + kEntry, "doCloseBackup()");
    if (mpOutput.get() != nullptr) {
        const uint8_t* pStart = reinterpret_cast<const uint8_t*>(mpOutput->getDataBlock().getBuffer()) + kHeader;
        // A block without stream bytes is dropped, as after a backup with no writes. One filled
        // exactly to its end is still here, because the encoder asks for a new block only when
        // more bytes follow, and is sent now.
        if (mOutput.mpPos != pStart) {
            sendOutput(false);
        } else {
            mpOutput = nullptr;
        }
    }
    successor().closeBackup();
}

template <class Unit>
bool QEL_CompressTaskImpl<Unit>::fetchInput()
{
    // The decoder has used up the previous block whenever it stops short, so that block can be
    // released before the next one is read.
    mpInput = nullptr;
    QEL_OnlyPointer<QEL_DataMessage> pInput = successor().read();
    if (pInput.get() == nullptr) {
        return false;
    }
    const QEL_DataBlock& block = pInput->getDataBlock();
    const uint64_t capacity = block.getCapacity();
    const uint64_t length = pInput->getPayloadLength();
    // Stored headers are outside input: the length is checked as an offset.
    if (capacity < kHeader || length > capacity - kHeader) {
        throw QEL_IllegalParameterException(
            ("payloadLength=" + std::to_string(length)).c_str(),
            ("<=" + std::to_string(capacity < kHeader ? 0 : capacity - kHeader)).c_str(), __FILE__, __LINE__);
    }
    const uint8_t* pPayload = reinterpret_cast<const uint8_t*>(block.getBuffer()) + kHeader;
    checkAligned(block, reinterpret_cast<const char*>(pPayload), block.getBufferEnd());
    if (length % sizeof(Unit) != 0) {
        // A unit cut by the end of a block would be read past the payload.
        refuseAlignment(pPayload + length, __LINE__);
    }
    // The decoder keeps bare pointers into the block. Moving the message into mpInput keeps that
    // memory alive until the next fetch.
    mDecoder.setInput(pPayload, pPayload + length);
    mpInput = std::move(pInput);
    return true;
}

template <class Unit>
QEL_OnlyPointer<QEL_DataMessage> QEL_CompressTaskImpl<Unit>::finish(QEL_OnlyPointer<QEL_DataMessage> pMessage,
                                                                    uint64_t filled)
{
    QEL_DataBlock& block = pMessage->getDataBlock();
    // The payload length is part of the restored bytes, so it means something only once the whole
    // header has been written.
    const uint64_t length = filled >= kHeader ? pMessage->getPayloadLength() : 0;
    // A block must be restored whole up to the end its header names; a
    // stream that ends before would leave stale memory in the file.
    if (filled < kHeader || uint64_t(kHeader) + length > filled) {
        throw QEL_IllegalParameterException(("payloadLength=" + std::to_string(length)).c_str(),
                                            ("restored=" + std::to_string(filled)).c_str(), __FILE__, __LINE__);
    }
    // Restored bytes behind the payload, such as the zeros added on backup, are left outside the
    // data. With 1000 bytes restored behind the header and a length of 100, the data ends after
    // 100; a length of 1001 was refused above.
    block.setDataEnd(block.getBuffer() + kHeader + length);
    return pMessage;
}

template <class Unit>
QEL_OnlyPointer<QEL_DataMessage> QEL_CompressTaskImpl<Unit>::doRead()
{
    QEL_TRACE(getDataTraceMask(), "doRead()");
    // Once the successor has reported its end, later reads answer empty without asking it again.
    if (mEnd) {
        return QEL_OnlyPointer<QEL_DataMessage>();
    }
    QEL_OnlyPointer<QEL_DataMessage> pMessage = newMessage();
    QEL_DataBlock& block = pMessage->getDataBlock();
    checkAligned(block, block.getBuffer(), block.getBufferEnd());
    uint8_t* pOut = reinterpret_cast<uint8_t*>(block.getBuffer());
    const uint64_t capacity = block.getCapacity();
    uint64_t filled = 0;
    for (;;) {
        filled += mDecoder.expand(pOut + filled, static_cast<size_t>(capacity - filled));
        // Tested before fetching, so a full block is returned without reading ahead. Input left
        // over stays in the decoder for the next call.
        if (filled == capacity) {
            return finish(std::move(pMessage), filled);
        }
        if (!fetchInput()) {
            mEnd = true;
            // A stream that ends on a block boundary leaves nothing here and gives the empty
            // answer. A partly filled block is still returned if finish() finds its payload
            // complete.
            if (filled == 0) {
                return QEL_OnlyPointer<QEL_DataMessage>();
            }
            return finish(std::move(pMessage), filled);
        }
    }
}

// The member bodies are in this source file, so each unit type that create() uses has to be
// instantiated here; another one would fail to link without its own line.
template class QEL_CompressTaskImpl<unsigned char>;
template class QEL_CompressTaskImpl<uint32_t>;
