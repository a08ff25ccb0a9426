// Compressed backups are read back from the server: any stored blocks must
// either expand into plain blocks inside their buffers or give a library
// exception. The first byte picks the unit (even RLZ_8, odd RLZ_32), the
// second the block size (4 to 64 bytes); the rest is cut into stored blocks
// of block size + 20 bytes, headers included, the last one padded with 0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "fuzz/driver/fuzz-catalogue.h"
#include "common/pipeline/qel-compresstask.h"
#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-datamessage.h"
#include "common/pipeline/qel-task.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"

namespace {

class StoredBlocks : public QEL_Task {
public:
    StoredBlocks() : QEL_Task(RESTORE, QEL_WString(u"pcStoredBlocks"), 64, 128) {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }
    std::deque<QEL_OnlyPointer<QEL_DataMessage>> mBlocks;

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage>) override {}
    QEL_OnlyPointer<QEL_DataMessage> doRead() override
    {
        if (mBlocks.empty()) {
            return QEL_OnlyPointer<QEL_DataMessage>();
        }
        QEL_OnlyPointer<QEL_DataMessage> pBlock = std::move(mBlocks.front());
        mBlocks.pop_front();
        return pBlock;
    }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int32_t algorithm = data[0] % 2 == 0 ? QEL_CompressTask::RLZ_8 : QEL_CompressTask::RLZ_32;
    const uint32_t blockSize = 4u * (data[1] % 16u + 1u);
    const uint32_t stored = blockSize + QEL_DataMessage::HEADER_SIZE;
    try {
        QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator(new QEL_DataBlockAllocator());
        StoredBlocks* pStore = new StoredBlocks();
        QEL_CountedPointer<QEL_Task> pcStore(pStore);
        for (size_t at = 2; at < size; at += stored) {
            QEL_OnlyPointer<QEL_DataMessage> pBlock(new QEL_DataMessage(blockSize, pcAllocator));
            char* pBuffer = pBlock->getDataBlock().getBuffer();
            std::memset(pBuffer, 0, stored);
            std::memcpy(pBuffer, data + at, size - at < stored ? size - at : stored);
            pStore->mBlocks.push_back(std::move(pBlock));
        }
        QEL_CountedPointer<QEL_CompressTask> pcTask =
            QEL_CompressTask::create(algorithm, static_cast<int32_t>(blockSize), QEL_Task::RESTORE,
                                     QEL_WString(u"pcQEL_CompressTask"), 4, 8);
        pcTask->setSuccessor(pcStore);
        pcTask->start();
        // A run may stand for up to 2^32 words: stop after enough blocks.
        for (int i = 0; i < 4096; ++i) {
            QEL_OnlyPointer<QEL_DataMessage> pPlain = pcTask->read();
            if (pPlain.get() == nullptr) {
                break;
            }
            const QEL_DataBlock& block = pPlain->getDataBlock();
            if (block.getDataEnd() > block.getBufferEnd() || block.getDataStart() > block.getDataEnd()) {
                std::abort();
            }
        }
    } catch (const QEL_Exception&) {
    }
    return 0;
}
