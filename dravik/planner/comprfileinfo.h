#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// One record of the compressed-file information file: how large a file was
// and how large it became after compression, remembered from run to run so
// that the next backup starts with the files that take longest.
//
// The file is shared by every operation naming the same path and survives
// daemon restarts, so its layout is fixed: a signed 32-bit little-endian
// record count, then 280-byte records of
//   0   257  name, zero-terminated, the rest zero
//   257 7    reserved (written as zero, ignored on reading)
//   264 8    size in bytes, IEEE-754 double, little-endian
//   272 8    compressed size in bytes, likewise
//
// Threading: records are plain values. Readers and writers of the file hold
// the planner mutex around the whole read or write (QEL_Para does).
class ComprFileInfo {
public:
    static constexpr size_t kNameField = 257;
    static constexpr size_t kMaxNameLength = kNameField - 1;
    static constexpr size_t kRecordSize = 280;
    static constexpr size_t kSizeOffset = 264;
    static constexpr size_t kCompressedSizeOffset = 272;

    using List = std::vector<std::unique_ptr<ComprFileInfo>>;

    // An empty name and both sizes 0.
    ComprFileInfo();
    // False, and the name left as it was, when it does not fit the field.
    bool setName(const QEL_CString& name);
    // Up to the first zero; a stored name without one ends at the field's
    // last byte, so a damaged file cannot make it run on.
    QEL_CString getName() const;

    double size = 0;
    double compressedSize = 0;

    // The records of the file; empty when it cannot be opened. A truncated
    // file gives the complete records before the break.
    static List readCompressionInfoFile(const QEL_WString& path);
    // The records of the file's bytes, as readCompressionInfoFile reads them.
    static List parse(const char* pData, size_t size);
    // The file's bytes for the records.
    static std::string encode(const List& records);
    // Replaces the file as a whole (a new file of mode 0600 beside it, synced
    // and renamed over it), so a crash or a full disk leaves the old or the
    // new contents. False when it could not be written.
    static bool writeCompressedFileInfo(const QEL_WString& path, const List& records);

private:
    std::array<char, kNameField> mName{};
};
