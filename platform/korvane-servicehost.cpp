/*
 * Thin wrappers over system calls for logging, for checking on and stopping another process, and
 * for waiting; the two that act on a pid return the errno instead of throwing.
 */
#include "platform/korvane-servicehost.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/types.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

namespace korvane::platform {

void writeSystemLogErrors(const char* ident, const std::vector<std::string>& texts)
{
    // openlog keeps the ident pointer: the caller's text outlives closelog.
    ::openlog(ident, LOG_PID, LOG_DAEMON);
    for (const std::string& text : texts) {
        ::syslog(LOG_ERR, "%s", text.c_str());
    }
    ::closelog();
}

std::string systemErrorText(int error)
{
    char buffer[256];
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

int processProgram(uint32_t pid, std::string& program)
{
    program.clear();
    if (pid == 0) {
        return ENOENT;
    }
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
        return errno;
    }
    // readlink cuts a longer target without telling, so a full buffer has to count as too long.
    if (static_cast<size_t>(length) >= buffer.size()) {
        return ENAMETOOLONG;
    }
    program.assign(buffer.data(), static_cast<size_t>(length));
    return 0;
}

int sendTerminate(uint32_t pid)
{
    // kill would take 0 as the caller's own process group, and a larger value turns negative as
    // pid_t, which also addresses groups.
    if (pid == 0 || pid > 0x7FFFFFFFu) {
        return ESRCH;
    }
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0 ? 0 : errno;
}

uint32_t ownProcessId()
{
    return static_cast<uint32_t>(::getpid());
}

void pauseMilliseconds(uint32_t milliseconds)
{
    struct timespec wait {};
    wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep leaves the remaining time in wait, so a signal does not start the pause over.
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

}  // namespace korvane::platform
