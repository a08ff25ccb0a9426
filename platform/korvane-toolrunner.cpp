// Database tools over fork/execve with chosen standard input and output.
#include "platform/korvane-toolrunner.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/korvane-environment.h"
#include "platform/korvane-process.h"

namespace korvane::platform {

namespace {

// Sets the descriptor to -1, so calling it again on the same variable does nothing. The cleanup
// paths in start and finish rely on that.
void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Moves a descriptor to 3 or above (keeping close-on-exec), so that the
// child's dup2 onto 0, 1 and 2 never meets one that already sits there.
int liftDescriptor(int fd)
{
    // A negative value is a failed open, passed through with its errno untouched.
    if (fd < 0 || fd > 2) {
        return fd;
    }
    // Takes the lowest free number from 3 up. The old descriptor is closed even when this fails,
    // so the caller never has to.
    int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // close may change errno, and the callers read it to learn why the lift failed.
    int saved = errno;
    close(fd);
    errno = saved;
    return lifted;
}

int openLifted(const char* path, int flags, mode_t mode, int& fd)
{
    fd = liftDescriptor(open(path, flags | O_CLOEXEC, mode));
    return fd < 0 ? errno : 0;
}

bool lookupPasswd(const char* name, uint32_t uid, bool byName, UserIdentity& identity)
{
    // sysconf gives -1 when the system names no size, and 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        int error = byName ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
                           : getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. From 16384 bytes the buffer doubles up to six times,
        // to 1 MiB; an entry too large even for that counts as not found.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) {
            return false;
        }
        // The entry's strings lie in the local buffer, so they are copied out before it goes.
        identity.uid = entry.pw_uid;
        identity.gid = entry.pw_gid;
        identity.name = entry.pw_name != nullptr ? entry.pw_name : "";
        identity.home = entry.pw_dir != nullptr ? entry.pw_dir : "";
        return true;
    }
}

}  // namespace

// userGroups hands an array of uint32_t to getgrouplist as gid_t, which needs the two types to
// match.
static_assert(sizeof(gid_t) == sizeof(uint32_t) && static_cast<gid_t>(-1) > 0, "group ids are 32-bit unsigned");

// Looked up before fork: the group database is no business of a forked child.
int userGroups(const UserIdentity& identity, std::vector<uint32_t>& groups)
{
    int count = 32;
    for (int round = 0; round < 16; ++round) {
        groups.resize(static_cast<size_t>(count));
        int wanted = count;
        if (getgrouplist(identity.name.c_str(), identity.gid, groups.data(), &wanted) >= 0) {
            groups.resize(static_cast<size_t>(wanted));
            return 0;
        }
        // When the list is too short, wanted normally comes back as the needed count: with 50
        // groups the first round fails at 32 and the second asks for 50. Where it does not grow,
        // doubling keeps the loop moving.
        count = wanted > count ? wanted : count * 2;
    }
    return ENOMEM;
}

namespace {

// Only async-signal-safe calls from here on: the parent may have threads.
void closeRangeInChild(unsigned first, unsigned last, int maxFd)
{
    // Happens when the error pipe is descriptor 3: the range below it is then 3 to 2, which is
    // empty.
    if (first > last) {
        return;
    }
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, last, 0) == 0) {
        return;
    }
#endif
    // Used when the system call is absent or refused. maxFd bounds the loop, since last may be
    // UINT_MAX.
    for (long fd = first; fd <= last && fd < maxFd; ++fd) {
        close(static_cast<int>(fd));
    }
}

// What the child needs, made ready by the parent so that the child allocates nothing. The pointers
// refer to memory of spawnChild and its request, which fork copies.
struct ChildPlan {
    int input = -1;
    int output = -1;
    int errorPipe = -1;
    // Stays in use when the descriptor limit is unlimited, unreadable or too large for an int.
    int maxFd = 65536;
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
};

