/*
 * Wraps a C stream so that failures become exceptions, and offers file operations by path on top
 * of the platform functions. In the stream part a null mpFile means closed; the operations that
 * use the stream fetch it through requireStream, which throws in that state. The platform
 * functions hand back an error number, 0 for success, which is turned into an exception here along
 * with the path. copyFile joins both parts by running two local file objects, while realPath works
 * on the text of a path and looks at the disk only to check directories.
 */
#include "library/base/qel-file.h"

#include <cerrno>
#include <cstring>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"

namespace {
[[noreturn]] void raiseFileError(const QEL_CString& name, int error, int32_t kind)
{
    throw QEL_FileIOException(name, static_cast<int32_t>(error), kind);
}

QEL_File::Status statusOf(const QEL_CString& path)
{
    QEL_File::Status status;
    int error = korvane::platform::statPath(path.data(), status);
    if (error != 0) {
        raiseFileError(path, error, QEL_FileIOException::STATUS);
    }
    return status;
}
}  // namespace

QEL_File::QEL_File() : mpFile(nullptr), mNoClose(0) {}

QEL_File::QEL_File(const QEL_CString& name, const QEL_CString& mode, int32_t noClose)
    : mpFile(nullptr),
      mName(QEL_System::makeAbsolutePath(name)),
      mMode(mode),
      mNoClose(noClose)
{
    // Traced before fopen, so nothing comes between a failing fopen and the reading of errno. If
    // the constructor throws, the destructor does not run, and there is no stream to close.
    QEL_TRACE(APPLICATION_MIN, "QEL_File::QEL_File(" << name << ")");
    mpFile = std::fopen(mName.data(), mMode.data());
    if (mpFile == nullptr) {
        raiseFileError(mName, errno, QEL_FileIOException::OPEN);
    }
}

QEL_File::~QEL_File()
{
    if (mpFile == nullptr) {
        return;
    }
    // With noClose set, close refuses by throwing; swallowing that here is what leaves the stream
    // open. The call reaches this class's close even for a subclass, because the derived part is
    // already gone.
    try {
        close();
    } catch (const QEL_Exception& e) {
        QEL_TRACE(APPLICATION_MIN, e.getMessage().toAscii() << "\n ignored.");
    } catch (...) {
        QEL_TRACE(APPLICATION_MIN, "caught exception (...); ignored.");
    }
}

QEL_CString QEL_File::getName() const
{
    return mName;
}
QEL_CString QEL_File::getMode() const
{
    return mMode;
}

// Expects a closed object, since the old pointer is replaced without closing it. The name is
// stored as given, not made absolute.
void QEL_File::adopt(std::FILE* pStream, const QEL_CString& name, const QEL_CString& mode)
{
    mpFile = pStream;
    mName = name;
    mMode = mode;
}

std::FILE* QEL_File::open(const QEL_CString& name, const QEL_CString& mode, bool exclusive)
{
    if (mpFile != nullptr) {
        std::FILE* previous = mpFile;
        // Cleared before fclose, because the stream is gone even when fclose fails and the
        // destructor must not close it again. mName still holds the old name, so a failure here
        // names the right file.
        mpFile = nullptr;
        if (std::fclose(previous) != 0) {
            raiseFileError(mName, errno, QEL_FileIOException::CLOSE_WRITE);
        }
    }
    mName = QEL_System::makeAbsolutePath(name);
    mMode = mode;
    int error = 0;
    if (exclusive) {
        mpFile = korvane::platform::openExclusive(mName.data(), mMode.data(), error);
    } else {
        mpFile = std::fopen(mName.data(), mMode.data());
        // Saved at once, before another call can change errno. After a successful open the value
        // means nothing and is not looked at.
        error = errno;
    }
    if (mpFile == nullptr) {
        raiseFileError(mName, error, QEL_FileIOException::OPEN);
    }
    return mpFile;
}

bool QEL_File::isOpen() const
{
    return mpFile != nullptr;
}

