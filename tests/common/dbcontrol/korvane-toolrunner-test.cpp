// The platform's tool runner: argument vectors, where input comes from and
// output goes, exit codes, the program search and the user switch.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/korvane-environment.h"
#include "platform/korvane-toolrunner.h"
#include "common/dbcontrol/dbcontrol-test-support.h"

namespace {

using korvane::platform::ToolCommand;
using korvane::platform::ToolInput;
using korvane::platform::ToolOutput;
namespace fs = std::filesystem;

class ToolRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-toolrunner-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Taken after mkdtemp(), which has put the real name into the array.
        mDir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(mDir, ignored);
    }
    ToolCommand shell(const std::string& script, std::vector<std::string> extra = {})
    {
        ToolCommand command;
        command.program = "sh";
        // After -c and the script, the shell takes the next word as $0. The "sh" fills that place,
        // so that the extra arguments start at $1 and "$@" holds exactly those.
        command.arguments = {"-c", script, "sh"};
        command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
        // The command gets a copy of the caller's variables. Tests change that copy and leave the
        // test process as it was.
        command.environment = korvane::platform::environmentEntries();
        return command;
    }
    std::string mDir;
};

// One script run: what goes in, and the exit code and output that must come back.
struct RunCase {
    const char* name;
    const char* script;
    std::vector<std::string> extra;
    ToolInput input;
    // Written to a file only when input is ToolInput::File; the other kinds ignore it.
    const char* inputText;
    std::vector<std::string> variables;
    int32_t exitCode;
    const char* output;
};

// Makes failure messages show the case's name instead of the bytes of the struct. The other
// PrintTo functions below do the same.
void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class ToolRunnerRuns : public ToolRunnerTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ToolRunnerRuns, GivesOutputAndExitCode)
{
    const RunCase& c = GetParam();
    ToolCommand command = shell(c.script, c.extra);
    command.input = c.input;
    if (c.input == ToolInput::File) {
        command.inputFile = mDir + "/input";
        dbtest::writeFile(command.inputFile, c.inputText);
    }
    for (const std::string& variable : c.variables) {
        korvane::platform::setEnvironmentEntry(command.environment, variable);
    }
    // Starts at a value that no case expects, so a code that was never set shows up.
    int32_t exitCode = -1;
    std::string output;
    // The returned error number tells only whether the tool could be run. It is 0 even for a tool
    // that exits with 3 or dies by a signal; those end up in exitCode.
    ASSERT_EQ(korvane::platform::runTool(command, exitCode, &output), 0);
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(output, c.output);
}

