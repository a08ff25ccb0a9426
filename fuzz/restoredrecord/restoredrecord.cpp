// A restore takes its window from the file-attribute record stored with the
// object: any record must either be refused or write a contiguous part of
// the stream, from its data offset on, either to the stream's end or for
// the stored size.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/datamover/qel-datafile.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-privatedirectory.h"
#include "library/base/qel-exception.h"
#include "library/thread/qel-defaultlog.h"

namespace {

std::string scratchDirectory()
{
    // Made on the first call and kept for the process, so every input reuses the same target path.
    static const std::string directory = [] {
        fuzzsupport::makePrivateDirectory();
        return fuzzsupport::privateDirectory().string();
    }();
    return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = [] {
        fuzzsupport::openCatalogue();
        QEL_DefaultLog::clear();
        return true;
    }();
    (void)initialised;
    FileAttributes stored{};
    // A short input fills only the front of the record and leaves the rest zero, with an empty
    // stream; bytes beyond the record become the stream.
    const size_t recordBytes = size < sizeof stored ? size : sizeof stored;
    std::memcpy(&stored, data, recordBytes);
    const std::string stream(reinterpret_cast<const char*>(data) + recordBytes, size - recordBytes);
    const std::string target = scratchDirectory() + "/target";
    std::filesystem::remove(target);
    {
        // The temporary closes at once, leaving an empty target before the restore opens it.
        std::ofstream(target, std::ios::binary);
    }
    bool written = false;
    try {
        QEL_DataFile file{QEL_FakeMode()};
        file.openForRestore(QEL_WString(QEL_CString(target.c_str())), stored);
        // Pieces of 7 let the window's edges fall inside a write: 20 bytes go as 7, 7 and 6.
        for (size_t at = 0; at < stream.size(); at += 7) {
            const size_t n = stream.size() - at < 7 ? stream.size() - at : 7;
            file.write(stream.data() + at, static_cast<uint32_t>(n));
        }
        file.closeRestore();
        // Reached only when open, every write and close succeeded; a refusal at any step skips the
        // comparison.
        written = true;
    } catch (const QEL_Exception&) {
    }
    if (written) {
        std::ifstream in(target, std::ios::binary);
        const std::string result((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A negative offset counts as 0; one at or past the stream's end expects an empty file.
        const uint64_t skip = stored.dataOffset > 0 ? static_cast<uint64_t>(stored.dataOffset) : 0;
        const std::string rest = skip < stream.size() ? stream.substr(skip) : std::string();
        // With 20 stream bytes, offset 5 and size 10, bytes 5 to 14 are expected; size 30, or
        // readToEOS 1, gives all 15 left. A negative size turns huge when cast, so it also takes
        // the whole rest.
        const std::string expected = stored.readToEOS == 1
                                         ? rest
                                         : rest.substr(0, static_cast<uint64_t>(stored.fl_size) < rest.size()
                                                              ? static_cast<size_t>(stored.fl_size)
                                                              : rest.size());
        if (result != expected) {
            __builtin_trap();
        }
    }
    std::error_code ignored;
    // The error code keeps a failed clean-up from throwing out of the run.
    std::filesystem::permissions(target, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove(target, ignored);
    return 0;
}