// The line comes from the caller, so the message points at the operation that was tried and not at
// this helper.
std::FILE* QEL_File::requireStream(int32_t line) const
{
    if (mpFile == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
    }
    return mpFile;
}

bool QEL_File::isEof() const
{
    // Turns true only after a read has run into the end: a freshly opened empty file still answers
    // false.
    return std::feof(requireStream(__LINE__)) != 0;
}

size_t QEL_File::read(void* pBuffer, size_t length)
{
    // A short count is not raised; it can mean end of file or a read error, and the caller has to
    // tell them apart.
    return std::fread(pBuffer, 1, length, requireStream(__LINE__));
}

size_t QEL_File::write(const void* pData, size_t length)
{
    std::FILE* stream = requireStream(__LINE__);
    // Items of size 1 make the result a byte count. The stream buffers, so a full disk may show up
    // only in a later write or in close.
    size_t written = std::fwrite(pData, 1, length, stream);
    if (written != length) {
        raiseFileError(mName, errno, QEL_FileIOException::CLOSE_WRITE);
    }
    return written;
}

size_t QEL_File::write(const QEL_CString& text)
{
    return write(text.view().data(), text.length());
}

QEL_CString QEL_File::readLine()
{
    std::FILE* stream = requireStream(__LINE__);
    // Byte by byte rather than through fgets, whose length can only be taken
    // up to the first zero byte: a zero byte inside a line would cut it
    // there, and the rest of a long line would come back as a line of its own.
    QEL_CString line;
    char buffer[1024];
    size_t n = 0;
    // c is an int so that a 0xFF byte stays distinct from EOF. A 2500-byte line is appended as
    // 1024, 1024 and finally 452 bytes. A blank line still returns its line feed, so an empty
    // result means nothing was left or the read failed.
    for (int c = std::getc(stream); c != EOF; c = std::getc(stream)) {
        buffer[n++] = static_cast<char>(c);
        if (n == sizeof buffer) {
            line.append(buffer, n);
            n = 0;
        }
        if (c == '\n') {
            break;
        }
    }
    line.append(buffer, n);
    return line;
}

size_t QEL_File::readLine(char* pBuffer, int32_t size)
{
    std::FILE* stream = requireStream(__LINE__);
    // fgets stores at most size - 1 characters: with size 5, "abcdefg" and its line feed arrive as
    // "abcd" and then "efg" with the line feed. A result of 0 covers end of file, a failure and an
    // unusable buffer, which is emptied where possible so old text is not taken for a line.
    if (pBuffer == nullptr || size <= 0 || std::fgets(pBuffer, size, stream) == nullptr) {
        if (pBuffer != nullptr && size > 0) {
            pBuffer[0] = '\0';
        }
        return 0;
    }
    return std::strlen(pBuffer);
}

int32_t QEL_File::putString(const char* pText)
{
    std::FILE* stream = requireStream(__LINE__);
    // A null text is written as an empty one. The result is whatever non-negative value fputs
    // gives, not a length, and no line feed is added.
    int result = std::fputs(pText == nullptr ? "" : pText, stream);
    if (result == EOF) {
        raiseFileError(mName, errno, QEL_FileIOException::CLOSE_WRITE);
    }
    return result;
}

bool QEL_File::seekToEnd()
{
    if (std::fseek(requireStream(__LINE__), 0, SEEK_END) != 0) {
        raiseFileError(mName, errno, QEL_FileIOException::STATUS);
    }
    return true;
}

bool QEL_File::rewind()
{
    std::FILE* stream = requireStream(__LINE__);
    // fseek reports failure, which std::rewind cannot. It clears the end-of-file mark but not the
    // error mark, hence clearerr afterwards.
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        raiseFileError(mName, errno, QEL_FileIOException::STATUS);
    }
    std::clearerr(stream);
    return true;
}

void QEL_File::close()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_File::close() " << mName);
    if (mpFile == nullptr) {
        return;
    }
    // Checked while mpFile is still set, so a refused close leaves the object usable. A file
    // already closed returns above without an exception.
    if (mNoClose != 0) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    // fclose releases the stream even when it reports a failure, so the
    // pointer goes in every case: closing it again would free it twice.
    std::FILE* stream = mpFile;
    mpFile = nullptr;
    if (std::fclose(stream) != 0) {
        raiseFileError(mName, errno, QEL_FileIOException::CLOSE_WRITE);
    }
}

