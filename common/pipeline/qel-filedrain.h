#pragma once

#include <cstdint>
#include <string>

#include "common/pipeline/qel-task.h"

// Drains the head task of a restore line into a local file, as the file
// restore service does: every block read, to the end of the stream, is
// written with its data range. For tests and benchmarks.
//
// Threading: runs on the caller's thread, which becomes the line's reader.
class QEL_FileDrain {
public:
    // The bytes written. A file that cannot be created or written raises
    // QEL_FileIOException; failures of the line pass through.
    static uint64_t drain(QEL_Task& head, const std::string& path);
};
