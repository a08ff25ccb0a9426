/*
 * Checks the program search on PATH, commands whose output goes through a file, and the test of a
 * shell exit code against a limit. The search tests change PATH for the whole process, so they
 * save the old value first and put it back afterwards. A derived fixture adds a scratch directory
 * tree in which files differ only in kind and mode. The command tests run real shell lines and
 * look at three results together: the return code, the output texts and, in one test, the captured
 * trace.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "library/base/qel-binarynotfoundexception.h"
#include "library/base/qel-cmdlineexception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-system.h"
#include "library/base/qel-systemextended.h"
#include "library/base/qel-temporaryfile.h"
#include "tests/library/base/catalogue-test-support.h"
#include "tests/library/thread/trace-test-support.h"

namespace {

std::string str(const QEL_CString& s)
{
    return std::string(s.data(), s.length());
}

class SystemExtendedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_F(SystemExtendedTest, FindExecutableInPath)
{
    // PATH belongs to the whole process and later tests start commands through it, so its value is
    // kept for restoring.
    const QEL_CString saved = QEL_System::getenv("PATH");
    QEL_System::setenv("PATH", "relative/bin::/nonexistent:/bin:/usr/bin");
    // The relative entry and the missing directory are passed over, and /bin wins over /usr/bin
    // because it comes first.
    EXPECT_EQ("/bin/sh", str(QEL_SystemExtended::findExecutableInPath(QEL_CString("sh"), QEL_CString())));
    // A directory of that name does not count.
    QEL_System::setenv("PATH", "/:/bin");
    EXPECT_EQ("/bin/sh", str(QEL_SystemExtended::findExecutableInPath(QEL_CString("sh"), QEL_CString())));
    // The entry "/" leads to /bin, which exists but is a directory, so the search must go on and
    // end without a result.
    EXPECT_THROW(QEL_SystemExtended::findExecutableInPath(QEL_CString("bin"), QEL_CString()),
                 QEL_BinaryNotFoundException);
    QEL_System::setenv("PATH", saved.data());
    EXPECT_THROW(QEL_SystemExtended::findExecutableInPath(QEL_CString("korvane-none"), QEL_CString("oracle")),
                 QEL_BinaryNotFoundException);
    // An empty name or one with a slash is a wrong argument, not a failed search, and so throws a
    // different exception.
    EXPECT_THROW(QEL_SystemExtended::findExecutableInPath(QEL_CString(""), QEL_CString()), QEL_IllegalAccessException);
    EXPECT_THROW(QEL_SystemExtended::findExecutableInPath(QEL_CString("bin/sh"), QEL_CString()),
                 QEL_IllegalAccessException);
}

// A scratch tree for the PATH search: plain/ holds "korvane-prog" without
// the execute bit, exec/ holds it executable, dir/ holds a directory of that
// name.
class PathSearchTest : public SystemExtendedTest {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's tree.
        mRoot = std::filesystem::temp_directory_path() /
                ("korvane-path-search-" + std::to_string(static_cast<long long>(::getpid())));
        // A run that was broken off may have left a tree under the same process id.
        std::filesystem::remove_all(mRoot);
        for (const char* folder : {"plain", "exec", "dir"}) {
            std::filesystem::create_directories(mRoot / folder);
        }
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its mode is set.
        std::ofstream(mRoot / "plain" / "korvane-prog") << "#!/bin/sh\n";
        std::ofstream(mRoot / "exec" / "korvane-prog") << "#!/bin/sh\n";
        // The modes are set outright because those of a new file depend on the umask. Here nobody
        // gets the execute bit, which keeps the result the same for root.
        std::filesystem::permissions(mRoot / "plain" / "korvane-prog",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        std::filesystem::permissions(mRoot / "exec" / "korvane-prog", std::filesystem::perms::owner_all |
                                                                          std::filesystem::perms::group_read |
                                                                          std::filesystem::perms::others_read);
        std::filesystem::create_directories(mRoot / "dir" / "korvane-prog");
        mSavedPath = QEL_System::getenv("PATH");
    }
    void TearDown() override
    {
        // googletest calls TearDown even after a failed assertion in the test, so PATH does not
        // keep pointing into the removed tree.
        QEL_System::setenv("PATH", mSavedPath);
        std::filesystem::remove_all(mRoot);
    }
    // The PATH text with each "@" replaced by the scratch root.
    std::string path(const char* pPattern) const
    {
        std::string text;
        for (const char* p = pPattern; *p != '\0'; ++p) {
            if (*p == '@') {
                text += mRoot.string();
            } else {
                text += *p;
            }
        }
        return text;
    }

    std::filesystem::path mRoot;
    QEL_CString mSavedPath;
};

TEST_F(PathSearchTest, FirstExecutableRegularFileWins)
{
    struct Case {
        const char* path;   // "@" stands for the scratch root
        const char* found;  // under the root; null: nothing is found
    };
    const Case cases[] = {
        {"@/exec", "/exec/korvane-prog"},
        // A file without the execute bit early on PATH does not hide the
        // program further on, as in the shell.
        {"@/plain:@/exec", "/exec/korvane-prog"},
        {"@/dir:@/exec", "/exec/korvane-prog"},
        {"@/plain:@/dir", nullptr},
        {"@/plain", nullptr},
        // Relative entries are the current directory: never searched.
        {"plain:exec:@/nowhere", nullptr},
    };
    for (const Case& c : cases) {
        const std::string searchPath = path(c.path);
        QEL_System::setenv("PATH", searchPath.c_str());
        if (c.found == nullptr) {
            EXPECT_THROW(QEL_SystemExtended::findExecutableInPath(QEL_CString("korvane-prog"), QEL_CString()),
                         QEL_BinaryNotFoundException)
                << c.path;
            continue;
        }
        // The full path is compared, which shows the directory the program was taken from and not
        // just that one was found.
        EXPECT_EQ(mRoot.string() + c.found,
                  str(QEL_SystemExtended::findExecutableInPath(QEL_CString("korvane-prog"), QEL_CString())))
            << c.path;
    }
}

TEST_F(SystemExtendedTest, EnvironmentValue)
{
    QEL_System::setenv("KORVANE_EXTENDED_VALUE", "v");
    QEL_CString output("old");
    EXPECT_EQ(0, QEL_SystemExtended::getEnvForUserToTempFile(QEL_CString("KORVANE_EXTENDED_VALUE"), output,
                                                             QEL_CString(), true));
    // The old text is replaced, and the value carries no newline at its end, unlike the result of
    // QEL_System::getEnvForUser.
    EXPECT_EQ("v", str(output));
}

TEST_F(SystemExtendedTest, CommandToFileQuotesTheFileName)
{
    QEL_CString directory = QEL_TemporaryFile::createTempFileName();
    // mkdir fails when a file of that name exists, so the name is cleared before it is used for a
    // directory.
    QEL_File::remove(directory);
    QEL_CString ignored;
    // Nothing below can work without the directory, hence ASSERT, which ends the test.
    ASSERT_EQ(0, QEL_System::executeSysCommand("mkdir " + QEL_System::quoteForShell(directory), ignored));
    // A name with blanks, a quote and ';' is still one file.
    const QEL_CString name = directory + "/out put;it's";
    QEL_CString output("cleared");
    // Both streams of the command go to the file in the order written. The caller's output text is
    // emptied, and the exit code 4 of the inner shell comes back unchanged.
    EXPECT_EQ(4, QEL_SystemExtended::runCommandToFile(QEL_CString("sh -c 'echo out; echo err >&2; exit 4'"), output,
                                                      name, QEL_CString()));
    EXPECT_TRUE(output.isEmpty());
    QEL_File file(name, QEL_CString("r"));
    EXPECT_EQ("out\n", str(file.readLine()));
    EXPECT_EQ("err\n", str(file.readLine()));
    file.close();
    QEL_System::executeSysCommand("rm -rf " + QEL_System::quoteForShell(directory), ignored);
}

TEST_F(SystemExtendedTest, CommandThroughATemporaryFile)
{
    struct Case {
        const char* command;
        // An empty marker asks for the whole output; a marker that does not occur in it has the
        // same effect.
        const char* marker;
        std::string output;
        int32_t rc;
    };
    const Case cases[] = {
        {"printf 'all of it'", "", "all of it", 0},
        {"printf 'no marker here'", "MARK", "no marker here", 0},
        // After the first marker and the one character after it; the second
        // marker stays.
        {"printf 'head MARK:one MARK:two'", "MARK", "one MARK:two", 0},
        {"printf 'ends with MARK'", "MARK", "", 0},
        {"exit 2", "", "", 2},
    };
    for (const Case& c : cases) {
        QEL_CString raw("cleared");
        QEL_CString output("old");
        // For "head MARK:one MARK:two" the first marker starts at index 5. Its four characters and
        // the ':' after it are skipped, so the result begins at index 10 with "one". When the
        // marker ends the output nothing is left, and the result is empty and not an error.
        EXPECT_EQ(c.rc, QEL_SystemExtended::executeCommandToTempFile(QEL_CString(c.command), raw, output, QEL_CString(),
                                                                     false, false, false, QEL_CString(c.marker)))
            << c.command;
        EXPECT_EQ(c.output, str(output)) << c.command;
        // Of the two output parameters only the second receives the text; the first is emptied,
        // whatever it held before the call.
        EXPECT_TRUE(raw.isEmpty());
    }
}

TEST_F(SystemExtendedTest, TracedRunShowsTheCommandAndTheOutputFile)
{
    QEL_CString raw;
    QEL_CString output;
    std::string trace;
    {
        tracetest::TraceCapture capture(TRACE_ALL);
        EXPECT_EQ(0, QEL_SystemExtended::executeCommandToTempFile(QEL_CString("printf 'traced text'"), raw, output,
                                                                  QEL_CString(), false, false, false, QEL_CString()));
        QEL_CString direct;
        QEL_System::executeSysCommand(QEL_CString("printf direct"), direct);
        // The text is taken while the capture object still exists; it is stored in a string
        // declared outside the block so that it can be checked afterwards.
        trace = capture.text();
    }
    EXPECT_EQ("traced text", str(output));
    // The output file is copied into the trace, and the shell line shows.
    EXPECT_NE(std::string::npos, trace.find("traced text"));
    // This line comes from the second, direct command; the first one is recognised by its output
    // text alone.
    EXPECT_NE(std::string::npos, trace.find("Command is: /bin/sh -c printf direct"));
    EXPECT_NE(std::string::npos, trace.find("Command result is: direct"));
}

TEST_F(SystemExtendedTest, ShellResultCheck)
{
    // The second argument is the highest exit code that still counts as success, so a code equal
    // to it passes without a throw.
    QEL_SystemExtended::checkShellResult(0, 0, QEL_CString("cmd"), QEL_CString("a"), QEL_CString("b"));
    QEL_SystemExtended::checkShellResult(1, 1, QEL_CString("cmd"), QEL_CString("a"), QEL_CString("b"));
    // With the limit 1, the code 2 is too high. -1 lies below the limit but must fail as well, so
    // comparing against the upper limit alone would not be enough.
    const int32_t failing[] = {-1, 2};
    for (int32_t rc : failing) {
        try {
            QEL_SystemExtended::checkShellResult(rc, 1, QEL_CString("cmd"), QEL_CString("first"),
                                                 QEL_CString("second"));
            FAIL() << rc;
        } catch (const QEL_CmdlineException& e) {
            EXPECT_EQ(6572, e.getMessage().getNumber());
            EXPECT_EQ("cmd", str(e.getCommand()));
            EXPECT_EQ(rc, e.getExitCode());
            // The two output texts are joined by a newline, in the order of the arguments.
            EXPECT_EQ("first\nsecond", str(e.getOutput()));
        }
    }
    // A directory has no file size to report here, so asking for one throws.
    EXPECT_THROW(QEL_SystemExtended::getFileSize(QEL_CString("/")), QEL_IllegalAccessException);
}

}  // namespace
