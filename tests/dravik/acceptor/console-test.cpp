// The dravik program in console mode: SIGINT and SIGTERM end it with 0 and
// without an error line, and the exit codes of bad options and of a port in
// use.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dravik/acceptor/daemon-test-support.h"
#include "tests/dravik/acceptor/service-test-support.h"

namespace {

class ConsoleMode : public testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("KORVANE_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        mProgramPath = std::string(bin) + "/dravik";
        mEnvironment.push_back(std::string("VORN_NLS_CATALOG_PATH=") + bin);
        mEnvironment.push_back("KORVANE_REGISTRY_DIR=" + mDirectory.file("registry"));
    }

    // Starts the program; reads its output until `until` appeared (or it ended).
    void startProgram(const std::vector<std::string>& arguments, const std::string& until)
    {
        ASSERT_TRUE(mProgram.start(mProgramPath, arguments, mEnvironment));
        mProgram.readUntil(until);
    }

    acceptortest::ScratchDirectory mDirectory;
    std::string mProgramPath;
    std::vector<std::string> mEnvironment;
    servicetest::RunningProgram mProgram;
};

// A requested stop is the run's normal end, never reported as a failure.
struct StopCase {
    const char* name;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsoleStop : public ConsoleMode, public testing::WithParamInterface<StopCase> {};

TEST_P(ConsoleStop, EndsTheDaemonWithZeroAndNoError)
{
    startProgram({"-console", "-p", std::to_string(daemontest::freePort())}, "Debugging Dravik Service.\n");
    ASSERT_NE(mProgram.output().find("Debugging Dravik Service.\n"), std::string::npos) << mProgram.output();
    // The signals are blocked before that line is written, so the stop is
    // never lost, whenever it comes.
    ASSERT_EQ(::kill(mProgram.pid(), GetParam().signal), 0);
    const servicetest::ProgramRun run = mProgram.finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Stopping Dravik Service.\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("unhandled exception"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("VQM9218E"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleStop,
                         testing::Values(StopCase{"Interrupt", SIGINT}, StopCase{"Terminate", SIGTERM}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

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
    const servicetest::ProgramRun run = mProgram.finish();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ConsoleExit,
    testing::Values(ExitCase{"BadOption", {"-console", "-c"}, false, 1, "Usage: dravik -p port [-v]"},
                    ExitCase{"MissingPort", {"-console", "-v"}, false, 1, "Dravik 8.1.9.1"},
                    ExitCase{"PortInUse", {"-console"}, true, 10, "Debugging Dravik Service."}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
