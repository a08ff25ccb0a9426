// Child programs over fork/execve with one output pipe.
#include "platform/korvane-process.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvane::platform {

namespace {

// Moves a descriptor to 3 or above (keeping close-on-exec), so that the
// child's dup2 onto 0, 1 and 2 never meets a pipe end that already sits there.
int liftDescriptor(int fd) {
    if (fd > 2) {
        return fd;
    }
    int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    errno = saved;
    return lifted;
}

int makePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return errno;
    }
    ends[0] = liftDescriptor(ends[0]);
    ends[1] = liftDescriptor(ends[1]);
    if (ends[0] < 0 || ends[1] < 0) {
        int error = errno;
        if (ends[0] >= 0) close(ends[0]);
        if (ends[1] >= 0) close(ends[1]);
        return error;
    }
    return 0;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Only async-signal-safe calls from here on: the parent may have other threads.
void closeRangeInChild(unsigned first, unsigned last, int maxFd) {
    if (first > last) {
        return;
    }
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, last, 0) == 0) {
        return;
    }
#endif
    for (long fd = first; fd <= last && fd < maxFd; ++fd) {
        close(static_cast<int>(fd));
    }
}

[[noreturn]] void runChild(int inputRead, int outputWrite, int errorWrite, int maxFd,
                           const char* program, char* const* argv, char* const* envp) {
    if (dup2(inputRead, 0) < 0 || dup2(outputWrite, 1) < 0 || dup2(outputWrite, 2) < 0) {
        int error = errno;
        (void)!write(errorWrite, &error, sizeof error);
        _exit(127);
    }
    // Everything but 0, 1, 2 and the error pipe goes, so that no descriptor of
    // the parent (another child's pipe above all) outlives the exec.
    closeRangeInChild(3, static_cast<unsigned>(errorWrite) - 1, maxFd);
    closeRangeInChild(static_cast<unsigned>(errorWrite) + 1, UINT_MAX, maxFd);
    execve(program, argv, envp);
    int error = errno;
    (void)!write(errorWrite, &error, sizeof error);
    _exit(127);
}

}  // namespace

int spawnReader(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, ChildProcess& child) {
    child = ChildProcess();
    if (arguments.empty()) {
        return EINVAL;
    }
    // Everything the child needs is built before fork.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    struct rlimit limit {};
    int maxFd = 65536;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(INT_MAX)) {
        maxFd = static_cast<int>(limit.rlim_cur);
    }

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int failure[2] = {-1, -1};
    int error = makePipe(input);
    if (error == 0) error = makePipe(output);
    if (error == 0) error = makePipe(failure);
    if (error != 0) {
        closeIfOpen(input[0]); closeIfOpen(input[1]);
        closeIfOpen(output[0]); closeIfOpen(output[1]);
        closeIfOpen(failure[0]); closeIfOpen(failure[1]);
        return error;
    }
    // No writer ever exists for the child's input: it sees end of input at once.
    closeIfOpen(input[1]);

    pid_t pid = fork();
    if (pid == 0) {
        runChild(input[0], output[1], failure[1], maxFd, program.c_str(), argv.data(), envp.data());
    }
    int forkError = errno;
    closeIfOpen(input[0]);
    closeIfOpen(output[1]);
    closeIfOpen(failure[1]);
    if (pid < 0) {
        closeIfOpen(output[0]);
        closeIfOpen(failure[0]);
        return forkError;
    }

    // The error pipe closes on a successful exec; otherwise it carries errno.
    int childError = 0;
    ssize_t got;
    do {
        got = read(failure[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    closeIfOpen(failure[0]);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        int32_t ignored = 0;
        waitForChild(pid, ignored);
        closeIfOpen(output[0]);
        return childError != 0 ? childError : ENOEXEC;
    }
    child.pid = pid;
    child.outputFd = output[0];
    return 0;
}

int64_t readSome(int fd, void* buffer, size_t size, int& error) {
    error = 0;
    for (;;) {
        ssize_t got = read(fd, buffer, size);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

namespace {
int32_t decodeStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}
}  // namespace

int waitForChild(int pid, int32_t& exitCode) {
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, 0);
        if (done == pid) {
            exitCode = decodeStatus(status);
            return 0;
        }
        if (done < 0 && errno != EINTR) {
            return errno;
        }
    }
}

bool reapIfEnded(int pid) {
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    return done == pid;
}

void reapInBackground(int pid) {
    if (reapIfEnded(pid)) {
        return;
    }
    try {
        std::thread([pid]() {
            int32_t ignored = 0;
            waitForChild(pid, ignored);
        }).detach();
    } catch (...) {
        // No thread to be had: the child stays unreaped until this process
        // ends, which is all that is lost.
    }
}

void closeDescriptor(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

int32_t runShellLine(const char* commandLine) {
    int status = std::system(commandLine);
    if (status == -1) {
        return -1;
    }
    return decodeStatus(status);
}

}  // namespace korvane::platform
