/*
 * Converts a list of file names with their plain and compressed sizes to and from a binary file.
 * The layout is a four-byte count followed by records of fixed length, with numbers stored lowest
 * byte first whatever the byte order of the machine. Reading goes from readCompressionInfoFile()
 * to parse(), and writing from writeCompressedFileInfo() through encode() to a replacement of the
 * whole file. parse() and encode() have to agree on every offset, so a change to one needs the
 * same change in the other.
 */
#include "dravik/planner/comprfileinfo.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-privatefiles.h"

namespace {

constexpr size_t kCountSize = 4;

// Starts at the last byte, the highest one: 02 01 00 00 gives 0, 0, 1 and then 1 * 256 + 2 = 258.
uint64_t littleEndian(const unsigned char* pBytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = count; i > 0; --i) {
        value = (value << 8) | pBytes[i - 1];
    }
    return value;
}

void putLittleEndian(std::string& target, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        target.push_back(char(value & 0xff));
        value >>= 8;
    }
}

// The bits are copied with memcpy because pBytes may not be aligned for a double and a pointer
// cast would break the aliasing rules.
double doubleAt(const unsigned char* pBytes)
{
    const uint64_t bits = littleEndian(pBytes, 8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void putDouble(std::string& target, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    putLittleEndian(target, bits, 8);
}

}  // namespace

ComprFileInfo::ComprFileInfo() = default;

// A name that is too long is refused and the old one stays.
bool ComprFileInfo::setName(const QEL_CString& name)
{
    if (name.length() > kMaxNameLength) {
        return false;
    }
    // Clearing the whole field ends the name with a zero and keeps the rest of a longer earlier
    // name out of the encoded record.
    mName.fill('\0');
    std::memcpy(mName.data(), name.data(), name.length());
    return true;
}

QEL_CString ComprFileInfo::getName() const
{
    return QEL_CString(mName.data(), ::strnlen(mName.data(), kMaxNameLength));
}

ComprFileInfo::List ComprFileInfo::parse(const char* pData, size_t size)
{
    List records;
    if (size < kCountSize) {
        QEL_TRACE(DRAVIK_MIN, "fread failed to read a complete ComprFileInfo");
        return records;
    }
    const auto* pBytes = reinterpret_cast<const unsigned char*>(pData);
    // The count is signed: a stored value with the top bit set becomes negative, the loop does not
    // run and the list stays empty.
    const int32_t count = int32_t(uint32_t(littleEndian(pBytes, kCountSize)));
    QEL_TRACE(DRAVIK_MIN, "cfinumentries=" << count);
    size_t offset = kCountSize;
    for (int32_t i = 0; i < count; ++i) {
        // offset moves only after this test has passed, so the subtraction cannot wrap. With a
        // count of 3 and bytes for two records, those two are returned.
        if (size - offset < kRecordSize) {
            QEL_TRACE(0xffffffffu, "fread failed to read a complete ComprFileInfo");
            break;
        }
        auto pRecord = std::make_unique<ComprFileInfo>();
        std::memcpy(pRecord->mName.data(), pBytes + offset, kNameField);
        // The bytes from the file may fill the field without a zero.
        pRecord->mName[kMaxNameLength] = '\0';
        pRecord->size = doubleAt(pBytes + offset + kSizeOffset);
        pRecord->compressedSize = doubleAt(pBytes + offset + kCompressedSizeOffset);
        QEL_TRACE(DRAVIK_MAX, "filename: " << pRecord->mName.data() << "\tsize: " << pRecord->size
                                           << "\tcompressed size: " << pRecord->compressedSize);
        records.push_back(std::move(pRecord));
        offset += kRecordSize;
    }
    return records;
}

ComprFileInfo::List ComprFileInfo::readCompressionInfoFile(const QEL_WString& path)
{
    const QEL_CString narrow = path.toAscii();
    std::ifstream file(narrow.data(), std::ios::binary);
    if (!file) {
        QEL_TRACE(DRAVIK_MIN, "Could not open file: '" << narrow.data() << "' !");
        // The caller gets the same empty list as for a file with a count of 0.
        return List();
    }
    QEL_TRACE(DRAVIK_MIN, "file '" << narrow.data() << "' opened! ");
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parse(bytes.data(), bytes.size());
}

std::string ComprFileInfo::encode(const List& records)
{
    std::string bytes;
    bytes.reserve(kCountSize + records.size() * kRecordSize);
    putLittleEndian(bytes, uint32_t(int32_t(records.size())), kCountSize);
    for (const std::unique_ptr<ComprFileInfo>& pRecord : records) {
        bytes.append(pRecord->mName.data(), kNameField);
        // Zeros fill the gap up to kSizeOffset, where parse() expects the size. The compressed
        // size follows directly, so kCompressedSizeOffset has to be kSizeOffset + 8.
        bytes.append(kSizeOffset - kNameField, '\0');
        putDouble(bytes, pRecord->size);
        putDouble(bytes, pRecord->compressedSize);
    }
    return bytes;
}

bool ComprFileInfo::writeCompressedFileInfo(const QEL_WString& path, const List& records)
{
    const QEL_CString narrow = path.toAscii();
    const std::string bytes = encode(records);
    QEL_TRACE(DRAVIK_MIN, "Save numentris = " << records.size());
    for (const std::unique_ptr<ComprFileInfo>& pRecord : records) {
        QEL_TRACE(DRAVIK_MAX, "name: " << pRecord->mName.data() << "\tsize: " << pRecord->size
                                       << "\tcompressed size: " << pRecord->compressedSize);
    }
    // A bare file name lies in the current directory, where its new copy goes.
    const QEL_CString directory = narrow.indexOf('/') < 0 ? QEL_CString(".") : QEL_System::dirName(narrow);
    // Mode 0600 lets only the file's owner read and write it.
    const int error = korvane::platform::replaceFileContents(std::string(directory.data(), directory.length()),
                                                             ".comprinfo-", std::string(narrow.data(), narrow.length()),
                                                             bytes.data(), bytes.size(), 0600);
    if (error != 0) {
        QEL_TRACE(DRAVIK_MIN, "Could not open file: '" << narrow.data() << "' !");
        return false;
    }
    QEL_TRACE(DRAVIK_MIN, "file '" << narrow.data() << "' written ! ");
    return true;
}
