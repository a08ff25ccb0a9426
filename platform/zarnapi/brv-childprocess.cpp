/*
 * Forks and execs a program and talks to it in lines over two pipes. start() sets the pid and the
 * parent's pipe ends, writeLine() and readLine() use them, and closeInput() gives the child end of
 * input. wait() reaps the child and resets mPid, which the other methods test to see whether a
 * child exists.
 */
#include "platform/zarnapi/brv-childprocess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/zarnapi/brv-file.h"

BRV_ChildProcess::~BRV_ChildProcess()
{
    closeInput();
    if (mPid > 0) {
        ::kill(mPid, SIGKILL);
        wait();
    }
    if (mOut >= 0)
        ::close(mOut);
}

bool BRV_ChildProcess::start(const std::vector<std::string>& argv, bool pipes)
{
    if (argv.empty() || mPid > 0)
        return false;
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    // Close-on-exec drops the original pipe ends in the child at exec; the copies dup2 makes on 0
    // and 1 lack the flag and stay open.
    if (pipes && (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0))
        return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (pipes) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    mPid = pid;
    // While the parent held the child's write end, readLine() would never see end of output.
    if (pipes) {
        ::close(toChild[0]);
        ::close(fromChild[1]);
        mIn = toChild[1];
        mOut = fromChild[0];
    }
    return true;
}

bool BRV_ChildProcess::writeLine(const std::string& line)
{
    std::string s = line + "\n";
    return BRV_File::writeAll(mIn, s.data(), s.size());
}

bool BRV_ChildProcess::readLine(std::string& line)
{
    for (;;) {
        // One read may bring several lines or part of one: after "a\nb", "a" is returned and "b"
        // stays in mPending.
        std::string::size_type nl = mPending.find('\n');
        if (nl != std::string::npos) {
            line = mPending.substr(0, nl);
            mPending.erase(0, nl + 1);
            return true;
        }
        char buf[4096];
        ssize_t n = ::read(mOut, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        mPending.append(buf, static_cast<size_t>(n));
    }
}

void BRV_ChildProcess::closeInput()
{
    if (mIn >= 0) {
        ::close(mIn);
        mIn = -1;
    }
}

void BRV_ChildProcess::kill()
{
    if (mPid > 0)
        ::kill(mPid, SIGKILL);
}

int BRV_ChildProcess::wait()
{
    if (mPid <= 0)
        return -1;
    int status = 0;
    while (::waitpid(mPid, &status, 0) < 0) {
        if (errno != EINTR) {
            mPid = -1;
            return -1;
        }
    }
    // The pid may be reused once reaped, so kill() and the destructor must not signal it.
    mPid = -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int BRV_ChildProcess::run(const std::vector<std::string>& argv)
{
    BRV_ChildProcess child;
    if (!child.start(argv, false))
        return -1;
    return child.wait();
}
