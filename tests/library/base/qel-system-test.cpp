/*
 * Checks the process-level helpers of QEL_System: environment, option scan, stored arguments,
 * identity, shell lines and sleep times. Much of what is tested lives in process-wide state,
 * namely the environment, the stored arguments and the static option scan variables. The tests
 * therefore set what they depend on before they check it, and use variable names of their own
 * where they can. Shell tests run real commands through /bin/sh and compare output and exit code.
 * Tables of cases carry the expected values, with the failing input streamed into the message.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "scoped-variable.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

// Built from data and length, so zero bytes inside the text take part in the comparison.
std::string str(const QEL_CString& s)
{
    return std::string(s.data(), s.length());
}

class SystemTest : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the suite, so tests that read message
    // numbers find the catalogue opened.
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

// ---- Environment ------------------------------------------------------------

TEST_F(SystemTest, EnvironmentValues)
{
    struct Case {
        const char* name;
        std::string value;  // "<unset>" leaves the variable unset
    };
    const Case cases[] = {
        {"KORVANE_SYSTEM_UNSET", "<unset>"},
        {"KORVANE_SYSTEM_EMPTY", ""},
        {"KORVANE_SYSTEM_PLAIN", "value with blanks"},
        {"KORVANE_SYSTEM_EQUALS", "a=b=c"},
        {"KORVANE_SYSTEM_LONG", std::string(1023, 'x')},
        {"KORVANE_SYSTEM_LONGER", std::string(5000, 'y')},
    };
    for (const Case& c : cases) {
        // An unset case makes no setenv call, so it relies on the name being absent from the
        // environment in which the test program starts.
        const bool unset = c.value == "<unset>";
        if (!unset) {
            QEL_System::setenv(c.name, c.value.c_str());
        }
        EXPECT_EQ(unset ? std::string() : c.value, str(QEL_System::getenv(c.name))) << c.name;
        // An empty value counts as not set: KORVANE_SYSTEM_EMPTY reads back as "", just like the
        // unset name, and isEnvSet is false for both.
        EXPECT_EQ(!unset && !c.value.empty(), QEL_System::isEnvSet(c.name)) << c.name;
        // The wide forms agree with the narrow ones.
        QEL_WString wide = QEL_System::getenv(QEL_WString(c.name));
        EXPECT_EQ(str(QEL_System::getenv(c.name)), str(wide.toAscii())) << c.name;
        EXPECT_EQ(QEL_System::isEnvSet(c.name), QEL_System::isEnvSet(QEL_WString(c.name))) << c.name;
    }
}

TEST_F(SystemTest, SetenvRefusesABadName)
{
    // An environment entry has the form name=value, so a name holding '=' would be split at the
    // wrong place when read back.
    EXPECT_THROW(QEL_System::setenv("A=B", "x"), QEL_Exception);
    QEL_System::setenv(QEL_WString(u"KORVANE_SYSTEM_WIDE"), QEL_WString(u"w"));
    EXPECT_EQ("w", str(QEL_System::getenv("KORVANE_SYSTEM_WIDE")));
}

TEST_F(SystemTest, EnvironmentListsEveryEntry)
{
    QEL_System::setenv("KORVANE_SYSTEM_LISTED", "here");
    std::string all = str(QEL_System::getEnvironment().toAscii());
    EXPECT_NE(std::string::npos, all.find("KORVANE_SYSTEM_LISTED=here\n"));
    // The newline ends each entry instead of separating them, so the last entry has one too.
    EXPECT_EQ('\n', all.back());
}

TEST_F(SystemTest, TemporaryDirectory)
{
    QEL_TemporaryFile file;
    const QEL_CString plainFile = file.getFileName();
    // TMPDIR first names an existing regular file. Existence alone is not enough: the answer must
    // fall back to /tmp, as it does for the empty value further down.
    envtest::ScopedVariable temporary("TMPDIR", plainFile.data());
    EXPECT_EQ("/tmp", str(QEL_System::getTempDirectory()));
    temporary.set("/");
    EXPECT_EQ("/", str(QEL_System::getTempDirectory()));
    temporary.set("");
    EXPECT_EQ("/tmp", str(QEL_System::getTempDirectory()));
}

TEST_F(SystemTest, EnvForUserTakesOnlyVariableNames)
{
    QEL_System::setenv("KORVANE_SYSTEM_USERVAR", "abc");
    QEL_CString output;
    // The value comes back with a newline at its end, unlike the result of plain getenv.
    EXPECT_EQ(0, QEL_System::getEnvForUser(QEL_CString("KORVANE_SYSTEM_USERVAR"), output, QEL_CString(), false));
    EXPECT_EQ("abc\n", str(output));

    // Refused are the empty name, a leading digit and names with characters such as '-', a blank,
    // a quote or shell signs. The output must still be empty after the throw.
    const char* bad[] = {"", "1ABC", "A-B", "A B", "A;touch /tmp/x", "$(id)", "A'B"};
    for (const char* name : bad) {
        QEL_CString ignored;
        EXPECT_THROW(QEL_System::getEnvForUser(QEL_CString(name), ignored, QEL_CString(), false),
                     QEL_IllegalParameterException)
            << name;
        EXPECT_TRUE(ignored.isEmpty());
    }
}

// ---- Arguments and option scan ----------------------------------------------

struct OptCase {
    const char* name;
    std::vector<const char*> words;  // argv[0] first
    const char* options;
    // Each step: the result, then optarg ("" for null) and optopt where they
    // matter.
    struct Step {
        int32_t result;
        const char* optarg;
        int32_t optopt;
    };
    std::vector<Step> steps;
    int32_t optindAfter;
};

void PrintTo(const OptCase& c, std::ostream* os)
{
    *os << c.name;
}

class GetoptTest : public ::testing::TestWithParam<OptCase> {};

TEST_P(GetoptTest, Scans)
{
    const OptCase& c = GetParam();
    std::vector<const char*> argv = c.words;
    // argv ends with a null pointer, as main's does, but argc is taken from c.words and leaves it
    // out.
    argv.push_back(nullptr);
    // The scan keeps its position in these static members between calls. Without the reset a case
    // would go on where the one before it stopped.
    QEL_System::optind = 0;
    QEL_System::optarg = nullptr;
    QEL_System::optopt = 0;
    const int32_t argc = static_cast<int32_t>(c.words.size());
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const OptCase::Step& step = c.steps[i];
        EXPECT_EQ(step.result, QEL_System::getopt(argc, argv.data(), c.options)) << "step " << i;
        // A null in the table means that optarg is not checked in this step; "" accepts a null
        // optarg as well as an empty one.
        if (step.optarg != nullptr) {
            EXPECT_STREQ(step.optarg, QEL_System::optarg == nullptr ? "" : QEL_System::optarg) << "step " << i;
        }
        // 0 stands for "not checked", so only the error steps compare optopt.
        if (step.optopt != 0) {
            EXPECT_EQ(step.optopt, QEL_System::optopt) << "step " << i;
        }
    }
    EXPECT_EQ(c.optindAfter, QEL_System::optind);
}

// The last number is the index of the first word not consumed. In ArgumentThatIsAnOption "-p"
// needs an argument but meets "-c": the result is ':', and both words are used up, so optind is 3.
// MissingArgumentAtEnd also ends at 3, one past its argc of 2, so optind must be checked against
// argc before it is used as an index. StopsAtFirstWord ends at 2, the index of "file", and leaves
// "-p" unscanned. GroupedLettersNotSplit reports only 'p' and drops the 'c'.
INSTANTIATE_TEST_SUITE_P(
    Tables, GetoptTest,
    ::testing::Values(
        OptCase{"FlagsAndArgument",
                {"prog", "-f", "backup", "-u", "-p", "init.sap"},
                "f:up:",
                {{'f', "backup", 0}, {'u', nullptr, 0}, {'p', "init.sap", 0}, {-1, nullptr, 0}},
                6},
        OptCase{"ArgumentThatIsAnOption", {"prog", "-p", "-c"}, "p:c", {{':', nullptr, 'p'}, {-1, nullptr, 0}}, 3},
        OptCase{"MissingArgumentAtEnd", {"prog", "-p"}, "p:", {{':', nullptr, 'p'}}, 3},
        OptCase{"GroupedLettersNotSplit", {"prog", "-pc"}, "pc", {{'p', nullptr, 0}, {-1, nullptr, 0}}, 2},
        OptCase{"UnknownOption", {"prog", "-x", "-c"}, "c", {{'?', "", 'x'}, {'c', nullptr, 0}}, 3},
        OptCase{"StopsAtFirstWord", {"prog", "-c", "file", "-p"}, "cp", {{'c', nullptr, 0}, {-1, nullptr, 0}}, 2},
        OptCase{"LoneDashEndsOptions", {"prog", "-", "-c"}, "c", {{-1, nullptr, 0}}, 1},
        OptCase{"ColonIsNoOption", {"prog", "-:"}, "a:", {{'?', "", ':'}}, 2},
        OptCase{"NoArguments", {"prog"}, "c", {{-1, nullptr, 0}}, 1}),
    [](const ::testing::TestParamInfo<OptCase>& info) { return std::string(info.param.name); });

TEST_F(SystemTest, ArgumentsNeedSetArgs)
{
    // A count of 0 with a null pointer puts the stored arguments back to the unset state, whatever
    // test ran before.
    QEL_System::setArgs(0, nullptr);
    EXPECT_FALSE(QEL_System::hasArgs());
    EXPECT_THROW(QEL_System::getArg(0), QEL_IllegalStateException);
    EXPECT_THROW(QEL_System::getExecutablePath(), QEL_IllegalStateException);
    int32_t argc = 0;
    const char* const* argv = nullptr;
    EXPECT_THROW(QEL_System::getArgs(argc, argv), QEL_IllegalStateException);
}

TEST_F(SystemTest, StoredArguments)
{
    const char* words[] = {"/opt/korvane/bin/trevle", "-f", "backup", nullptr};
    // The count is 3 because the closing null is not an argument; getArg(3) must therefore throw
    // and not hand out the null.
    QEL_System::setArgs(3, words);
    EXPECT_TRUE(QEL_System::hasArgs());
    EXPECT_EQ("-f", str(QEL_System::getArg(1)));
    EXPECT_THROW(QEL_System::getArg(3), QEL_IllegalAccessException);
    EXPECT_THROW(QEL_System::getArg(-1), QEL_IllegalAccessException);
    int32_t argc = 0;
    const char* const* argv = nullptr;
    QEL_System::getArgs(argc, argv);
    EXPECT_EQ(3, argc);
    // The addresses are compared, not the texts: setArgs keeps the caller's array instead of
    // copying it, so the array must outlive its use.
    EXPECT_EQ(words, argv);
    EXPECT_EQ("trevle", str(QEL_System::getProgramName()));

    // The program's own path comes from the system, not from argv[0].
    std::string exe = str(QEL_System::getExecutablePath());
    EXPECT_EQ('/', exe.front());
    // This ties the test to the name of the test program; a renamed binary needs the new name
    // here.
    EXPECT_NE(std::string::npos, exe.find("test_library_base"));
    EXPECT_EQ(str(QEL_System::dirName(QEL_CString(exe.c_str()))), str(QEL_System::getExecutableDirectory()));
    // The stored pointer refers to the local array words, so it is cleared before that array goes
    // out of scope.
    QEL_System::setArgs(0, nullptr);
}

// ---- Identity ---------------------------------------------------------------

TEST_F(SystemTest, Identity)
{
    EXPECT_FALSE(QEL_System::getHostName().isEmpty());
    EXPECT_FALSE(QEL_System::getUserNameNarrow().isEmpty());
    EXPECT_EQ(str(QEL_System::getUserNameNarrow()), str(QEL_System::getUserName().toAscii()));
    // The ids are compared with fixed values, so the expected result is the same whichever user
    // runs the test.
    EXPECT_EQ(-1, QEL_System::getuid());
    EXPECT_EQ(-1, QEL_System::geteuid());
    EXPECT_EQ(0, QEL_System::getgid());
    EXPECT_EQ(-1, QEL_System::getUnsupportedId());
}

TEST_F(SystemTest, RefusedOperations)
{
    EXPECT_THROW(QEL_System::setuid(0), QEL_Exception);
    EXPECT_THROW(QEL_System::seteuid(0), QEL_Exception);
    EXPECT_THROW(QEL_System::setreuid(0, 0), QEL_Exception);
    EXPECT_THROW(QEL_System::makeDirectory(QEL_CString("/tmp/x")), QEL_Exception);
    EXPECT_THROW(QEL_System::getMountPoint(QEL_CString("/")), QEL_IllegalAccessException);
    EXPECT_THROW(QEL_System::isFileSystemMounted(QEL_CString("/")), QEL_IllegalAccessException);
    EXPECT_THROW(QEL_System::getPhysicalMemorySize(), QEL_IllegalAccessException);
    // EXPECT_THROW discards the exception, so the call is made once more to read the message
    // number.
    try {
        QEL_System::setuid(0);
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(9200, e.getMessage().getNumber());
    }
}

// ---- Shell lines ------------------------------------------------------------

TEST_F(SystemTest, QuotedValuesReachTheChildUnchanged)
{
    const std::string values[] = {
        "plain",
        "two words",
        "it's",
        "'single' and \"double\"",
        "a; touch /tmp/korvane-quote-probe",
        "$(id) `id` $HOME",
        "back\\slash",
        "new\nline",
        "",
        "*",
    };
    for (const std::string& value : values) {
        QEL_CString quoted = QEL_System::quoteForShell(QEL_CString(value.data(), value.size()));
        QEL_CString output;
        // printf '%s' writes its argument without a newline and without reading escapes in it, so
        // the output must equal the value byte for byte.
        EXPECT_EQ(0, QEL_System::executeSysCommand("printf '%s' " + quoted, output)) << value;
        EXPECT_EQ(value, str(output));
    }
    // One of the values holds a touch of this file. It would exist if the ';' had ended the printf
    // command instead of being printed.
    EXPECT_FALSE(QEL_File::exists(QEL_CString("/tmp/korvane-quote-probe"), 1));
}

TEST_F(SystemTest, ShellLineOutputAndExitCode)
{
    struct Case {
        const char* command;
        bool langC;
        int32_t rc;
        std::string output;
    };
    // LANG gets a value other than C, so that the cases with and without langC give different
    // output.
    QEL_System::setenv("LANG", "de_DE.UTF-8");
    // Standard error is collected together with standard output, hence "outerr". The "cat" case
    // reads standard input, so it can only end with code 0 and no output if the child finds that
    // input at its end; with an open terminal it would wait.
    const Case cases[] = {
        {"exit 3", false, 3, ""},
        {"printf out; printf err >&2", false, 0, "outerr"},
        {"printf '%s' \"$LANG\"", true, 0, "C"},
        {"printf '%s' \"$LANG\"", false, 0, "de_DE.UTF-8"},
        // LANG=C holds for the whole line, not only its first command.
        {"true; printf '%s' \"$LANG\"", true, 0, "C"},
        {"head -c 1300 /dev/zero | tr '\\0' x", false, 0, std::string(1300, 'x')},
        {"cat", false, 0, ""},
    };
    for (const Case& c : cases) {
        // The output starts with text of its own to show that the command's output is appended and
        // does not replace it.
        QEL_CString output("kept:");
        EXPECT_EQ(c.rc, QEL_System::executeSysCommand(QEL_CString(c.command), output, QEL_CString(), c.langC))
            << c.command;
        EXPECT_EQ("kept:" + c.output, str(output)) << c.command;
    }
}

TEST_F(SystemTest, CheckedShellLineThrowsOnFailure)
{
    QEL_CString output;
    QEL_System::executeSysCommandChecked(QEL_CString("printf ok"), output);
    EXPECT_EQ("ok", str(output));
    QEL_CString failed;
    try {
        QEL_System::executeSysCommandChecked(QEL_CString("printf bad; exit 1"), failed);
        FAIL() << "exit 1 is a failure";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(1220, e.getMessage().getNumber());
        // The output has to be filled in before the exception is thrown, so that a caller can
        // still show what the failed command wrote.
        EXPECT_EQ("bad", str(failed));
    }
}

TEST_F(SystemTest, SystemGivesTheExitCode)
{
    EXPECT_EQ(0, QEL_System::system(QEL_CString("true")));
    // The result is the plain exit code 7, not the wait status, which on Linux would be 7 * 256 =
    // 1792.
    EXPECT_EQ(7, QEL_System::system(QEL_CString("exit 7")));
    // The prefix is the same plain shell call even when a user name is given.
    EXPECT_EQ("/bin/sh -c ", str(QEL_System::getShellPrefix(QEL_CString("oracle"))));
}

// ---- Sleeping ---------------------------------------------------------------

TEST_F(SystemTest, SleepTimeSaturates)
{
    struct Case {
        uint64_t time;
        bool inSeconds;
        uint32_t milliseconds;
    };
    // The limit is the largest 32-bit value, 4294967295. 4294967 seconds give 4294967000 and still
    // fit, one second more does not. The last row checks the order of steps: 18446744073709552 *
    // 1000 wraps around 2^64 to 384, so a range check made after the multiplication would let a
    // tiny sleep through.
    const Case cases[] = {
        {0, true, 0},
        {5, true, 5000},
        {5, false, 5},
        {4294967, true, 4294967000u},
        {4294968, true, 4294967295u},
        {UINT64_MAX, true, 4294967295u},
        {4294967296ull, false, 4294967295u},
        {UINT64_MAX / 1000 + 1, true, 4294967295u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.milliseconds, QEL_System::sleepMilliseconds(c.time, c.inSeconds)) << c.time;
    }
}

TEST_F(SystemTest, SleepOverrideMustBeAnUnsignedDecimal)
{
    struct Case {
        const char* value;  // null: the variable is unset
        uint64_t time;
        int error;  // 0: the time is used
    };
    // Unset and empty both keep the caller's 5, while "0" is a real override. The last value is
    // 2^64, one more than fits, and must be told apart from malformed text by ERANGE.
    const Case cases[] = {
        {nullptr, 5, 0},    {"", 5, 0},        {"0", 0, 0},
        {"12", 12, 0},      {"-1", 0, EINVAL}, {"1e3", 0, EINVAL},
        {"abc", 0, EINVAL}, {"+3", 0, EINVAL}, {"18446744073709551616", 0, ERANGE},
    };
    envtest::ScopedVariable variable("KORVANE_SYSTEM_SLEEP_OVERRIDE", nullptr);
    for (const Case& c : cases) {
        const char* shown = c.value != nullptr ? c.value : "(unset)";
        variable.set(c.value);
        if (c.error == 0) {
            EXPECT_EQ(c.time, QEL_System::sleepTime(5, QEL_CString("KORVANE_SYSTEM_SLEEP_OVERRIDE"))) << shown;
            continue;
        }
        try {
            QEL_System::sleepTime(5, QEL_CString("KORVANE_SYSTEM_SLEEP_OVERRIDE"));
            // ADD_FAILURE records the failure without leaving the test, so the remaining values
            // are still tried.
            ADD_FAILURE() << "accepted: '" << shown << "'";
        } catch (const QEL_ErrnoException& e) {
            EXPECT_EQ(c.error, e.getErrorNumber()) << shown;
        }
    }
}

TEST_F(SystemTest, SleepOverrideOfZeroReturnsAtOnce)
{
    QEL_System::setenv("KORVANE_SYSTEM_SLEEP", "0");
    const auto start = std::chrono::steady_clock::now();
    QEL_System::sleep(5, QEL_CString("KORVANE_SYSTEM_SLEEP"), true);
    // The bound lies below the 5 seconds asked for, so a call that ignored the override would fail
    // here. steady_clock is used because it does not jump when the system time is changed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    QEL_System::sleep(0, QEL_CString("KORVANE_SYSTEM_UNSET_SLEEP"), true);
}

}  // namespace
