/*
 * Copies a restore stream into a local file by reading blocks from a task until it hands back an
 * empty pointer, then flushes and reports the byte count.
 */
#include "common/pipeline/qel-filedrain.h"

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

uint64_t QEL_FileDrain::drain(QEL_Task& head, const std::string& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw QEL_FileIOException(QEL_CString(path.c_str()), errno, QEL_FileIOException::OPEN);
    }
    uint64_t total = 0;
    for (;;) {
        QEL_OnlyPointer<QEL_DataMessage> pMessage = head.read();
        if (pMessage.get() == nullptr) {
            break;
        }
        const QEL_DataBlock& block = pMessage->getDataBlock();
        const size_t n = static_cast<size_t>(block.getDataEnd() - block.getDataStart());
        if (std::fwrite(block.getDataStart(), 1, n, file.get()) != n) {
            throw QEL_FileIOException(QEL_CString(path.c_str()), errno, QEL_FileIOException::CLOSE_WRITE);
        }
        total += n;
    }
    // The closer drops the result of fclose, so buffered bytes are pushed out here, where a
    // failure such as a full disk can still raise instead of being lost behind a normal return.
    if (std::fflush(file.get()) != 0) {
        throw QEL_FileIOException(QEL_CString(path.c_str()), errno, QEL_FileIOException::CLOSE_WRITE);
    }
    return total;
}
