#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/korvane-environment.h"
#include "platform/korvane-process.h"

namespace {

using korvane::platform::ChildProcess;

std::string readAll(int fd)
{
    std::string text;
    char buffer[64];
    int error = 0;
    for (;;) {
        int64_t got = korvane::platform::readSome(fd, buffer, sizeof buffer, error);
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

struct SpawnCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string output;
    int32_t exitCode;
};

void PrintTo(const SpawnCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpawnReaderTest : public ::testing::TestWithParam<SpawnCase> {};

TEST_P(SpawnReaderTest, OutputAndExitCode)
{
    const SpawnCase& c = GetParam();
    ChildProcess child;
    ASSERT_EQ(0, korvane::platform::spawnReader("/bin/sh", c.arguments, c.environment, child));
    EXPECT_EQ(c.output, readAll(child.outputFd));
    int32_t exitCode = -1;
    EXPECT_EQ(0, korvane::platform::waitForChild(child.pid, exitCode));
    EXPECT_EQ(c.exitCode, exitCode);
    korvane::platform::closeDescriptor(child.outputFd);
}

INSTANTIATE_TEST_SUITE_P(
    Children, SpawnReaderTest,
    ::testing::Values(
        SpawnCase{"ExitThree", {"sh", "-c", "exit 3"}, {}, "", 3},
        SpawnCase{"ErrorJoinsOutput", {"sh", "-c", "printf a; printf b >&2; printf c"}, {}, "abc", 0},
        SpawnCase{"InputEndsAtOnce", {"sh", "-c", "cat; echo done"}, {}, "done\n", 0},
        SpawnCase{
            "OnlyGivenEnvironment", {"sh", "-c", "printf '%s' \"$KORVANE_PROBE\""}, {"KORVANE_PROBE=x y"}, "x y", 0},
        SpawnCase{"SignalShowsAs128Plus", {"sh", "-c", "kill -9 $$"}, {}, "", 137}),
    [](const ::testing::TestParamInfo<SpawnCase>& info) { return std::string(info.param.name); });

TEST(SpawnReader, MissingProgramFailsInTheParent)
{
    ChildProcess child;
    EXPECT_EQ(ENOENT, korvane::platform::spawnReader("/nonexistent/korvane-none", {"korvane-none"}, {}, child));
    EXPECT_EQ(-1, child.pid);
    EXPECT_EQ(-1, child.outputFd);
}

TEST(SpawnReader, ParentDescriptorsStayOutOfTheChild)
{
    // A pipe of an earlier child, still open here, must not reach the next
    // child, or the earlier reader would wait for the later child's end.
    ChildProcess first;
    ASSERT_EQ(0, korvane::platform::spawnReader("/bin/sh", {"sh", "-c", "exit 0"}, {}, first));
    ChildProcess second;
    ASSERT_EQ(0, korvane::platform::spawnReader(
                     "/bin/sh", {"sh", "-c", "for f in /proc/self/fd/*; do echo $f; done | wc -l"}, {}, second));
    // sh, the loop's subshell and wc see 0, 1, 2 and the glob's directory.
    EXPECT_EQ("4\n", readAll(second.outputFd));
    int32_t code = 0;
    korvane::platform::waitForChild(second.pid, code);
    korvane::platform::waitForChild(first.pid, code);
    korvane::platform::closeDescriptor(first.outputFd);
    korvane::platform::closeDescriptor(second.outputFd);
}

TEST(RunShellLine, GivesTheExitCode)
{
    EXPECT_EQ(0, korvane::platform::runShellLine("true"));
    EXPECT_EQ(5, korvane::platform::runShellLine("exit 5"));
}

TEST(Environment, SetGetAndUnset)
{
    std::string value;
    ASSERT_EQ(0, korvane::platform::setVariable("KORVANE_PLATFORM_PROBE", "a=b"));
    EXPECT_TRUE(korvane::platform::getVariable("KORVANE_PLATFORM_PROBE", value));
    EXPECT_EQ("a=b", value);
    EXPECT_EQ(0, korvane::platform::unsetVariable("KORVANE_PLATFORM_PROBE"));
    EXPECT_FALSE(korvane::platform::getVariable("KORVANE_PLATFORM_PROBE", value));
    EXPECT_EQ(EINVAL, korvane::platform::setVariable("A=B", "x"));
}

TEST(Environment, ExecutablePathIsThisProgram)
{
    std::string path;
    ASSERT_EQ(0, korvane::platform::executablePath(path));
    EXPECT_NE(std::string::npos, path.find("test_platform"));
}

}  // namespace
