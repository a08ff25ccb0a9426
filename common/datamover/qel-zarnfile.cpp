/*
 * Turns a byte stream into numbered pipeline blocks for a backup and turns delivered blocks back
 * into bytes for a restore. Both directions share one pending message: in a write mode it is the
 * block being filled, in a read mode the block being emptied. The open mode, fixed at
 * construction, decides which of the two it is. A backup needs close at its end, since a partly
 * filled block stays here until then.
 */
#include "common/datamover/qel-zarnfile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/util/qel-struct64.h"

namespace {

[[noreturn]] void refuse(int32_t line, const QEL_WString& text)
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, text.data()));
}

// For a block being filled this is its fill level, for a block being emptied it is what is left;
// write uses it both ways.
uint64_t unread(const QEL_DataBlock& block)
{
    return static_cast<uint64_t>(block.getDataEnd() - block.getDataStart());
}

}  // namespace

QEL_ZARNFile::QEL_ZARNFile(const QEL_CountedPointer<QEL_SessionManager>& pcSessionManager,
                           const QEL_CountedPointer<QEL_SessionManager::AbortTrigger>& pcAbortTrigger,
                           const std::shared_ptr<QEL_DravikConnector>& pcConnector, int32_t openMode)
    : mpcConnector(pcConnector),
      mpcAbortTrigger(pcAbortTrigger),
      mpcSessionManager(pcSessionManager),
      mOpenMode(openMode),
      mSessionBlockSize(0),
      mClosed(false),
      mBlockCount(0),
      mBlockSize(0)
{
    QEL_TRACE(1, "mode"
                     << "=" << mOpenMode);
    QEL_TRACE(1, "pcSessionManager.peek()"
                     << "=" << static_cast<const void*>(mpcSessionManager.get()));
    QEL_TRACE(1, "pcDravik"
                     << "=" << static_cast<const void*>(mpcConnector.get()));
    {
        // The inner scope ends the iterator as soon as the head task is fetched, so it is not held
        // during the rest of the construction.
        QEL_SessionManager::LockedIterator<QEL_DataKey> keys = mpcSessionManager->getDataKeyIterator();
        if (keys.next()) {
            mpcHeadTask = mpcSessionManager->getTask(keys.current());
        }
    }
    if (mpcHeadTask.get() == nullptr) {
        refuse(__LINE__, QEL_WString(u"head task"));
    }
    // Read modes leave here with no allocator and a session block size of 0; write refuses these
    // modes before it uses either.
    if (!isWriteMode()) {
        return;
    }
    // A block must hold at least one byte, and its header and payload must
    // fit the 32-bit sizes of the pipeline's blocks.
    const uint64_t blockSize = mpcSessionManager->getCreationInfo().getBlockSize();
    // With a size of 0 the loop in write would hand over empty blocks without end, because it
    // would take nothing from the source.
    if (blockSize == 0 || blockSize > std::numeric_limits<uint32_t>::max() - QEL_DataMessage::HEADER_SIZE) {
        QEL_WString text(u"blockSize=");
        text.append(QEL_System::toWString(static_cast<int64_t>(blockSize)));
        refuse(__LINE__, text);
    }
    mSessionBlockSize = static_cast<uint32_t>(blockSize);
    QEL_DataBlockAllocator::PropertyTable table;
    table.addProperties(mpcHeadTask->getPropertyTable());
    table.insert(mpcHeadTask->createPerfMonProperty());
    mpcAllocator = QEL_Task::createAllocator(table);
}

QEL_ZARNFile::~QEL_ZARNFile() noexcept(false) = default;

void QEL_ZARNFile::write(QEL_OnlyPointer<QEL_DataBlock> pBlock)
{
    QEL_TRACE(2, "QEL_ZARNFile::write(" << static_cast<const void*>(pBlock.get()) << ")");
    if (!isWriteMode()) {
        QEL_WString text(u"mode=");
        text.append(QEL_System::toWString(static_cast<int64_t>(mOpenMode)));
        refuse(__LINE__, text);
    }
    if (mClosed) {
        refuse(__LINE__, QEL_WString(u"closed"));
    }
    if (pBlock.get() == nullptr) {
        return;
    }
    QEL_DataBlock& source = *pBlock;
    while (unread(source) > 0) {
        QEL_TRACE(2, "mpcSessionManager->getBlockSize()"
                         << "=" << mSessionBlockSize);
        if (mpPending.get() == nullptr) {
            mpPending = new QEL_DataMessage(mSessionBlockSize, mpcAllocator);
            // handOver raises the count afterwards, so the first block gets the number 0.
            mpPending->setSequence(toStruct64(static_cast<int64_t>(mBlockCount)));
        }
        QEL_DataBlock& target = mpPending->getDataBlock();
        const uint64_t used = unread(target);
        // With a block size of 100, 70 bytes pending and 50 unread in the source, n is 30 and the
        // full block leaves; the next round puts the other 20 into a new message.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(unread(source), mSessionBlockSize - used));
        mpPending->append(source.getDataStart(), n);
        source.setDataStart(source.getDataStart() + n);
        if (used + n == mSessionBlockSize) {
            handOver();
        }
    }
    source.setDataStart(source.getDataEnd());
}

void QEL_ZARNFile::handOver()
{
    ++mBlockCount;
    mpcHeadTask->write(std::move(mpPending));
    // Write starts a new message when it finds a null here, so the pointer is cleared expressly
    // after the move.
    mpPending = nullptr;
}

int64_t QEL_ZARNFile::read(void* pBuffer, uint64_t length, uint64_t* pCount)
{
    QEL_TRACE(2, "QEL_ZARNFile::read(" << pBuffer << ", " << length << ", " << static_cast<const void*>(pCount) << ")");
    if (length == 0) {
        return 0;
    }
    char* pTarget = static_cast<char*>(pBuffer);
    uint64_t copied = 0;
    while (copied < length) {
        // A block can outlast a call: with blocks of 60 bytes and a length of 100, the first is
        // used up, 40 bytes come from the second, and its other 20 wait for the next read.
        if (mpPending.get() == nullptr) {
            mpPending = mpcHeadTask->read();
            if (mpPending.get() == nullptr) {
                QEL_TRACE(1, "EOF reached");
                break;
            }
        }
        QEL_DataBlock& block = mpPending->getDataBlock();
        const uint64_t n = std::min<uint64_t>(length - copied, unread(block));
        const dsStruct64_t sequence = mpPending->getSequence();
        QEL_TRACE(2, "memcpy(" << static_cast<const void*>(pTarget + copied) << ", "
                               << static_cast<const void*>(block.getDataStart()) << ", " << n << ") seq=" << sequence.hi
                               << "/" << sequence.lo);
        std::memcpy(pTarget + copied, block.getDataStart(), n);
        block.setDataStart(block.getDataStart() + n);
        copied += n;
        if (unread(block) == 0) {
            mpPending = nullptr;
        }
    }
    if (pCount != nullptr) {
        *pCount = copied;
    }
    // A short last read still answers 0; the call after it, which copies nothing, reports the end.
    return copied > 0 ? 0 : kEndOfObject;
}

uint64_t QEL_ZARNFile::close()
{
    QEL_TRACE(1, "QEL_ZARNFile::close()");
    if (mClosed) {
        return 0;
    }
    // Set before the work, so a second call returns 0 and does not repeat the closing even when
    // the first one threw.
    mClosed = true;
    if (isWriteMode()) {
        if (mpPending.get() != nullptr) {
            handOver();
        }
        mpcHeadTask->closeBackup();
    } else {
        mpPending = nullptr;
        mpcHeadTask->abort(true);
    }
    return 0;
}
