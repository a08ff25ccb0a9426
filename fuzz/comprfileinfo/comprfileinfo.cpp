// The compressed-file information file lives across runs and daemon
// restarts, so a crash or another program may have left anything in it: any
// bytes must read as whole records whose names end inside their field, and
// what is read must write back as the same records.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dravik/planner/comprfileinfo.h"
#include "library/thread/qel-stacktracemark.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QEL_StackTraceMark::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ComprFileInfo::List records = ComprFileInfo::parse(reinterpret_cast<const char*>(data), size);
    if (size < 4 ? !records.empty() : records.size() * ComprFileInfo::kRecordSize > size - 4) {
        __builtin_trap();
    }
    for (const std::unique_ptr<ComprFileInfo>& pRecord : records) {
        if (pRecord->getName().length() > ComprFileInfo::kMaxNameLength) {
            __builtin_trap();
        }
    }
    const std::string again = ComprFileInfo::encode(records);
    const ComprFileInfo::List reread = ComprFileInfo::parse(again.data(), again.size());
    if (reread.size() != records.size()) {
        __builtin_trap();
    }
    for (size_t i = 0; i < records.size(); ++i) {
        if (!(reread[i]->getName() == records[i]->getName()) ||
            std::memcmp(&reread[i]->size, &records[i]->size, sizeof(double)) != 0 ||
            std::memcmp(&reread[i]->compressedSize, &records[i]->compressedSize, sizeof(double)) != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
