// The local path helpers and disk space: the one module that takes local
// paths apart and joins them ('/' separator, absolute when it begins with '/').
#include "library/base/qel-system.h"

#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstringtokenizer.h"
#include "platform/korvane-files.h"

namespace {
constexpr char16_t kSeparator = u'/';
const char16_t kSeparatorText[] = u"/";

// The path logic lives in the wide overloads. The narrow ones widen their arguments, call those
// and come back through here, so a change to the rules belongs in the wide form.
QEL_CString narrow(const QEL_WString& text)
{
    return text.toAscii();
}
}  // namespace

// Takes what follows the last separator, or the whole path when there is none, and cuts it where
// the suffix is first found, ignoring case: "/dir/Data.TXT" with ".txt" gives "Data". An empty
// suffix cuts nothing.
QEL_WString QEL_System::baseName(const QEL_WString& path, const QEL_WString& suffix)
{
    // Trailing separators are set aside for the search, otherwise the last one found would be the
    // one that ends the path.
    QEL_WString stripped = path.strip(QEL_CString::trailing, kSeparator);
    int32_t last = stripped.lastIndexOf(kSeparator);
    // A separator at the very start is the root, so "/name" has the base name
    // "name" as "/dir/name" has.
    QEL_WString result = last >= 0 ? path.subString(static_cast<size_t>(last) + 1) : path;
    if (!suffix.isEmpty()) {
        int32_t at = result.index(suffix, 0, QEL_CString::ignoreCase);
        if (at >= 0) {
            result = result.subString(0, static_cast<size_t>(at));
        }
    }
    return result;
}

QEL_CString QEL_System::baseName(const QEL_CString& path, const QEL_CString& suffix)
{
    return narrow(baseName(QEL_WString(path), QEL_WString(suffix)));
}

QEL_CString QEL_System::baseName(const char* pPath, const char* pSuffix)
{
    return baseName(QEL_CString(pPath), QEL_CString(pSuffix));
}

QEL_CString QEL_System::baseName(const QEL_CString& path, const char* pSuffix)
{
    return baseName(path, QEL_CString(pSuffix));
}

QEL_CString QEL_System::baseName(const char* pPath, const QEL_CString& suffix)
{
    return baseName(QEL_CString(pPath), suffix);
}

// "/dir/name" and "/dir/name/" both give "/dir". A path with no separator left after stripping
// comes back unchanged, which also covers the root itself.
QEL_WString QEL_System::dirName(const QEL_WString& path)
{
    QEL_WString stripped = path.strip(QEL_CString::trailing, kSeparator);
    int32_t last = stripped.lastIndexOf(kSeparator);
    if (last < 0) {
        return path;
    }
    // Stripping took characters from the end only, so the position found in the stripped text is
    // valid in the original path too.
    QEL_WString result = path.subString(0, static_cast<size_t>(last));
    // The only separator was the leading one, as in "/name", so the parent is the root.
    if (result.isEmpty()) {
        return QEL_WString(kSeparatorText);
    }
    return result;
}

QEL_CString QEL_System::dirName(const QEL_CString& path)
{
    return narrow(dirName(QEL_WString(path)));
}

QEL_CString QEL_System::dirName(const char* pPath)
{
    return dirName(QEL_CString(pPath));
}

// Joins without tidying: "." and ".." stay as they are, and the base is not checked for being
// absolute itself. An empty path stays empty instead of becoming the base, and an absolute one
// ignores the base.
QEL_WString QEL_System::makeAbsolutePath(const QEL_WString& path, const QEL_WString& base)
{
    if (path.isEmpty()) {
        return QEL_WString();
    }
    if (path[0] == kSeparator) {
        return path;
    }
    QEL_WString result = base;
    // The test for empty comes first, because length() - 1 would wrap for an empty base. "/a" and
    // "/a/" both lead to "/a/x" for the path "x".
    if (result.isEmpty() || result[result.length() - 1] != kSeparator) {
        result.append(kSeparator);
    }
    result.append(path);
    return result;
}

QEL_CString QEL_System::makeAbsolutePath(const QEL_CString& path, const QEL_CString& base)
{
    return narrow(makeAbsolutePath(QEL_WString(path), QEL_WString(base)));
}

QEL_CString QEL_System::makeAbsolutePath(const char* pPath, const char* pBase)
{
    return makeAbsolutePath(QEL_CString(pPath), QEL_CString(pBase));
}

QEL_CString QEL_System::makeAbsolutePath(const QEL_CString& path, const char* pBase)
{
    return makeAbsolutePath(path, QEL_CString(pBase));
}

QEL_CString QEL_System::makeAbsolutePath(const char* pPath, const QEL_CString& base)
{
    return makeAbsolutePath(QEL_CString(pPath), base);
}

QEL_WString QEL_System::makeAbsolutePath(const QEL_WString& path)
{
    return makeAbsolutePath(path, getCurrentDirectory());
}

QEL_CString QEL_System::makeAbsolutePath(const QEL_CString& path)
{
    return narrow(makeAbsolutePath(QEL_WString(path)));
}

QEL_CString QEL_System::makeAbsolutePath(const char* pPath)
{
    return makeAbsolutePath(QEL_CString(pPath));
}

