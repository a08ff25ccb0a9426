// What another user of the host reads from /proc/<pid>/cmdline of a password
// run: by the first line trevle writes (its banner, before the catalogue's
// other users, the profile or the daemon), the password operands are gone.
// The child runs traced, stopped at its first write to standard output or
// error, so the test looks at that moment exactly and never waits on time.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/trevle/frontend/trevle-blackbox-support.h"

namespace {

using trevletest::contains;

// The syscall number and the first argument of a stopped tracee.
bool currentSyscall(pid_t pid, long& number, unsigned long& first)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string firstText;
    if (!(in >> number >> firstText)) {
        return false;
    }
    first = std::stoul(firstText, nullptr, 16);
    return true;
}

bool writesToTheConsole(long number, unsigned long fd)
{
    return (number == SYS_write || number == SYS_writev || number == SYS_pwrite64) && (fd == 1 || fd == 2);
}

// The NUL-separated words of the child's command line, joined by blanks;
// empty when it ended before writing anything.
std::string commandLineAtFirstWrite(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment, std::string& problem)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> values = environment;
    std::vector<char*> envp;
    for (std::string& value : values) {
        envp.push_back(value.data());
    }
    envp.push_back(nullptr);
    int output[2];
    if (::pipe(output) != 0) {
        problem = "no pipe";
        return std::string();
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        ::close(output[0]);
        ::close(output[1]);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output[1]);
    std::string commandLine;
    int status = 0;
    // The first stop is the one after the program was loaded.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        problem = "the child did not stop after its start";
    } else {
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
        long signal = 0;
        for (;;) {
            if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(signal)) != 0 ||
                ::waitpid(pid, &status, 0) != pid) {
                problem = "the child could not be followed";
                break;
            }
            if (!WIFSTOPPED(status)) {
                problem = "the child ended before it wrote anything";
                break;
            }
            signal = 0;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                signal = WSTOPSIG(status);
                continue;
            }
            long number = -1;
            unsigned long fd = 0;
            if (currentSyscall(pid, number, fd) && writesToTheConsole(number, fd)) {
                std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
                commandLine.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                for (char& c : commandLine) {
                    c = c == '\0' ? ' ' : c;
                }
                break;
            }
        }
    }
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(output[0]);
    return commandLine;
}

struct CmdlineCase {
    const char* name;
    bool hana;
    std::vector<std::string> arguments;  // "{profile}" stands for the test's profile
    const char* secret;
};

void PrintTo(const CmdlineCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordRunCommandLine : public trevletest::BlackBox, public testing::WithParamInterface<CmdlineCase> {};

TEST_P(PasswordRunCommandLine, HoldsNoPasswordOnceTheProgramWritesItsFirstLine)
{
    const CmdlineCase& c = GetParam();
    const std::string program = c.hana ? linkHanaProgram() : mBin + "/trevle";
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "{profile}") {
            argument = mProfile;
        }
    }
    std::string problem;
    const std::string commandLine =
        commandLineAtFirstWrite(program, arguments, trevletest::childEnvironment(child(), {}), problem);
    ASSERT_TRUE(problem.empty()) << problem;
    EXPECT_TRUE(contains(commandLine, " -f ")) << commandLine;
    EXPECT_FALSE(contains(commandLine, c.secret)) << commandLine;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordRunCommandLine,
    testing::Values(CmdlineCase{"Password",
                                false,
                                {"-f", "password", "-p", "{profile}", "SRV:ALPHA:Cmdline-Secret-1357"},
                                "Cmdline-Secret-1357"},
                    CmdlineCase{"PasswordOfTheHanaProgram",
                                true,
                                {"-f", "password", "-p", "{profile}", "-u", "SYSTEM", "SRV:ALPHA:Hana-Secret-8642"},
                                "Hana-Secret-8642"},
                    CmdlineCase{"CatalogPassword",
                                false,
                                {"-f", "catalog_password", "-p", "{profile}", "Catalog-Secret-9753"},
                                "Catalog-Secret-9753"}),
    [](const testing::TestParamInfo<CmdlineCase>& info) { return info.param.name; });

}  // namespace
