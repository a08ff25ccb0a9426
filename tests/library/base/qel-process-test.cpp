/*
 * Starts real child processes through QEL_Process and checks what a caller sees: output, exit
 * code, arguments, environment, program lookup and refused requests. A typical test builds a
 * process, drains it with runToEnd and compares the Result. The order matters: the exit code can
 * be asked for only after getLine has reached the end of the output, which is also when isFinished
 * becomes true. Tests that change PATH, the current directory or the reporter touch state shared
 * by the whole test program and restore it before they finish.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-process.h"
#include "library/base/qel-reporter.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

// Copies by length instead of stopping at a zero byte, so a chunk is compared in full.
std::string str(const QEL_CString& s)
{
    return std::string(s.data(), s.length());
}

// Reads the child as callers do: chunks until the end, then the exit code.
struct Result {
    std::string output;
    std::vector<size_t> chunkSizes;
    int32_t rc;
};

Result runToEnd(QEL_Process& process)
{
    Result result;
    // The end is recognised by isFinished after each read, not by the chunk being empty. The chunk
    // that arrives together with the end is not recorded, so a silent child such as "exit 3"
    // leaves chunkSizes empty.
    for (QEL_CString chunk = process.getLine(); !process.isFinished(); chunk = process.getLine()) {
        result.output += str(chunk);
        result.chunkSizes.push_back(chunk.length());
    }
    result.rc = process.getRc();
    return result;
}

QEL_Process shell(const char* script)
{
    // The second argument lists environment overrides; with none given, the child runs with the
    // environment of this process.
    return QEL_Process(std::vector<QEL_CString>{QEL_CString("/bin/sh"), QEL_CString("-c"), QEL_CString(script)},
                       std::vector<QEL_CString>());
}

class ProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

struct ChildCase {
    const char* name;
    const char* script;
    std::string output;
    int32_t rc;
};

void PrintTo(const ChildCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProcessChildTest : public ::testing::TestWithParam<ChildCase> {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_P(ProcessChildTest, OutputAndExitCode)
{
    const ChildCase& c = GetParam();
    // Plain "sh" has no directory and is looked up on PATH, unlike the absolute /bin/sh used by
    // shell().
    QEL_Process process(std::vector<QEL_CString>{QEL_CString("sh"), QEL_CString("-c"), QEL_CString(c.script)},
                        std::vector<QEL_CString>());
    // Holds even if the child has already exited, since its end is noticed by reading and nothing
    // has been read yet.
    EXPECT_TRUE(process.isRunning());
    Result result = runToEnd(process);
    EXPECT_EQ(c.output, result.output);
    EXPECT_EQ(c.rc, result.rc);
    EXPECT_TRUE(process.isFinished());
    EXPECT_FALSE(process.isRunning());
    // Asking again after the end changes nothing.
    EXPECT_TRUE(process.getLine().isEmpty());
    EXPECT_EQ(c.rc, process.getRc());
}

// Output and error share one pipe, so "a", "b" and "c" arrive in the order written. The child's
// input is at its end from the start, so read fails at once instead of blocking. Death by a signal
// is reported as 128 plus the signal number, as shells do: SIGTERM is 15, giving 143.
INSTANTIATE_TEST_SUITE_P(
    Children, ProcessChildTest,
    ::testing::Values(ChildCase{"SilentExitThree", "exit 3", "", 3},
                      ChildCase{"ErrorAndOutputOnOnePipe", "printf a; printf b >&2; printf c", "abc", 0},
                      ChildCase{"InputIsClosed", "if read x; then echo got; else echo eof; fi", "eof\n", 0},
                      ChildCase{"KilledBySignal", "kill -TERM $$", "", 143}),
    [](const ::testing::TestParamInfo<ChildCase>& info) { return std::string(info.param.name); });

TEST_F(ProcessTest, SilentChildEndsAtTheFirstChunk)
{
    QEL_Process process = shell("exit 3");
    // Without a read that met the end there is no exit code, however quickly the child exits.
    EXPECT_THROW(process.getRc(), QEL_IllegalStateException);
    EXPECT_TRUE(process.getLine().isEmpty());
    EXPECT_TRUE(process.isFinished());
    EXPECT_EQ(3, process.getRc());
}

TEST_F(ProcessTest, LargeOutputArrivesInChunksInOrder)
{
    QEL_Process process = shell("i=0; while [ $i -lt 1300 ]; do printf $((i % 10)); i=$((i + 1)); done");
    Result result = runToEnd(process);
    std::string expected;
    for (int i = 0; i < 1300; ++i) {
        expected.push_back(static_cast<char>('0' + i % 10));
    }
    EXPECT_EQ(expected, result.output);
    EXPECT_EQ(0, result.rc);
    for (size_t size : result.chunkSizes) {
        EXPECT_GT(size, 0u);
        EXPECT_LE(size, 512u);
    }
    // 1300 bytes in chunks of at most 512 need at least three reads, for example 512, 512 and 276.
    // More are allowed, because the child writes digit by digit and a read may return early.
    EXPECT_GE(result.chunkSizes.size(), 3u);
}

TEST_F(ProcessTest, ArgumentsReachTheChildUnchanged)
{
    // After -c and the script, the shell takes "sh" as its $0 and the loop runs over the remaining
    // five arguments. Blanks, quotes, the semicolon and $HOME must come back literally, and the
    // empty argument must survive as "[]".
    const std::vector<QEL_CString> arguments{
        QEL_CString("/bin/sh"), QEL_CString("-c"),        QEL_CString("for a; do printf '[%s]' \"$a\"; done"),
        QEL_CString("sh"),      QEL_CString("two words"), QEL_CString("it's \"quoted\""),
        QEL_CString("a;b"),     QEL_CString("$HOME"),     QEL_CString("")};
    QEL_Process process(arguments, std::vector<QEL_CString>());
    EXPECT_EQ("[two words][it's \"quoted\"][a;b][$HOME][]", runToEnd(process).output);
}

TEST_F(ProcessTest, CommandLineSplitsIntoWords)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Blanks and tabs separate words, and quotes group without ending a word, so a"b c"d is the
    // single word ab cd. A backslash before a quote inside quotes yields the quote itself. An
    // empty pair of quotes is one empty word, while an empty line has no words at all.
    const Case cases[] = {
        {"sqlplus -s /nolog", {"sqlplus", "-s", "/nolog"}},
        {"  a \t b  ", {"a", "b"}},
        {"\"/opt/my tools/run\" x", {"/opt/my tools/run", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"say \"\\\"hi\\\"\"", {"say", "\"hi\""}},
        {"\"\"", {""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<QEL_CString> words = QEL_Process::splitCommandLine(QEL_CString(c.line));
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(c.words.size(), words.size()) << c.line;
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(c.words[i], str(words[i])) << c.line;
        }
    }
    // The same splitting applies when a process is built from a command line: the two blanks
    // inside the quotes reach echo intact.
    QEL_Process process(QEL_CString("/bin/echo \"one  two\" three"));
    EXPECT_EQ("one  two three\n", runToEnd(process).output);
}

TEST_F(ProcessTest, EnvironmentOverrides)
{
    QEL_System::setenv("KORVANE_PROCESS_KEPT", "kept");
    QEL_System::setenv("KORVANE_PROCESS_REPLACED", "old");
    QEL_Process process(std::vector<QEL_CString>{QEL_CString("/bin/sh"), QEL_CString("-c"),
                                                 QEL_CString("printf '%s,%s,%s' \"$KORVANE_PROCESS_KEPT\" "
                                                             "\"$KORVANE_PROCESS_REPLACED\" \"$KORVANE_PROCESS_NEW\"")},
                        std::vector<QEL_CString>{QEL_CString("KORVANE_PROCESS_REPLACED=new"),
                                                 QEL_CString("KORVANE_PROCESS_NEW=added")});
    EXPECT_EQ("kept,new,added", runToEnd(process).output);
    // Overrides apply to the child alone; the variable in this process keeps its old value.
    EXPECT_EQ("old", str(QEL_System::getenv("KORVANE_PROCESS_REPLACED")));
}

TEST_F(ProcessTest, MissingProgram)
{
    // One command names a path and the other is searched for on PATH. Both must fail in the
    // constructor, not later through an exit code.
    const char* commands[] = {"/nonexistent/korvane-missing -x", "korvane-missing-program -x"};
    for (const char* command : commands) {
        try {
            // Braces are required: with parentheses this line would declare a function taking a
            // QEL_CString named command.
            QEL_Process process{QEL_CString(command)};
            FAIL() << command;
        } catch (const QEL_Process::Exception& e) {
            const std::string text = str(e.getMessage().toAscii());
            const std::string tail = std::string(command) + "\n";
            ASSERT_GE(text.size(), tail.size());
            EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
            // A clone has to keep the exact exception type, so that raising it through the base
            // class pointer still throws QEL_Process::Exception.
            std::unique_ptr<QEL_Exception> copy(e.clone());
            EXPECT_THROW(copy->raise(), QEL_Process::Exception);
        }
    }
}

TEST_F(ProcessTest, ProgramsAreFoundOnPathOnlyNeverHere)
{
    QEL_CString directory = QEL_TemporaryFile::createTempFileName();
    // Frees the name, since mkdir fails if something already exists there.
    QEL_File::remove(directory);
    QEL_CString output;
    ASSERT_EQ(0,
              QEL_System::executeSysCommand(
                  "mkdir " + QEL_System::quoteForShell(directory) + " && cd " + QEL_System::quoteForShell(directory) +
                      " && printf '#!/bin/sh\\necho ran\\n' > korvane-here && chmod 755 korvane-here",
                  output));
    const QEL_CString savedPath = QEL_System::getenv("PATH");
    const std::filesystem::path savedDirectory = std::filesystem::current_path();
    std::filesystem::current_path(directory.data());
    // In the current directory, also through PATH entries that mean it.
    const std::string hereEntries[] = {"", ":.", ":", "::", ":./"};
    for (const std::string& entries : hereEntries) {
        QEL_System::setenv("PATH", (str(savedPath) + entries).c_str());
        EXPECT_THROW(QEL_Process(QEL_CString("korvane-here")), QEL_Process::Exception) << entries;
    }
    // Named with a directory, or found in an absolute PATH entry, it runs.
    QEL_System::setenv("PATH", savedPath.data());
    QEL_Process explicitly{QEL_CString("./korvane-here")};
    EXPECT_EQ("ran\n", runToEnd(explicitly).output);
    QEL_System::setenv("PATH", (savedPath + ":" + directory).data());
    QEL_Process found{QEL_CString("korvane-here")};
    EXPECT_EQ("ran\n", runToEnd(found).output);
    QEL_System::setenv("PATH", savedPath.data());
    // Steps out of the temporary directory before it is removed.
    std::filesystem::current_path(savedDirectory);
    QEL_System::executeSysCommand("rm -rf " + QEL_System::quoteForShell(directory), output);
}

TEST_F(ProcessTest, OnlyReadingIsOffered)
{
    // Writing is a known mode that is refused as an illegal access, while the unknown mode 2 is an
    // illegal parameter whose value is reported as text.
    EXPECT_THROW(QEL_Process(QEL_CString("/bin/true"), QEL_Process::PROCESS_WRITE), QEL_IllegalAccessException);
    try {
        QEL_Process process(QEL_CString("/bin/true"), 2);
        FAIL();
    } catch (const QEL_IllegalParameterException& e) {
        EXPECT_EQ("2", str(e.getParameterValue()));
        EXPECT_EQ("PROCESS_READ", str(e.getParameterName()));
    }
    QEL_Process process(QEL_CString("/bin/true"));
    EXPECT_THROW(process.writeLine(QEL_CString("x")), QEL_IllegalAccessException);
    // The refused write leaves the process usable, so it can still be read to its end.
    runToEnd(process);
}

TEST_F(ProcessTest, EndOfOutputWaitsForTheChildOnce)
{
    // The child closes its output and lives on a little: the first empty
    // chunk already comes with the end and the exit code, not before it.
    QEL_Process process = shell("printf x; exec >&- 2>&-; sleep 0.2; exit 5");
    EXPECT_EQ("x", str(process.getLine()));
    // The pipe ends once both output and error are closed, about 0.2 seconds before the exit; this
    // call has to wait out that gap so that code 5 is ready below.
    EXPECT_TRUE(process.getLine().isEmpty());
    EXPECT_TRUE(process.isFinished());
    EXPECT_EQ(5, process.getRc());
}

// Records just the message numbers, whatever their severity. The vector belongs to the test and
// must outlive the reporter, so the numbers can still be read after the reporter is deleted.
class CapturingReporter : public QEL_Reporter::ReporterImpl {
public:
    explicit CapturingReporter(std::vector<int32_t>& numbers) : mNumbers(numbers) {}
    void warning(const QEL_MsgString& message) override { mNumbers.push_back(message.getNumber()); }
    void info(const QEL_MsgString& message) override { mNumbers.push_back(message.getNumber()); }
    void error(const QEL_MsgString& message) override { mNumbers.push_back(message.getNumber()); }
    void reportCallStack() override {}

private:
    std::vector<int32_t>& mNumbers;
};

TEST_F(ProcessTest, AnnouncedStartGoesToTheReporter)
{
    std::vector<int32_t> numbers;
    // setReporter hands back the reporter it replaces and the caller then owns it. The unique_ptr
    // keeps the previous one until it is reinstalled below, where the capturing reporter comes
    // back and is deleted.
    std::unique_ptr<QEL_Reporter::ReporterImpl> previous(QEL_Reporter::setReporter(new CapturingReporter(numbers)));
    {
        QEL_Process quiet(QEL_CString("/bin/true"), QEL_Process::PROCESS_READ, false);
        runToEnd(quiet);
        // The last argument asks for the start to be announced. Only this process passes true, so
        // exactly one number is expected from the two runs.
        QEL_Process announced(QEL_CString("/bin/true"), QEL_Process::PROCESS_READ, true);
        runToEnd(announced);
    }
    delete QEL_Reporter::setReporter(previous.release());
    ASSERT_EQ(1u, numbers.size());
    EXPECT_EQ(7536, numbers[0]);
}

TEST_F(ProcessTest, AbandonedChildIsNoConcernOfTheOwner)
{
    // The owner gives up before the end: the destructor neither waits for
    // the child nor fails.
    QEL_Process process = shell("exec yes");
    // The child writes "y" lines without end, so a single chunk is read here; runToEnd would never
    // return, and neither would a destructor that waited for the child to finish by itself.
    EXPECT_EQ('y', str(process.getLine()).front());
}

}  // namespace