// ---- Class-wide operations --------------------------------------------------

bool QEL_File::exists(const QEL_CString& path, int32_t flags)
{
    Status status;
    int error = korvane::platform::statPath(path.data(), status);
    if (error != 0) {
        if (korvane::platform::isMissingPathError(error)) {
            return false;
        }
        raiseFileError(path, error, QEL_FileIOException::OPEN);
    }
    // Flags 1 accept non-directories, 2 directories and 3 both; an existing directory asked for
    // with flags 1 therefore answers false.
    return status.isDirectory ? (flags & 2) != 0 : (flags & 1) != 0;
}

int64_t QEL_File::getSize(const QEL_CString& path)
{
    return statusOf(path).size;
}
QEL_File::Status QEL_File::getStat(const QEL_CString& path)
{
    return statusOf(path);
}
uint16_t QEL_File::getMode(const QEL_CString& path)
{
    // Keeps the low 16 bits of the mode.
    return static_cast<uint16_t>(statusOf(path).mode);
}
int32_t QEL_File::getUid(const QEL_CString& path)
{
    return static_cast<int32_t>(statusOf(path).uid);
}
int32_t QEL_File::getGid(const QEL_CString& path)
{
    return static_cast<int32_t>(statusOf(path).gid);
}
QEL_Time QEL_File::getAccessTime(const QEL_CString& path)
{
    return QEL_Time(statusOf(path).accessTime);
}
QEL_Time QEL_File::getChangeTime(const QEL_CString& path)
{
    return QEL_Time(statusOf(path).changeTime);
}
QEL_Time QEL_File::getModificationTime(const QEL_CString& path)
{
    return QEL_Time(statusOf(path).modificationTime);
}

bool QEL_File::setAccessTime(const QEL_CString& path, const QEL_Time& time)
{
    // setFileTimes writes both times, so the one to be kept is read first. For a path that cannot
    // be examined, the exception already comes from this query.
    int64_t modification = getModificationTime(path).getTime();
    int error = korvane::platform::setFileTimes(path.data(), time.getTime(), modification);
    if (error != 0) {
        raiseFileError(path, error, QEL_FileIOException::STATUS);
    }
    return true;
}

bool QEL_File::setModificationTime(const QEL_CString& path, const QEL_Time& time)
{
    int64_t access = getAccessTime(path).getTime();
    int error = korvane::platform::setFileTimes(path.data(), access, time.getTime());
    if (error != 0) {
        raiseFileError(path, error, QEL_FileIOException::CLOSE_WRITE);
    }
    return true;
}

void QEL_File::touch(const QEL_CString& path)
{
    int error = korvane::platform::touchFile(path.data());
    if (error != 0) {
        raiseFileError(path, error, QEL_FileIOException::CLOSE_WRITE);
    }
}

void QEL_File::chmod(uint32_t mode, const QEL_CString& path)
{
    int error = korvane::platform::changeMode(path.data(), mode);
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
}

void QEL_File::remove(const QEL_CString& path)
{
    int error = korvane::platform::removeFile(path.data());
    if (error != 0) {
        raiseFileError(path, error, QEL_FileIOException::CLOSE_WRITE);
    }
}

bool QEL_File::rename(const QEL_CString& from, const QEL_CString& to)
{
    int error = korvane::platform::renameFile(from.data(), to.data());
    if (error != 0) {
        // The exception takes one name, so both paths are joined, as in "a, b".
        raiseFileError(from + ", " + to, error, QEL_FileIOException::RENAME);
    }
    return true;
}