QEL_WString QEL_System::normalizePath(const QEL_WString& path)
{
    if (path.isEmpty()) {
        return QEL_WString();
    }
    std::vector<QEL_WString> components;
    QEL_WStringTokenizer tokenizer(path);
    for (QEL_WString c = tokenizer.nextToken(kSeparatorText); !c.isEmpty(); c = tokenizer.nextToken(kSeparatorText)) {
        components.push_back(c);
    }
    const bool absolute = path[0] == kSeparator;
    const bool dotted = !components.empty() && (components[0] == u"." || components[0] == u"..");
    if (!absolute && dotted) {
        return makeAbsolutePath(path);
    }
    QEL_WString text;
    // Rebuilds the path from its components, keeping text either empty or beginning with a
    // separator and not ending in one. "/a/./b/../c" goes through "/a", "/a/b" and back to "/a"
    // before it ends as "/a/c". This works on the text alone; the disk is not asked, so symbolic
    // links are not followed.
    for (const QEL_WString& c : components) {
        if (c == u".") {
            continue;
        }
        if (c == u"..") {
            int32_t last = text.lastIndexOf(kSeparator);
            // With nothing left to remove, ".." has no effect, so "/.." stays at the root.
            if (last >= 0) {
                text = text.subString(0, static_cast<size_t>(last));
            }
            continue;
        }
        text.append(kSeparator);
        text.append(c);
    }
    if (text.isEmpty()) {
        return QEL_WString(kSeparatorText);
    }
    return text;
}

QEL_CString QEL_System::normalizePath(const QEL_CString& path)
{
    return narrow(normalizePath(QEL_WString(path)));
}

QEL_CString QEL_System::normalizePath(const char* pPath)
{
    return normalizePath(QEL_CString(pPath));
}

// A null path, or one whose status cannot be read, counts as not being a directory.
bool QEL_System::isDirectory(const char* pPath)
{
    korvane::platform::FileStatus status;
    return pPath != nullptr && korvane::platform::statPath(pPath, status) == 0 && status.isDirectory;
}

bool QEL_System::isDirectory(const QEL_CString& path)
{
    return isDirectory(path.data());
}

bool QEL_System::isDirectory(const QEL_WString& path)
{
    return isDirectory(path.toAscii().data());
}

// Gives an empty string when the platform cannot tell the directory.
QEL_WString QEL_System::getCurrentDirectory()
{
    std::string directory;
    if (korvane::platform::currentDirectory(directory) != 0) {
        return QEL_WString();
    }
    return QEL_WString(directory.data(), directory.size());
}

namespace {
// When the path exists according to QEL_File, its parent directory is queried, otherwise the path
// as given. The two counts may be used only when this returns true.
bool queryDiskSpace(const QEL_CString& path, uint64_t& freeBytes, uint64_t& totalBytes)
{
    QEL_CString target = QEL_File::exists(path, 1) ? QEL_System::dirName(path) : path;
    return korvane::platform::diskSpace(target.data(), freeBytes, totalBytes) == 0;
}

// A plain cast of a value above INT64_MAX would turn negative; the largest signed value stands in
// for it.
int64_t clampToSigned(uint64_t value)
{
    return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}
}  // namespace

// 0 means either a full disk or a failed query. checkFreeSpace sees no difference, so after a
// failed query it raises for any requirement above zero.
int64_t QEL_System::getFreeDiskSpace(const QEL_CString& path)
{
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    if (!queryDiskSpace(path, freeBytes, totalBytes)) {
        return 0;
    }
    return clampToSigned(freeBytes);
}

int64_t QEL_System::getUsedDiskSpace(const QEL_CString& path)
{
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    // If the total were below the free count, the unsigned subtraction would wrap to a huge
    // figure, so that case gives 0 as a failed query does.
    if (!queryDiskSpace(path, freeBytes, totalBytes) || totalBytes < freeBytes) {
        return 0;
    }
    return clampToSigned(totalBytes - freeBytes);
}

// Returns quietly when there is enough space, an exact fit included; otherwise it raises message
// 328 with the required size, the absolute file name and the free size. 500 megabytes become 500 *
// 2^20 = 524288000 bytes.
void QEL_System::checkFreeSpace(const QEL_CString& fileName, uint64_t requiredMegabytes)
{
    // A requirement too large to count in bytes is as large as can be, not
    // the small number a wrapped shift would give.
    const uint64_t required = requiredMegabytes > (UINT64_MAX >> 20) ? UINT64_MAX : requiredMegabytes << 20;
    const int64_t freeBytes = getFreeDiskSpace(fileName);
    QEL_TRACE(APPLICATION_MIN, "requiredSpaceInBytes = " << required);
    QEL_TRACE(APPLICATION_MIN, "fileName.data() = " << fileName);
    QEL_TRACE(APPLICATION_MIN, "freeSpaceInBytes = " << freeBytes);
    // The cast is harmless because getFreeDiskSpace never returns a negative number. A requirement
    // of UINT64_MAX always fails here, as the free count stops at INT64_MAX.
    if (static_cast<uint64_t>(freeBytes) < required) {
        const int64_t shownRequired = clampToSigned(required);
        const QEL_CString requiredText = formatBytesFixed(shownRequired, 9).toAscii();
        const QEL_CString absoluteName = makeAbsolutePath(fileName);
        const QEL_CString freeText = formatBytesFixed(freeBytes, 9).toAscii();
        throw QEL_Exception(
            QEL_MsgString(328, "INSUFFICIENT_FREESPACE", requiredText.data(), absoluteName.data(), freeText.data()));
    }
}