// In the first case printf repeats its format for each argument, so five arguments give five pairs
// of brackets; a second pass through a shell would split "a b" and expand $HOME. A tool killed by
// SIGTERM, which is 15, reports 128 + 15 = 143. PipeInputEndsAtOnce would hang if the writing end
// stayed open, because cat waits for the end of its input.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolRunnerRuns,
    ::testing::Values(
        RunCase{"ArgumentsArriveUnchanged",
                "printf '[%s]' \"$@\"",
                {"a b", "", "c;d", "$HOME", "'q'"},
                ToolInput::Null,
                "",
                {},
                0,
                "[a b][][c;d][$HOME]['q']"},
        RunCase{"NullInputIsEmpty", "cat; echo end", {}, ToolInput::Null, "", {}, 0, "end\n"},
        RunCase{"FileInput", "cat", {}, ToolInput::File, "line one\nline two\n", {}, 0, "line one\nline two\n"},
        RunCase{"PipeInputEndsAtOnce", "cat; echo end", {}, ToolInput::Pipe, "", {}, 0, "end\n"},
        RunCase{"ErrorJoinsOutput", "echo out; echo err >&2", {}, ToolInput::Null, "", {}, 0, "out\nerr\n"},
        RunCase{"ExitCode", "exit 3", {}, ToolInput::Null, "", {}, 3, ""},
        RunCase{"SignalGives128Plus", "kill -TERM $$", {}, ToolInput::Null, "", {}, 128 + 15, ""},
        RunCase{"AddedVariable", "echo \"$LANG\"", {}, ToolInput::Null, "", {"LANG=C"}, 0, "C\n"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Runs the same command twice on one file, first to create it and then to overwrite it.
TEST_F(ToolRunnerTest, OutputFileIsTruncatedAndPrivate)
{
    ToolCommand command = shell("echo new");
    command.output = ToolOutput::File;
    command.outputFile = mDir + "/created";
    int32_t exitCode = -1;
    ASSERT_EQ(korvane::platform::runTool(command, exitCode), 0);
    EXPECT_EQ(dbtest::readFile(command.outputFile), "new\n");
    struct stat status {};
    ASSERT_EQ(stat(command.outputFile.c_str(), &status), 0);
    // Only the permission bits are compared: the owner may read and write, others may do nothing.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The old text is longer than "new\n", so without truncation its tail would remain behind the
    // new line.
    dbtest::writeFile(command.outputFile, "a much longer old content\n");
    ASSERT_EQ(korvane::platform::runTool(command, exitCode), 0);
    EXPECT_EQ(dbtest::readFile(command.outputFile), "new\n");
}

TEST_F(ToolRunnerTest, OutputFileIsNotFollowedThroughALink)
{
    std::string target = mDir + "/target";
    dbtest::writeFile(target, "keep\n");
    fs::create_symlink(target, mDir + "/link");
    ToolCommand command = shell("echo new");
    command.output = ToolOutput::File;
    command.outputFile = mDir + "/link";
    int32_t exitCode = -1;
    // ELOOP is what opening a link yields when following it is forbidden. The unchanged target
    // shows that it was neither truncated nor written.
    EXPECT_EQ(korvane::platform::runTool(command, exitCode), ELOOP);
    EXPECT_EQ(dbtest::readFile(target), "keep\n");
}

TEST_F(ToolRunnerTest, MissingProgramOrInputIsReported)
{
    ToolCommand command = shell("true");
    command.program = "korvane-no-such-tool";
    int32_t exitCode = -1;
    EXPECT_EQ(korvane::platform::runTool(command, exitCode), ENOENT);
    // The command is built afresh, so that the second ENOENT can come only from the missing input
    // file and not from the program name.
    command = shell("true");
    command.input = ToolInput::File;
    command.inputFile = mDir + "/missing";
    EXPECT_EQ(korvane::platform::runTool(command, exitCode), ENOENT);
}

TEST_F(ToolRunnerTest, PipedSessionTalksAndSurvivesAClosedInput)
{
    korvane::platform::ToolProcess process;
    // The script reads one line, answers it, closes its own standard input and only then prints
    // "closed". That word therefore tells the test that the pipe has no reader left.
    ToolCommand command = shell("read first; echo \"got $first\"; exec 0<&-; echo closed");
    command.input = ToolInput::Pipe;
    ASSERT_EQ(process.start(command), 0);
    ASSERT_EQ(process.writeInput("hello\n"), 0);
    std::string output;
    int error = 0;
    // Output may arrive in pieces, so reading goes on until the marker is there or readOutput()
    // reports that no more comes.
    while (output.find("closed\n") == std::string::npos && process.readOutput(output, error)) {
    }
    EXPECT_EQ(output, "got hello\nclosed\n");
    // Nobody reads the input any more: the write fails, the process lives.
    EXPECT_EQ(process.writeInput("more\n"), EPIPE);
    int32_t exitCode = -1;
    EXPECT_EQ(process.finish(exitCode), 0);
    EXPECT_EQ(exitCode, 0);
}

// What lies in the first directory of the search path, and whether the search may stop there. The
// second directory holds an executable in all cases.
struct SearchCase {
    const char* name;
    const char* layout;  // what the first entry holds: "script", "plain", "dir", "none"
    bool relativeFirst;
    bool foundInFirst;
};

void PrintTo(const SearchCase& c, std::ostream* out)
{
    *out << c.name;
}

class ToolRunnerSearch : public ToolRunnerTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ToolRunnerSearch, TakesTheFirstExecutableInAnAbsoluteEntry)
{
    const SearchCase& c = GetParam();
    fs::create_directories(mDir + "/first");
    fs::create_directories(mDir + "/second");
    std::string name = "korvane-probe";
    std::string first = mDir + "/first/" + name;
    std::string layout = c.layout;
    if (layout == "script" || layout == "plain") {
        dbtest::writeFile(first, "#!/bin/sh\n");
        // The two layouts differ only in the execute bits.
        chmod(first.c_str(), layout == "script" ? 0755 : 0644);
    } else if (layout == "dir") {
        // Directories usually carry execute bits too, so a check of those bits alone would accept
        // this one.
        fs::create_directories(first);
    }
    std::string second = mDir + "/second/" + name;
    dbtest::writeFile(second, "#!/bin/sh\n");
    chmod(second.c_str(), 0755);

    // The double colon puts an empty entry between the two directories, which the search has to
    // get past to reach the second.
    std::string searchPath = (c.relativeFirst ? std::string("first") : mDir + "/first") + "::" + mDir + "/second";
    std::string found;
    // A relative entry would find the script from here.
    const fs::path before = fs::current_path();
    fs::current_path(mDir);
    int error = korvane::platform::findProgramOnPath(name, searchPath, found);
    // The working directory belongs to the whole process. It is put back before the assertion,
    // which would leave the test early on a failure.
    fs::current_path(before);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(found, c.foundInFirst ? first : second);
}

// RelativeEntryNeverSearched has the same executable as the first case, and from the working
// directory "first" would lead to it. Only the form of the entry makes the search go on to the
// second directory.
INSTANTIATE_TEST_SUITE_P(Cases, ToolRunnerSearch,
                         ::testing::Values(SearchCase{"Executable", "script", false, true},
                                           SearchCase{"NotExecutable", "plain", false, false},
                                           SearchCase{"Directory", "dir", false, false},
                                           SearchCase{"Absent", "none", false, false},
                                           SearchCase{"RelativeEntryNeverSearched", "script", true, false}),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(ToolRunnerSearchNames, NameWithSlashOrEmptyIsRefused)
{
    std::string found;
    // The slash alone is the reason for the refusal: joined to "/usr" the name would usually lead
    // to a real shell.
    EXPECT_EQ(korvane::platform::findProgramOnPath("bin/sh", "/usr", found), EINVAL);
    EXPECT_EQ(korvane::platform::findProgramOnPath("", "/usr/bin", found), EINVAL);
}

TEST(ToolRunnerEnvironment, EntryReplacesOrAppends)
{
    std::vector<std::string> environment{"A=1", "LANG=de", "LANGUAGE=x", "LANG=again"};
    korvane::platform::setEnvironmentEntry(environment, "LANG=C");
    // The first LANG entry is replaced where it stands and the later duplicate is removed, so four
    // entries become three. LANGUAGE stays, because names are compared as a whole.
    EXPECT_EQ(environment, (std::vector<std::string>{"A=1", "LANG=C", "LANGUAGE=x"}));
    korvane::platform::setEnvironmentEntry(environment, "NEW=v");
    std::string value;
    ASSERT_TRUE(korvane::platform::findEnvironmentValue(environment, "NEW", value));
    EXPECT_EQ(value, "v");
    // A name that is only the beginning of an existing one is not found.
    EXPECT_FALSE(korvane::platform::findEnvironmentValue(environment, "LANGUAG", value));
}

// The tests run as root here and in CI; the switch needs an existing user.
TEST_F(ToolRunnerTest, ToolForANamedUserRunsWithItsIdsWhileTheCallerKeepsItsOwn)
{
    korvane::platform::UserIdentity nobody;
    if (korvane::platform::effectiveUserId() != 0 || !korvane::platform::lookupUser("nobody", nobody)) {
        GTEST_SKIP() << "needs the superuser and the user nobody";
    }
    // Kept for the comparison after the run, which shows that the switch took place in the child
    // only.
    const uint32_t ownUid = korvane::platform::effectiveUserId();
    const uint32_t ownGid = korvane::platform::effectiveGroupId();
    ToolCommand command = shell("id -u; id -g; id -G; echo \"$HOME\"; echo \"$USER\"; echo \"$LOGNAME\"; cat");
    command.user = "nobody";
    command.input = ToolInput::File;
    command.inputFile = mDir + "/private";
    dbtest::writeFile(command.inputFile, "read through the descriptor\n");
    // The file belongs to the superuser and is closed to others. The child can print it only
    // because it was opened before the switch and handed down as a descriptor.
    chmod(command.inputFile.c_str(), 0600);
    int32_t exitCode = -1;
    std::string output;
    ASSERT_EQ(korvane::platform::runTool(command, exitCode, &output), 0);
    EXPECT_EQ(exitCode, 0);
    std::vector<std::string> lines = dbtest::splitLines(output);
    // Three lines of ids, three of variables and one from the file. The test stops here on another
    // count, as the lines are read by index below.
    ASSERT_EQ(lines.size(), 7u) << output;
    EXPECT_EQ(lines[0], std::to_string(nobody.uid));
    EXPECT_EQ(lines[1], std::to_string(nobody.gid));
    EXPECT_EQ(lines[2], std::to_string(nobody.gid)) << "groups of the caller stayed";
    EXPECT_EQ(lines[3], nobody.home);
    EXPECT_EQ(lines[4], "nobody");
    EXPECT_EQ(lines[5], "nobody");
    EXPECT_EQ(lines[6], "read through the descriptor");
    EXPECT_EQ(korvane::platform::effectiveUserId(), ownUid);
    EXPECT_EQ(korvane::platform::effectiveGroupId(), ownGid);
    EXPECT_EQ(korvane::platform::realUserId(), ownUid);
}

TEST_F(ToolRunnerTest, UnknownUserIsRefused)
{
    ToolCommand command = shell("true");
    command.user = "korvane-no-such-user";
    int32_t exitCode = -1;
    // The program exists, so ENOENT stands for the user here.
    EXPECT_EQ(korvane::platform::runTool(command, exitCode), ENOENT);
}

}  // namespace
