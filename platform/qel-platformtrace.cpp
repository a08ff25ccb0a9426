#include "platform/qel-platformtrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>
#include <streambuf>

namespace {

// Buffered output on a file descriptor, seekable so that the trace can move
// back to its restart position. Owns the descriptor.
class FdStreamBuf : public std::streambuf {
public:
    explicit FdStreamBuf(int fd) : mFd(fd) { setp(mBuffer, mBuffer + sizeof(mBuffer)); }
    ~FdStreamBuf() override
    {
        flushBuffer();
        ::close(mFd);
    }
    FdStreamBuf(const FdStreamBuf&) = delete;
    FdStreamBuf& operator=(const FdStreamBuf&) = delete;

protected:
    int_type overflow(int_type c) override
    {
        if (!flushBuffer())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return flushBuffer() ? 0 : -1; }

    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::out) || !flushBuffer())
            return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
        const off_t result = ::lseek(mFd, static_cast<off_t>(offset), whence);
        return pos_type(off_type(result));
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    bool flushBuffer()
    {
        const char* p = pbase();
        while (p < pptr()) {
            const ssize_t n = ::write(mFd, p, static_cast<std::size_t>(pptr() - p));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                setp(mBuffer, mBuffer + sizeof(mBuffer));
                return false;
            }
            p += n;
        }
        setp(mBuffer, mBuffer + sizeof(mBuffer));
        return true;
    }

    int mFd;
    char mBuffer[4096];
};

class FdOStream : public std::ostream {
public:
    explicit FdOStream(int fd) : std::ostream(nullptr), mBuf(fd) { rdbuf(&mBuf); }

private:
    FdStreamBuf mBuf;
};

}  // namespace

void QEL_PlatformTrace::localTimeOfDay(int32_t* pHours, int32_t* pMinutes, int32_t* pSeconds, int32_t* pMilliseconds)
{
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    struct tm local;
    const time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    *pHours = local.tm_hour;
    *pMinutes = local.tm_min;
    *pSeconds = local.tm_sec;
    *pMilliseconds = static_cast<int32_t>(now.tv_usec / 1000);
}

std::ostream* QEL_PlatformTrace::createTraceFile(const char* pPath, int32_t* pError)
{
    *pError = 0;
    // Removing the old name first means a planted link or a file someone else
    // prepared is never written through; O_EXCL then refuses anything that
    // reappears under the name before we create it.
    if (::unlink(pPath) != 0 && errno != ENOENT) {
        *pError = errno;
        return nullptr;
    }
    const int fd = ::open(pPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *pError = errno;
        return nullptr;
    }
    // The umask may only take bits away; make the mode exact all the same.
    ::fchmod(fd, 0600);
    FdOStream* pStream = new (std::nothrow) FdOStream(fd);
    if (pStream == nullptr) {
        ::close(fd);
        *pError = ENOMEM;
    }
    return pStream;
}
