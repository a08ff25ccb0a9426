// Child programs over fork/execve with one output pipe.
#include "platform/korvane-process.h"

#include <cerrno>
#include <cstdlib>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/korvane-toolrunner.h"

namespace korvane::platform {

namespace {

// Resetting the variable to -1 makes a repeated call harmless; otherwise a second close could hit
// a descriptor that had since been given the same number.
void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

int spawnReader(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, ChildProcess& child)
{
    // Cleared first, so every failure return leaves pid and outputFd at -1.
    child = ChildProcess();
    if (arguments.empty()) {
        return EINVAL;
    }
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int error = makeChildPipe(input);
    if (error == 0)
        error = makeChildPipe(output);
    if (error != 0) {
        closeIfOpen(input[0]);
        closeIfOpen(input[1]);
        closeIfOpen(output[0]);
        closeIfOpen(output[1]);
        return error;
    }
    // No writer ever exists for the child's input: it sees end of input at once.
    closeIfOpen(input[1]);

    SpawnRequest request;
    request.programPath = program;
    request.argv = arguments;
    request.environment = environment;
    request.input = input[0];
    request.output = output[1];
    int pid = -1;
    error = spawnChild(request, pid);
    // The child has its own copies by now. If this process kept the write end of the output pipe
    // open, reading output[0] would never reach end of data.
    closeIfOpen(input[0]);
    closeIfOpen(output[1]);
    if (error != 0) {
        closeIfOpen(output[0]);
        return error;
    }
    child.pid = pid;
    child.outputFd = output[0];
    return 0;
}

int64_t readSome(int fd, void* buffer, size_t size, int& error)
{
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
// Folds a wait status into one number: exit(3) gives 3, and death by signal 9 gives 128 + 9 = 137.
// A status that is neither an exit nor a signal death gives -1.
int32_t decodeStatus(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}
}  // namespace

int waitForChild(int pid, int32_t& exitCode)
{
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

// With WNOHANG, waitpid returns 0 while the child still runs, so only a return equal to pid means
// it was reaped. An error, such as a child already reaped elsewhere, also gives false.
bool reapIfEnded(int pid)
{
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    return done == pid;
}

void reapInBackground(int pid)
{
    // A child that has already ended is reaped here without the cost of a thread.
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

void closeDescriptor(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
}

int32_t runShellLine(const char* commandLine)
{
    int status = std::system(commandLine);
    if (status == -1) {
        return -1;
    }
    return decodeStatus(status);
}

}  // namespace korvane::platform