bool QEL_File::copyFile(const QEL_CString& source, const QEL_CString& target)
{
    // The source is opened first: if that fails, the target has not yet been truncated.
    QEL_File in(source, "rb", 0);
    QEL_File out(target, "wb+", 0);
    char buffer[512];
    uint64_t copied = 0;
    while (!in.isEof()) {
        // 1300 bytes arrive as 512, 512 and 276. With exactly 1024 bytes a third read returns 0
        // and sets the end-of-file mark that stops the loop.
        size_t got = in.read(buffer, sizeof buffer);
        if (got == 0 && std::ferror(in.requireStream(__LINE__)) != 0) {
            // Without this a read error would never reach end of file.
            raiseFileError(in.getName(), errno, QEL_FileIOException::STATUS);
        }
        if (got > 0) {
            out.write(buffer, got);
            copied += got;
        }
    }
    QEL_TRACE(APPLICATION_MAX, "copied " << copied << " bytes");
    // Closed explicitly because the destructor swallows errors, and buffered bytes may fail to
    // reach the disk only now.
    out.close();
    return true;
}

void QEL_File::copy(const QEL_CString&, const QEL_CString&)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_File::copy() not implemented.");
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_CString QEL_File::absolutePath(const QEL_CString& path)
{
    return QEL_System::makeAbsolutePath(path);
}

QEL_CString QEL_File::baseName(const QEL_CString& path)
{
    return QEL_System::baseName(path, QEL_CString());
}

bool QEL_File::isAbsolutePath(const QEL_CString& path)
{
    return !path.isEmpty() && path[0] == '/';
}

int32_t QEL_File::isDirectoryPath(const QEL_CString& path)
{
    QEL_CString probe = path;
    probe.append("/.");
    return QEL_System::isDirectory(probe) ? 1 : 0;
}

// Example: "/a/./b/../c/" grows to "/a/", skips ".", grows to "/a/b/", falls back to "/a/" at ".."
// if "/a/b/" is a directory, and ends as "/a/c". Symbolic links are not replaced by their targets.
QEL_CString QEL_File::realPath(const QEL_CString& path)
{
    const size_t length = path.length();
    if (length < 2) {
        return path;
    }
    const bool absolute = path[0] == '/';
    // The working text always ends in a separator once it holds anything.
    QEL_CString work(absolute ? "/" : "");
    size_t pos = 0;
    if (absolute) {
        // Leading separators are consumed here so they do not count as a run to be checked: "//a"
        // gives "/a".
        while (pos < length && path[pos] == '/') {
            ++pos;
        }
    }
    // Empty working text stands for the current directory. It must become ".", since
    // isDirectoryPath would turn an empty path into "/." and test the root.
    auto existingDirectory = [&work]() { return isDirectoryPath(work.isEmpty() ? QEL_CString(".") : work) == 1; };
    while (pos < length) {
        size_t run = 0;
        while (pos < length && path[pos] == '/') {
            ++run;
            ++pos;
        }
        if (run >= 2 && !existingDirectory()) {
            return QEL_CString();
        }
        if (pos >= length) {
            break;
        }
        size_t end = pos;
        while (end < length && path[end] != '/') {
            ++end;
        }
        QEL_CString component = path.subString(pos, end - pos);
        pos = end;
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            if (!existingDirectory()) {
                return QEL_CString();
            }
            // An absolute path never shrinks below its root, so "/.." stays "/".
            if (work.length() > (absolute ? 1u : 0u)) {
                // Drop the last component and keep its leading separator.
                QEL_CString trimmed = work.subString(0, work.length() - 1);
                // For "/a/b/" the trimmed text is "/a/b" with its last separator at 2, so three
                // characters, "/a/", remain. For "a/" there is none and the text becomes empty.
                int32_t last = trimmed.lastIndexOf('/');
                work = last >= 0 ? work.subString(0, static_cast<size_t>(last) + 1) : QEL_CString();
            }
            continue;
        }
        work.append(component);
        work.append('/');
    }
    // The length test spares a lone "/", which is the root and not a trailing separator.
    if (work.length() > 1 && work[work.length() - 1] == '/') {
        work.remove(work.length() - 1);
    }
    if (work.isEmpty()) {
        return QEL_CString(absolute ? "/" : ".");
    }
    return work;
}