[[noreturn]] void failInChild(int errorPipe)
{
    // Saved before write can change it. An int is small enough for a pipe to take in one piece, so
    // the parent reads it whole.
    int error = errno;
    (void)!write(errorPipe, &error, sizeof error);
    // Leaves without running exit handlers or flushing stdio buffers copied from the parent, whose
    // text would otherwise appear twice.
    _exit(127);
}

[[noreturn]] void runChild(const ChildPlan& plan)
{
    // The parent may block SIGPIPE around its writes; the tool starts with
    // the usual signal state.
    sigset_t none;
    // A blocked signal mask and an ignored signal both survive execve, so without these resets the
    // tool would inherit them.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // dup2 leaves the new descriptor without close-on-exec, so 0, 1 and 2 stay open in the tool.
    // Error output shares the descriptor of normal output.
    if (dup2(plan.input, 0) < 0 || dup2(plan.output, 1) < 0 || dup2(plan.output, 2) < 0) {
        failInChild(plan.errorPipe);
    }
    if (plan.switchUser) {
        // Groups and group id first: once the user id has changed, neither
        // may be set any more.
        if (setgroups(plan.groups.size(), plan.groups.data()) != 0 || setgid(plan.gid) != 0 || setuid(plan.uid) != 0) {
            failInChild(plan.errorPipe);
        }
    }
    // The error pipe alone is spared: with number 7, 3 to 6 and then 8 upwards are closed. It has
    // close-on-exec set, so a successful execve closes it and the parent reads the end.
    closeRangeInChild(3, static_cast<unsigned>(plan.errorPipe) - 1, plan.maxFd);
    closeRangeInChild(static_cast<unsigned>(plan.errorPipe) + 1, UINT_MAX, plan.maxFd);
    execve(plan.program, plan.argv, plan.envp);
    // Reached only when execve failed, because it does not return otherwise.
    failInChild(plan.errorPipe);
}

// Blocks SIGPIPE for the calling thread while it lives; a SIGPIPE raised by
// a write meanwhile is taken off the thread before the old mask returns, so
// that a vanished reader gives EPIPE and never kills the process.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        sigset_t pending;
        // Asked before blocking, so a SIGPIPE that was already waiting is told apart from one of
        // our own writes and is left in place.
        sigpending(&pending);
        mWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet, &mOld);
    }
    ~SigpipeBlock()
    {
        if (mRaised && !mWasPending) {
            sigset_t pipeSet;
            sigemptyset(&pipeSet);
            sigaddset(&pipeSet, SIGPIPE);
            struct timespec zero {};
            // The zero timeout takes a waiting signal without sleeping. It must happen while
            // SIGPIPE is still blocked, or restoring the mask would deliver it.
            while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        // Restores the whole old mask, so a thread that had SIGPIPE blocked before keeps it
        // blocked.
        pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
    }
    void raised() { mRaised = true; }

private:
    sigset_t mOld{};
    bool mWasPending = false;
    bool mRaised = false;
};

// An empty word needs quotes to be visible at all. Otherwise only blanks, line ends, quotes and
// backslashes call for them.
bool needsQuotes(const std::string& word)
{
    if (word.empty()) {
        return true;
    }
    for (char c : word) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\'' || c == '"' || c == '\\') {
            return true;
        }
    }
    return false;
}

}  // namespace

int makeChildPipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return errno;
    }
    ends[0] = liftDescriptor(ends[0]);
    ends[1] = liftDescriptor(ends[1]);
    // Both ends are lifted before the check, so when one fails the other is closed here and
    // nothing stays open.
    if (ends[0] < 0 || ends[1] < 0) {
        int error = errno;
        closeIfOpen(ends[0]);
        closeIfOpen(ends[1]);
        return error;
    }
    return 0;
}

