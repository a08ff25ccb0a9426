/*
 * Wraps a POSIX descriptor that has one owner at a time: the open functions make it, a move hands
 * it on, and close() or the destructor gives it back. Reads and writes loop over short transfers
 * and interruptions, so a caller sees either the full count, the end of the file or an error. The
 * path functions work without an object, and replaceWhole() joins both halves into a durable
 * change of a whole file. Failures are told by return values, with the cause left in errno for
 * lastErrorText() to read at once.
 */
#include "platform/zarnapi/brv-file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "platform/zarnapi/brv-crypto.h"

namespace {
// Reads until length bytes are in, the end comes or an error other than an
// interruption; step(p, wanted, done) reads once at p. The count read, or -1.
template <class Step>
int64_t readFully(void* data, size_t length, Step step)
{
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < length) {
        // The count so far goes along because a positional read must add it to its offset, while a
        // plain read moves the file position by itself.
        ssize_t n = step(p + done, length - done, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero means the end of the file, so a result below length is a short file and not an
        // error.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}
}  // namespace

BRV_File::~BRV_File()
{
    close();
}

BRV_File::BRV_File(BRV_File&& other) noexcept : mFd(other.mFd)
{
    // The source must give up the descriptor, or its destructor would close it under the new
    // owner.
    other.mFd = -1;
}

BRV_File& BRV_File::operator=(BRV_File&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep nothing.
    if (this != &other) {
        close();
        mFd = other.mFd;
        other.mFd = -1;
    }
    return *this;
}

BRV_File BRV_File::openRead(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    return BRV_File(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

BRV_File BRV_File::createExclusive(const std::string& path)
{
    return BRV_File(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
}

BRV_File BRV_File::createTruncate(const std::string& path)
{
    return BRV_File(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
}

BRV_File BRV_File::openEmpty(const std::string& path)
{
    BRV_File f(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st;
    // The checks use the open descriptor, not the path, so they hold for the very file that will
    // be written even if the name is changed meanwhile.
    if (f.isOpen() && (::fstat(f.mFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)) {
        f.close();
        // Set after close(), which could overwrite errno. A file that is not regular is reported
        // with the same code as one that holds bytes.
        errno = EEXIST;
    }
    return f;
}

BRV_File BRV_File::openAppend(const std::string& path)
{
    return BRV_File(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
}

BRV_File BRV_File::openLock(const std::string& path)
{
    return BRV_File(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

bool BRV_File::writeAll(const void* data, size_t length)
{
    return writeAll(mFd, data, length);
}

bool BRV_File::writeAll(int fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool BRV_File::writeAll(const void* first, size_t firstLength, const void* second, size_t secondLength)
{
    return writeAll(mFd, first, firstLength, second, secondLength);
}

bool BRV_File::writeAll(int fd, const void* first, size_t firstLength, const void* second, size_t secondLength)
{
    // The casts are needed because iovec has no const form; writev only reads from the buffers.
    iovec parts[2] = {{const_cast<void*>(first), firstLength}, {const_cast<void*>(second), secondLength}};
    iovec* next = parts;
    int count = 2;
    while (count > 0) {
        // Empty parts are passed over before the call, so two empty parts end in success without
        // any write.
        if (next->iov_len == 0) {
            ++next;
            --count;
            continue;
        }
        ssize_t n = ::writev(fd, next, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write leaves the rest of the part it ended in.
        size_t done = static_cast<size_t>(n);
        // Parts of 10 and 20 bytes with 15 written: the first is dropped, done falls to 5, and the
        // second goes on from its byte 5 with 15 left.
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

namespace {
bool allZero(const char* p, size_t n)
{
    // Comparing the block with itself shifted by one byte shows that each byte equals the next;
    // with the first one zero, all are. n == 0 is tested first, since p[0] may not be read then.
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}
}  // namespace

bool BRV_File::writeSkippingZeroPages(const void* firstData, size_t firstLength, const void* secondData,
                                      size_t secondLength, bool& skipped)
{
    // With 10000 bytes whose second page is zero, bytes 0 to 4095 are written, the position moves
    // on 4096, and bytes 8192 to 9999 follow. Skipped pages read as zeros only where the file held
    // nothing before, and the descriptor must not be in append mode, where writes ignore the
    // position. skipped is only ever set, so the caller must start it at false.
    const char* first = static_cast<const char*>(firstData);
    const char* second = static_cast<const char*>(secondData);
    const size_t total = firstLength + secondLength;
    // Offsets count through the first bytes and on into the second.
    const auto zeroPage = [&](size_t at) {
        if (at + kPage <= firstLength)
            return allZero(first + at, kPage);
        if (at >= firstLength)
            return allZero(second + (at - firstLength), kPage);
        // The page lies across the seam: with firstLength 100 and at 0, 100 bytes are tested in
        // the first buffer and 3996 in the second. The loop's bound on total ensures that the
        // second holds that many.
        const size_t inFirst = firstLength - at;
        return allZero(first + at, inFirst) && allZero(second, kPage - inFirst);
    };
    const auto write = [&](size_t from, size_t to) {
        // Cuts the range at the seam: from 0 to 4096 with firstLength 100 becomes 100 bytes of the
        // first buffer and 3996 of the second. A side the range doesn't touch gets a null pointer
        // and length 0, which writeAll() passes over.
        const size_t firstEnd = std::min(to, firstLength);
        const size_t secondFrom = std::max(from, firstLength);
        return writeAll(mFd, from < firstLength ? first + from : nullptr, from < firstLength ? firstEnd - from : 0,
                        to > firstLength ? second + (secondFrom - firstLength) : nullptr,
                        to > firstLength ? to - secondFrom : 0);
    };
    size_t written = 0, at = 0;
    while (at + kPage <= total) {
        if (!zeroPage(at)) {
            at += kPage;
            continue;
        }
        if (!write(written, at))
            return false;
        const size_t hole = at;
        // Neighbouring zero pages are gathered into one hole and so need a single seek.
        while (at + kPage <= total && zeroPage(at))
            at += kPage;
        if (::lseek(mFd, static_cast<off_t>(at - hole), SEEK_CUR) < 0)
            return false;
        skipped = true;
        written = at;
    }
    // A tail shorter than a page is written even when it is zero. If the data ends in a skipped
    // page nothing is left to write, and the file stays too short until setLength().
    return write(written, total);
}

bool BRV_File::setLength(uint64_t length)
{
    for (;;) {
        // Works both ways: a longer file is cut, and a shorter one grows by bytes that read as
        // zeros.
        if (::ftruncate(mFd, static_cast<off_t>(length)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

int64_t BRV_File::readAt(void* data, size_t length, uint64_t offset)
{
    return readFully(data, length, [&](char* p, size_t wanted, size_t done) {
        // pread leaves the file position alone, so this does not disturb a sequential read() on
        // the same object.
        return ::pread(mFd, p, wanted, static_cast<off_t>(offset + done));
    });
}

int64_t BRV_File::read(void* data, size_t length)
{
    return readFully(data, length, [&](char* p, size_t wanted, size_t) { return ::read(mFd, p, wanted); });
}

bool BRV_File::sync()
{
    return ::fsync(mFd) == 0;
}

bool BRV_File::startWriteOut()
{
    // Offset 0 with length 0 covers the file from its start to its end.
    return ::sync_file_range(mFd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

int64_t BRV_File::size() const
{
    struct stat st;
    if (::fstat(mFd, &st) != 0)
        return -1;
    return st.st_size;
}

bool BRV_File::lockExclusive()
{
    // A flock belongs to the open file description, so two separate opens exclude each other even
    // within one process. A signal during the wait only restarts it.
    while (::flock(mFd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool BRV_File::tryLockExclusive()
{
    // Other failures give false too; errno is EWOULDBLOCK when the lock is held elsewhere.
    return ::flock(mFd, LOCK_EX | LOCK_NB) == 0;
}

void BRV_File::unlock()
{
    ::flock(mFd, LOCK_UN);
}

void BRV_File::close()
{
    if (mFd >= 0) {
        ::close(mFd);
        // The mark makes a second close() harmless and keeps the destructor from closing a number
        // the system may have given to another file by then.
        mFd = -1;
    }
}

bool BRV_File::makeDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    // A symbolic link to a directory does not count as one, because isDirectory() looks at the
    // link itself.
    return errno == EEXIST && isDirectory(path);
}

bool BRV_File::isDirectory(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool BRV_File::isRegularFile(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool BRV_File::removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool BRV_File::syncDirectory(const std::string& path)
{
    // Syncing a file does not make its name durable; a created or renamed entry needs the sync of
    // its directory.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool BRV_File::readWhole(const std::string& path, std::string& content)
{
    BRV_File f = openRead(path);
    if (!f.isOpen())
        return false;
    struct stat st;
    // Directories and devices are refused before content is touched. After a read error further
    // on, content holds only what had been read.
    if (::fstat(f.mFd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    content.clear();
    char buf[65536];
    for (;;) {
        int64_t n = f.read(buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        content.append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool BRV_File::replaceWhole(const std::string& path, const std::string& content)
{
    // The temporary name lies beside the target, so the rename stays within one file system and is
    // atomic: a reader sees the old content or the new, not a mixture.
    std::string tmp = path + ".new-" + randomToken();
    {
        BRV_File f = createExclusive(tmp);
        if (!f.isOpen())
            return false;
        // The data must be on the device before the rename, or a crash could leave the target's
        // name on an incomplete file.
        if (!f.writeAll(content.data(), content.size()) || !f.sync()) {
            f.close();
            ::unlink(tmp.c_str());
            return false;
        }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    std::string::size_type slash = path.rfind('/');
    // The directory is "." for "a", "/" for "/a" and "/x" for "/x/a". False from here means that
    // the new content is in place but its rename may not survive a crash.
    return syncDirectory(slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash)));
}

std::vector<std::string> BRV_File::listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    // A directory that cannot be opened gives the same empty list as an empty one, and names come
    // in the system's order, unsorted.
    if (d == nullptr)
        return names;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

int64_t BRV_File::fileSize(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return -1;
    return st.st_size;
}

uint32_t BRV_File::fileMode(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<uint32_t>(st.st_mode & 07777);
}

std::string BRV_File::join(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string BRV_File::lastErrorText()
{
    char buf[256];
    // Saved first, since the calls that follow may change errno.
    int e = errno;
    // This is the GNU form, which returns the text and may leave buf unused, so the result must be
    // read from s.
    const char* s = ::strerror_r(e, buf, sizeof buf);
    return std::string(s) + " (errno " + std::to_string(e) + ")";
}

std::string BRV_File::randomToken()
{
    unsigned char raw[16];
    if (!BRV_Crypto::randomBytes(raw, sizeof raw)) {
        // The token only has to differ between live processes of one root.
        uint64_t a = static_cast<uint64_t>(::getpid()) << 32 ^ reinterpret_cast<uintptr_t>(&raw);
        // Without random bytes, the first half is made of the process id and a stack address, the
        // second of the monotonic clock in nanoseconds.
        std::memcpy(raw, &a, sizeof a);
        struct timespec ts;
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t b = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
        std::memcpy(raw + 8, &b, sizeof b);
    }
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : raw) {
        // High half first: the byte 0xa7 becomes "a7".
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}
