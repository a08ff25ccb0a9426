// Child programs over fork/execve, read through one pipe that carries both
// standard output and standard error. Plain types only: the class library's
// QEL_Process builds its strings, messages and exceptions on top of this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

struct ChildProcess {
    int pid = -1;
    int outputFd = -1;  // read end of the child's standard output and error
};

// Starts `program` (a path: no search happens here) with the argument vector
// `arguments` (element 0 is what the child sees as its name) and exactly the
// environment `environment` ("NAME=value" entries). The child's standard input
// is a pipe without a writer, so it reads end of input at once. Every other
// descriptor of this process stays out of the child.
// Returns 0, or the errno of the step that failed; a failing execve in the
// child is reported here as well (ENOENT for a missing program), and no
// descriptor or child is left behind in that case.
int spawnReader(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, ChildProcess& child);

// Reads at most `size` bytes from `fd`, retrying interrupted reads.
// Returns the byte count (0 at end of data) or -1 with `error` set.
int64_t readSome(int fd, void* buffer, size_t size, int& error);

// Blocks until the child ends and reaps it. `exitCode` is its exit status, or
// 128 + the signal number when a signal ended it. Returns 0 or the errno.
int waitForChild(int pid, int32_t& exitCode);

// Reaps the child when it has already ended; never blocks.
bool reapIfEnded(int pid);

// Reaps the child whenever it ends, on a detached helper thread, so that a
// child abandoned by its owner leaves no zombie and the owner never blocks.
void reapInBackground(int pid);

void closeDescriptor(int fd);

// The C library's system(): the command line run by /bin/sh. The result is the
// command's exit status (128 + signal number when a signal ended it), -1 when
// no shell could be started.
int32_t runShellLine(const char* commandLine);

}  // namespace korvane::platform
