#pragma once

// What the restore targets share: the server end of a restore, a task that
// hands the stages above it the blocks cut from the input as if they had
// been stored. Only targets that link the pipeline include it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>

#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-datamessage.h"
#include "common/pipeline/qel-task.h"

namespace fuzzsupport {

// Threading: filled before the pipeline starts; afterwards only the stage
// above reads from it, on one thread at a time.
class StoredBlocks : public QEL_Task {
public:
    StoredBlocks() : QEL_Task(RESTORE, QEL_WString(u"pcStoredBlocks"), 64, 128) {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }

    // Cuts data[from, size) into blocks of `payload` bytes with their header
    // (the last one padded with 0), at most `most` of them.
    void cut(const uint8_t* data, size_t size, size_t from, uint32_t payload, size_t most = SIZE_MAX)
    {
        QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator(new QEL_DataBlockAllocator());
        const size_t stored = size_t{payload} + QEL_DataMessage::HEADER_SIZE;
        for (size_t at = from; at < size && mBlocks.size() < most; at += stored) {
            QEL_OnlyPointer<QEL_DataMessage> pBlock(new QEL_DataMessage(payload, pcAllocator));
            char* pBuffer = pBlock->getDataBlock().getBuffer();
            std::memset(pBuffer, 0, stored);
            std::memcpy(pBuffer, data + at, size - at < stored ? size - at : stored);
            mBlocks.push_back(std::move(pBlock));
        }
    }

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
    std::deque<QEL_OnlyPointer<QEL_DataMessage>> mBlocks;
};

}  // namespace fuzzsupport
