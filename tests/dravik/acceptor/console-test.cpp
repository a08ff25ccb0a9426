// The dravik program in console mode: SIGINT ends it with 0, and the exit
// codes of bad options and of a port in use.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/korvane-process.h"
#include "tests/dravik/acceptor/daemon-test-support.h"

namespace {

class ConsoleMode : public testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("KORVANE_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        mProgram = std::string(bin) + "/dravik";
        mEnvironment.push_back(std::string("VORN_NLS_CATALOG_PATH=") + bin);
        mEnvironment.push_back("KORVANE_REGISTRY_DIR=" + mDirectory.file("registry"));
    }

    // Starts the program; reads its output until `until` appeared (or it ended).
    void startProgram(const std::vector<std::string>& arguments, const std::string& until)
    {
        std::vector<std::string> argv{"dravik"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(korvane::platform::spawnReader(mProgram, argv, mEnvironment, mChild), 0);
        readUntil(until);
    }

    // Reads the output until the text appeared or the output ended.
    void readUntil(const std::string& until)
    {
        while (until.empty() || mOutput.find(until) == std::string::npos) {
            char buffer[256];
            int error = 0;
            const int64_t got = korvane::platform::readSome(mChild.outputFd, buffer, sizeof buffer, error);
            if (got <= 0) {
                break;
            }
            mOutput.append(buffer, static_cast<size_t>(got));
        }
    }

    int32_t finishProgram()
    {
        readUntil(std::string());
        korvane::platform::closeDescriptor(mChild.outputFd);
        int32_t exitCode = -1;
        EXPECT_EQ(korvane::platform::waitForChild(mChild.pid, exitCode), 0);
        return exitCode;
    }

    acceptortest::ScratchDirectory mDirectory;
    std::string mProgram;
    std::vector<std::string> mEnvironment;
    korvane::platform::ChildProcess mChild;
    std::string mOutput;
};

TEST_F(ConsoleMode, SigintStopsTheDaemonWithZero)
{
    startProgram({"-console", "-p", std::to_string(daemontest::freePort())}, "Debugging Dravik Service.\n");
    ASSERT_NE(mOutput.find("Debugging Dravik Service.\n"), std::string::npos) << mOutput;
    // The signals are blocked before that line is written, so the stop is
    // never lost, whenever it comes.
    ASSERT_EQ(::kill(mChild.pid, SIGINT), 0);
    EXPECT_EQ(finishProgram(), 0) << mOutput;
    EXPECT_NE(mOutput.find("Stopping Dravik Service.\n"), std::string::npos) << mOutput;
}

struct ExitCase {
    const char* name;
    std::vector<std::string> arguments;
    bool holdPort;
    int32_t exitCode;
    const char* output;
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsoleExit : public ConsoleMode, public testing::WithParamInterface<ExitCase> {};

TEST_P(ConsoleExit, EndsWithItsCode)
{
    const ExitCase& c = GetParam();
    daemontest::HeldPort v4(QEL_PlatformSocket::FAMILY_INET, 0);
    daemontest::HeldPort v6(QEL_PlatformSocket::FAMILY_INET6, v4.port());
    std::vector<std::string> arguments = c.arguments;
    if (c.holdPort) {
        arguments.push_back("-p");
        arguments.push_back(std::to_string(v4.port()));
    }
    startProgram(arguments, std::string());
    EXPECT_EQ(finishProgram(), c.exitCode) << mOutput;
    EXPECT_NE(mOutput.find(c.output), std::string::npos) << mOutput;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ConsoleExit,
    testing::Values(ExitCase{"BadOption", {"-console", "-c"}, false, 1, "Usage: dravik -p port [-v]"},
                    ExitCase{"MissingPort", {"-console", "-v"}, false, 1, "Dravik 8.1.9.1"},
                    ExitCase{"PortInUse", {"-console"}, true, 10, "Debugging Dravik Service."}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
