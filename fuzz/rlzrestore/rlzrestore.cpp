// Compressed backups are read back from the server: any stored blocks must
// either expand into plain blocks inside their buffers or give a library
// exception. The first byte picks the unit (even RLZ_8, odd RLZ_32), the
// second the block size (4 to 64 bytes); the rest is cut into stored blocks
// of block size + 20 bytes, headers included, the last one padded with 0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-storedblocks.h"
#include "common/pipeline/qel-compresstask.h"
#include "common/pipeline/qel-datamessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"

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
    try {
        auto* pStore = new fuzzsupport::StoredBlocks();
        QEL_CountedPointer<QEL_Task> pcStore(pStore);
        pStore->cut(data, size, 2, blockSize);
        QEL_CountedPointer<QEL_CompressTask> pcTask = QEL_CompressTask::create(
            algorithm, static_cast<int32_t>(blockSize), QEL_Task::RESTORE, QEL_WString(u"pcQEL_CompressTask"), 4, 8);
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
