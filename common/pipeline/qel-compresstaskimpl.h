#pragma once

#include <cstdint>

#include "common/pipeline/qel-compresstask.h"
#include "common/pipeline/qel-compresstaskcodec.h"
#include "common/pipeline/qel-datamessage.h"
#include "library/base/qel-onlypointer.h"

// The compression task for one unit: unsigned char (RLZ_8) or uint32_t
// (RLZ_32, whose blocks must start and end on 4-byte boundaries).
//
// Backup: every plain block is encoded whole, header and tail included; the
// bytes after its payload are cleared first, so no stale memory reaches the
// server. The stream fills compressed blocks of exactly the block size; only
// the last one, sent at close, holds less, and an empty one is not sent.
//
// Restore: the payloads of the compressed blocks are read as one stream and
// cut into plain blocks of the block size + 20 bytes, each ending where the
// header it carries says. A stream that ends inside a block, or whose blocks
// do not hold whole units, is refused rather than restored with holes.
//
// Threading: as QEL_CompressTask.
template <class Unit>
class QEL_CompressTaskImpl : public QEL_CompressTask {
public:
    using Codec = QEL_CompressTaskCodec<Unit>;
    static constexpr uint64_t kZeroMax = Codec::kZeroMax;

    QEL_CompressTaskImpl(int32_t blockSize, Mode mode, const QEL_WString& name, uint32_t traceMask,
                         uint32_t dataTraceMask);
    ~QEL_CompressTaskImpl() noexcept(false) override;

protected:
    void doStartInstance() override;
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override;
    QEL_OnlyPointer<QEL_DataMessage> doRead() override;
    void doCloseBackup() override;

private:
    // The compressed block being filled, as the encoder sees it.
    struct Output {
        uint8_t* mpPos = nullptr;
        uint8_t* mpEnd = nullptr;
        QEL_CompressTaskImpl* mpTask = nullptr;
        void next() { mpTask->sendOutput(true); }
    };

    QEL_OnlyPointer<QEL_DataMessage> newMessage();
    void openOutput();
    void sendOutput(bool openNext);
    void checkAligned(const QEL_DataBlock& block, const char* pFrom, const char* pTo) const;
    // Takes the next compressed block as input; false at the end of the data.
    bool fetchInput();
    QEL_OnlyPointer<QEL_DataMessage> finish(QEL_OnlyPointer<QEL_DataMessage> pMessage, uint64_t filled);

    const int32_t mBlockSize;
    const uint64_t mZeroMax;
    // backup side
    QEL_OnlyPointer<QEL_DataMessage> mpOutput;
    Output mOutput;
    // restore side
    typename Codec::Decoder mDecoder;
    QEL_OnlyPointer<QEL_DataMessage> mpInput;
    bool mEnd;
};

extern template class QEL_CompressTaskImpl<unsigned char>;
extern template class QEL_CompressTaskImpl<uint32_t>;
