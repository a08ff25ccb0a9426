#pragma once

#include <cstdint>
#include <string>

#include "common/pipeline/qel-task.h"

// Feeds a local file into the head task of a backup line, as the file backup
// service does: the blocks come from the chain of the head task's properties
// and its performance monitor; each holds up to block size bytes of the file
// behind the 20-byte header, with the payload length and a sequence counted
// from 0. For tests and benchmarks; it does not close the line.
//
// Threading: runs on the caller's thread, which becomes the line's writer.
class QEL_FileFeeder {
public:
    // The bytes fed. A file that cannot be opened or read raises
    // QEL_FileIOException; failures of the line pass through.
    static uint64_t feed(const std::string& path, QEL_Task& head, uint32_t blockSize);
};
