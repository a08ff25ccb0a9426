/*
 * Cuts a local file into blocks, stamps each with its length and a running number and writes it to
 * a task, using one allocator built up front from that task's properties.
 */
#include "common/pipeline/qel-filefeeder.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/pipeline/qel-datamessage.h"
#include "library/base/qel-fileioexception.h"

namespace {
struct FileCloser {
    void operator()(std::FILE* p) const { std::fclose(p); }
};
}  // namespace

uint64_t QEL_FileFeeder::feed(const std::string& path, QEL_Task& head, uint32_t blockSize)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw QEL_FileIOException(QEL_CString(path.c_str()), errno, QEL_FileIOException::OPEN);
    }
    QEL_DataBlockAllocator::PropertyTable table;
    table.addProperties(head.getPropertyTable());
    table.insert(head.createPerfMonProperty());
    const QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator = QEL_Task::createAllocator(table);
    uint64_t total = 0;
    uint32_t sequence = 0;
    for (;;) {
        QEL_OnlyPointer<QEL_DataMessage> pMessage(new QEL_DataMessage(blockSize, pcAllocator));
        QEL_DataBlock& block = pMessage->getDataBlock();
        const size_t n = std::fread(block.getDataStart(), 1, blockSize, file.get());
        // A short read still goes out as a block; a read of nothing ends the loop, and ferror then
        // tells a failure from the end of the file. At blockSize 1000 a 2500-byte file gives
        // blocks of 1000, 1000 and 500 bytes, numbered 0 to 2; an empty file writes none.
        if (n == 0) {
            if (std::ferror(file.get()) != 0) {
                throw QEL_FileIOException(QEL_CString(path.c_str()), errno, QEL_FileIOException::DATAFILE_ERRNO);
            }
            return total;
        }
        block.setDataEnd(block.getDataStart() + n);
        pMessage->setPayloadLength(static_cast<uint32_t>(n));
        pMessage->setSequence(dsStruct64_t{0, sequence++});
        total += n;
        head.write(std::move(pMessage));
    }
}