int spawnChild(const SpawnRequest& request, int& pid)
{
    pid = -1;
    if (request.argv.empty()) {
        return EINVAL;
    }
    ChildPlan plan;
    if (request.pUser != nullptr) {
        int error = userGroups(*request.pUser, plan.groups);
        if (error != 0) {
            return error;
        }
        plan.switchUser = true;
        plan.uid = request.pUser->uid;
        plan.gid = request.pUser->gid;
    }
    // Everything the child needs is built before fork.
    std::vector<char*> argv;
    // The pointers borrow the request's strings, which must stay unchanged until fork. execve
    // takes non-const pointers but does not write through them, hence the casts.
    argv.reserve(request.argv.size() + 1);
    for (const std::string& a : request.argv) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(request.environment.size() + 1);
    for (const std::string& e : request.environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(INT_MAX)) {
        plan.maxFd = static_cast<int>(limit.rlim_cur);
    }
    int failure[2] = {-1, -1};
    int error = makeChildPipe(failure);
    if (error != 0) {
        return error;
    }
    plan.input = request.input;
    plan.output = request.output;
    plan.errorPipe = failure[1];
    plan.program = request.programPath.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();

    pid_t child = fork();
    if (child == 0) {
        runChild(plan);
    }
    // Kept before the close below can overwrite it.
    int forkError = errno;
    // The parent must drop its own write end first: while it is open, the read below would never
    // see the pipe's end after a successful exec.
    closeIfOpen(failure[1]);
    if (child < 0) {
        closeIfOpen(failure[0]);
        return forkError;
    }
    // The error pipe closes on a successful exec; otherwise it carries errno.
    int childError = 0;
    ssize_t got;
    // Blocks until the child has either started the program or reported a failure, so a pid is
    // handed out only after the exec.
    do {
        got = read(failure[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    closeIfOpen(failure[0]);
    // A full int means that a step in the child failed. The child is waited for so that no zombie
    // stays, and a reported 0 becomes ENOEXEC so it cannot pass for success.
    if (got == static_cast<ssize_t>(sizeof childError)) {
        int32_t ignored = 0;
        waitForChild(child, ignored);
        return childError != 0 ? childError : ENOEXEC;
    }
    pid = child;
    return 0;
}

void setEnvironmentEntry(std::vector<std::string>& environment, const std::string& entry)
{
    size_t equals = entry.find('=');
    // The "=" belongs to the prefix, so "HOME=" does not match "HOMEDIR=/x".
    std::string prefix = entry.substr(0, equals == std::string::npos ? entry.size() : equals + 1);
    bool replaced = false;
    // The first match is overwritten in place and later ones are removed: HOME=/a, X=1, HOME=/b
    // with the entry HOME=/r gives HOME=/r, X=1. After an erase the iterator already stands on the
    // next element and must not advance.
    for (auto it = environment.begin(); it != environment.end();) {
        if (it->compare(0, prefix.size(), prefix) == 0) {
            if (replaced) {
                it = environment.erase(it);
                continue;
            }
            *it = entry;
            replaced = true;
        }
        ++it;
    }
    if (!replaced) {
        environment.push_back(entry);
    }
}

// The first match wins, and value is left alone when there is none.
bool findEnvironmentValue(const std::vector<std::string>& environment, const std::string& name, std::string& value)
{
    const std::string prefix = name + "=";
    for (const std::string& entry : environment) {
        if (entry.compare(0, prefix.size(), prefix) == 0) {
            value = entry.substr(prefix.size());
            return true;
        }
    }
    return false;
}

int findProgramOnPath(const std::string& name, const std::string& searchPath, std::string& path)
{
    // A name with a slash is a path already and is not searched for.
    if (name.empty() || name.find('/') != std::string::npos) {
        return EINVAL;
    }
    size_t start = 0;
    // For "/usr/bin:/bin" start goes 0, 9, 14 and stops past the size of 13. An empty search path
    // gives one empty entry, which is skipped, so the result is ENOENT.
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        std::string entry = searchPath.substr(start, end - start);
        start = end + 1;
        // A relative or empty entry means the current directory (or below
        // it), which is never searched.
        if (entry.empty() || entry[0] != '/') {
            continue;
        }
        std::string candidate = entry;
        if (candidate.back() != '/') {
            candidate.push_back('/');
        }
        candidate.append(name);
        // The test the library's program search makes too.
        if (isExecutableFile(candidate.c_str())) {
            // Written only on success and after name was last used, which lets start pass one
            // string as both.
            path = candidate;
            return 0;
        }
    }
    return ENOENT;
}

bool lookupUser(const std::string& name, UserIdentity& identity)
{
    return !name.empty() && lookupPasswd(name.c_str(), 0, true, identity);
}

bool lookupUser(uint32_t uid, UserIdentity& identity)
{
    return lookupPasswd(nullptr, uid, false, identity);
}

uint32_t realUserId()
{
    return ::getuid();
}
uint32_t effectiveUserId()
{
    return ::geteuid();
}
uint32_t effectiveGroupId()
{
    return ::getegid();
}

// Closing the pipes lets a tool waiting for input see its end. A child that finish has not
// collected goes to reapInBackground, so the destructor itself does not wait for it here.
ToolProcess::~ToolProcess()
{
    closeIfOpen(mInputFd);
    closeIfOpen(mOutputFd);
    if (mPid > 0) {
        reapInBackground(mPid);
        mPid = -1;
    }
}

int ToolProcess::start(const ToolCommand& command)
{
    if (mPid > 0) {
        return EBUSY;
    }
    mProgramPath.clear();
    std::string program = command.program;
    if (program.find('/') == std::string::npos) {
        std::string searchPath;
        // The PATH of the command's environment counts, not that of this process. Without one the
        // search ends in ENOENT.
        findEnvironmentValue(command.environment, "PATH", searchPath);
        int error = findProgramOnPath(program, searchPath, program);
        if (error != 0) {
            return error;
        }
    }

    SpawnRequest request;
    request.programPath = program;
    request.environment = command.environment;
    // Declared outside the block because request.pUser may point to it until spawnChild returns.
    UserIdentity identity;
    if (!command.user.empty()) {
        if (!lookupUser(command.user, identity)) {
            return ENOENT;
        }
        // Only root switches users. Another caller may name just itself: with effective id 1000, a
        // user of id 1000 runs without a switch and a different one gives EPERM.
        if (::geteuid() == 0) {
            request.pUser = &identity;
        } else if (identity.uid != ::geteuid()) {
            return EPERM;
        }
        setEnvironmentEntry(request.environment, "HOME=" + identity.home);
        setEnvironmentEntry(request.environment, "USER=" + identity.name);
        setEnvironmentEntry(request.environment, "LOGNAME=" + identity.name);
    }
    request.argv.reserve(command.arguments.size() + 1);
    // The tool sees its name as the command gave it, while the resolved path is used only to start
    // it.
    request.argv.push_back(command.program);
    request.argv.insert(request.argv.end(), command.arguments.begin(), command.arguments.end());

    int childInput = -1;
    int parentInput = -1;
    int childOutput = -1;
    int parentOutput = -1;
    auto closeAll = [&]() {
        closeIfOpen(childInput);
        closeIfOpen(parentInput);
        closeIfOpen(childOutput);
        closeIfOpen(parentOutput);
    };
    int error = 0;
    switch (command.input) {
    case ToolInput::Null:
        error = openLifted("/dev/null", O_RDONLY, 0, childInput);
        break;
    case ToolInput::File:
        error = openLifted(command.inputFile.c_str(), O_RDONLY, 0, childInput);
        break;
    case ToolInput::Pipe: {
        int ends[2] = {-1, -1};
        error = makeChildPipe(ends);
        childInput = ends[0];
        parentInput = ends[1];
        break;
    }
    }
    if (error == 0) {
        if (command.output == ToolOutput::File) {
            // Opened by this process before the user switch, so its own rights decide and the tool
            // only inherits the descriptor. O_NOFOLLOW refuses a symbolic link as the last part of
            // the path, and the owner-only mode applies to a newly created file.
            error = openLifted(command.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, S_IRUSR | S_IWUSR,
                               childOutput);
        } else {
            int ends[2] = {-1, -1};
            error = makeChildPipe(ends);
            parentOutput = ends[0];
            childOutput = ends[1];
        }
    }
    int pid = -1;
    if (error == 0) {
        request.input = childInput;
        request.output = childOutput;
        error = spawnChild(request, pid);
    }
    // Closed after success as well: a write end kept here would stop readOutput from ever seeing
    // the end, and a read end would hide from writeInput that the tool has gone.
    closeIfOpen(childInput);
    closeIfOpen(childOutput);
    if (error != 0) {
        closeAll();
        return error;
    }
    // The members are set only after success, so a failed start leaves the object free for another
    // try. A descriptor that is not a pipe to us stays -1.
    mPid = pid;
    mInputFd = parentInput;
    mOutputFd = parentOutput;
    mProgramPath = program;
    return 0;
}

int ToolProcess::writeInput(const std::string& text)
{
    if (mInputFd < 0) {
        return EBADF;
    }
    SigpipeBlock block;
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so done moves on by what was written.
        ssize_t wrote = write(mInputFd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            if (error == EPIPE) {
                // The failed write also raised SIGPIPE, which the block's destructor now has to
                // take off the thread.
                block.raised();
            }
            return error;
        }
        done += static_cast<size_t>(wrote);
    }
    return 0;
}

void ToolProcess::closeInput()
{
    closeIfOpen(mInputFd);
}

// Appends at most 4096 bytes per call. False means the end or a failure, and error tells which, so
// a reading loop must look at it afterwards.
bool ToolProcess::readOutput(std::string& text, int& error)
{
    error = 0;
    if (mOutputFd < 0) {
        return false;
    }
    char buffer[4096];
    int64_t got = readSome(mOutputFd, buffer, sizeof buffer, error);
    if (got <= 0) {
        return false;
    }
    text.append(buffer, static_cast<size_t>(got));
    return true;
}

int ToolProcess::finish(int32_t& exitCode, std::string* output)
{
    // The order matters: a tool reading to the end of its input exits only once this is closed,
    // and one with much output blocks on a full pipe until it is drained, so waiting comes last.
    closeInput();
    int readError = 0;
    if (mOutputFd >= 0) {
        std::string collected;
        // Drained even when the caller wants no output; the text is then dropped.
        while (readOutput(collected, readError)) {
        }
        if (output != nullptr) {
            output->append(collected);
        }
        closeIfOpen(mOutputFd);
    }
    if (mPid <= 0) {
        return ECHILD;
    }
    int error = waitForChild(mPid, exitCode);
    // Cleared even when the wait failed, so the destructor does not collect the process again and
    // start may be used anew.
    mPid = -1;
    // An error of the wait comes before one of the reading.
    return error != 0 ? error : readError;
}

int runTool(const ToolCommand& command, int32_t& exitCode, std::string* output)
{
    ToolProcess process;
    int error = process.start(command);
    if (error != 0) {
        return error;
    }
    // Nothing is written in between, so a command with piped input gets an empty one.
    return process.finish(exitCode, output);
}

std::string describeToolCommand(const ToolCommand& command)
{
    std::string line;
    auto add = [&line](const std::string& word) {
        if (!line.empty()) {
            line.push_back(' ');
        }
        if (!needsQuotes(word)) {
            line.append(word);
            return;
        }
        line.push_back('\'');
        for (char c : word) {
            if (c == '\'') {
                // Closes the quotes, adds an escaped quote and opens them again: it's is shown as
                // 'it'\''s'.
                line.append("'\\''");
            } else {
                line.push_back(c);
            }
        }
        line.push_back('\'');
    };
    add(command.program);
    for (const std::string& argument : command.arguments) {
        add(argument);
    }
    if (command.input == ToolInput::File) {
        line.append(" <");
        line.append(command.inputFile);
    } else if (command.input == ToolInput::Pipe) {
        line.append(" <pipe");
    }
    // Piped output adds nothing to the line. For a file the 2>&1 reflects that runChild puts the
    // same descriptor on 1 and 2.
    if (command.output == ToolOutput::File) {
        line.append(" >");
        line.append(command.outputFile);
        line.append(" 2>&1");
    }
    if (!command.user.empty()) {
        line.append(" (as user ");
        line.append(command.user);
        line.append(")");
    }
    return line;
}

}  // namespace korvane::platform
