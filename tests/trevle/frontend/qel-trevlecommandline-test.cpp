// The command line of trevle: what each option sets, what is noted for the
// call check, and the two problems that end the reading at once.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "tests/common/storage/zarn-test-support.h"
#include "trevle/frontend/qel-trevlecommandline.h"

namespace {

using Outcome = QEL_TrevleCommandLine::Outcome;

// Checks how a command line becomes the public fields and the outcome of QEL_TrevleCommandLine.
// Most tests go through the parse helper, which builds an argv, calls the parser and returns the
// filled object together with the output files it tried to open. Problems the caller can still
// report are noted in fields and usually set usage, while a few end the reading with an exception.
// The last part covers what runs ahead of the parser: choosing the mode from the program name, and
// masking passwords in argv while a copy of the words is kept for the call.
struct Parsed {
    QEL_TrevleCommandLine call;
    Outcome outcome = Outcome::RUN;
    std::vector<std::string> opened;
};

// Runs the parser on the words with "trevle" put in front as argument 0. The mode comes from the
// hana flag and not from that name. When the parser throws, no Parsed is returned, so such tests
// look at the exception instead.
Parsed parse(std::vector<std::string> words, bool hana = false, bool openSucceeds = true)
{
    cattest::openCatalogue();
    words.insert(words.begin(), "trevle");
    // The pointers refer to the strings in words, so words must not change from here until the
    // call has returned.
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    // The closing null pointer follows the convention of main and is not counted: argc is
    // words.size().
    argv.push_back(nullptr);
    Parsed parsed;
    parsed.outcome =
        parsed.call.parse(static_cast<int32_t>(words.size()), argv.data(), hana, [&](const QEL_CString& path) {
            // Stands in for opening the output file: it records the path and reports the result
            // the test asked for, without touching the disk.
            parsed.opened.push_back(zarntest::str(path));
            return openSucceeds;
        });
    return parsed;
}

struct NotedCase {
    const char* name;
    std::vector<std::string> words;
    // Looks at the fields after a reading that ended with RUN. Problems noted in fields do not
    // change that outcome, so the rows with usage set pass through here as well.
    std::function<void(const QEL_TrevleCommandLine&)> check;
};

void PrintTo(const NotedCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLineNotes : public ::testing::TestWithParam<NotedCase> {};

TEST_P(CommandLineNotes, SetsWhatTheOptionsSay)
{
    const Parsed parsed = parse(GetParam().words);
    EXPECT_EQ(parsed.outcome, Outcome::RUN);
    GetParam().check(parsed.call);
}

// Each row starts from a fresh object, so a field not named on its command line still has its
// default. The order of the words matters in several rows: simulation options count only after "-t
// FAKE", and a later -t or -f replaces an earlier one.
const NotedCase notedCases[] = {
    {"Defaults",
     {},
     [](const QEL_TrevleCommandLine& c) {
         EXPECT_EQ(zarntest::str(c.function), "backup");
         EXPECT_FALSE(c.hasType);
         EXPECT_FALSE(c.hasProfile);
         EXPECT_EQ(c.level, 1);
         EXPECT_FALSE(c.usage);
     }},
    {"RestOfTheOptionWordIsIgnored",
     {"-fbackup", "restore"},
     [](const QEL_TrevleCommandLine& c) { EXPECT_EQ(zarntest::str(c.function), "restore"); }},
    {"ProfileLastIsMissingItsArgument",
     {"-f", "backup", "-p"},
     [](const QEL_TrevleCommandLine& c) {
         // Nothing follows -p, so the problem is noted, the option is named and the profile stays
         // unset. A following word that begins with a dash is treated differently: that ends the
         // reading with an exception.
         EXPECT_TRUE(c.missingArgument);
         EXPECT_TRUE(c.usage);
         EXPECT_FALSE(c.hasProfile);
         EXPECT_EQ(zarntest::str(c.offendingOptions), "-p");
     }},
    {"UnknownOptionsAreCollected",
     {"-x", "-y"},
     [](const QEL_TrevleCommandLine& c) {
         EXPECT_TRUE(c.unknownOption);
         EXPECT_TRUE(c.usage);
         // Offending options are joined in the order read, with nothing between them.
         EXPECT_EQ(zarntest::str(c.offendingOptions), "-x-y");
     }},
    {"CapitalVeeAsksForUsageOnly",
     {"-V"},
     [](const QEL_TrevleCommandLine& c) {
         EXPECT_TRUE(c.usage);
         EXPECT_FALSE(c.unknownOption);
         EXPECT_EQ(zarntest::str(c.offendingOptions), "");
     }},
    {"SimulationOptionBeforeFake",
     {"-D", "10", "-t", "FAKE"},
     [](const QEL_TrevleCommandLine& c) {
         // At -D the simulation is not on yet, so the option is noted as misplaced and its 10 is
         // not taken: the disk mode stays 1, where the next row gets 2. The FAKE that follows does
         // not clear the note.
         EXPECT_TRUE(c.simulationWithoutSimulation);
         EXPECT_EQ(zarntest::str(c.simulationOption), "-D");
         EXPECT_TRUE(c.usage);
         EXPECT_EQ(c.fakeMode.getDiskMode(), 1);
     }},
    {"SimulationOptionAfterFake",
     {"-t", "FAKE", "-D", "10"},
     [](const QEL_TrevleCommandLine& c) {
         EXPECT_TRUE(c.fakeMode.isEnabled());
         // FAKE turns on the simulation and does not count as a backup type.
         EXPECT_FALSE(c.hasType);
         EXPECT_EQ(c.fakeMode.getDiskThroughput(), 10);
         EXPECT_EQ(c.fakeMode.getDiskMode(), 2);
         EXPECT_FALSE(c.usage);
     }},
    {"InfiniteServerThroughput",
     {"-t", "FAKE", "-T", "INFINITE"},
     [](const QEL_TrevleCommandLine& c) {
         // INFINITE is stored as throughput 0; the mode 2 tells it from a value never given, which
         // leaves the mode at 1.
         EXPECT_EQ(c.fakeMode.getServerThroughput(), 0);
         EXPECT_EQ(c.fakeMode.getServerMode(), 2);
     }},
    {"NetworkThroughputZeroIsBad",
     {"-t", "FAKE", "-N", "0"},
     [](const QEL_TrevleCommandLine& c) {
         // A typed 0 is refused for this option and leaves the server mode at 1, so it cannot be
         // mistaken for INFINITE, which is also stored as 0.
         EXPECT_TRUE(c.badSimulationValue);
         EXPECT_EQ(zarntest::str(c.simulationOption), "-N");
         EXPECT_EQ(c.fakeMode.getServerMode(), 1);
     }},
    {"FileSizeLimitBelowOneIsBad",
     {"-t", "FAKE", "-L", "abc"},
     [](const QEL_TrevleCommandLine& c) {
         // "abc" is no number of at least one, so it is flagged and the limit stays 0.
         EXPECT_TRUE(c.badSimulationValue);
         EXPECT_EQ(c.fakeMode.getFileSizeLimit(), 0);
     }},
    {"FakeThenFileSwitchesSimulationOff",
     {"-t", "FAKE", "-t", "file"},
     [](const QEL_TrevleCommandLine& c) {
         // The later -t wins completely: the simulation is off again and the type is the plain
         // "file".
         EXPECT_FALSE(c.fakeMode.isEnabled());
         EXPECT_EQ(zarntest::str(c.type), "file");
     }},
    {"LevelIgnoresLetterCase", {"-l", "LoG"}, [](const QEL_TrevleCommandLine& c) { EXPECT_EQ(c.level, 3); }},
    {"LevelComplete", {"-l", "complete"}, [](const QEL_TrevleCommandLine& c) { EXPECT_EQ(c.level, 2); }},
    {"BriCountFlagTakesNoArgument",
     {"-c", "-f", "inquire"},
     [](const QEL_TrevleCommandLine& c) {
         // Outside HANA mode -c stands alone. If it took an argument, it would swallow "-f", and
         // "inquire" would become an operand.
         EXPECT_TRUE(c.cFlag);
         EXPECT_EQ(zarntest::str(c.function), "inquire");
     }},
    {"OperandsFollowTheFirstWordWithoutDash",
     {"-f", "password", "s1:n1:pw", "s2:n2:pw2"},
     [](const QEL_TrevleCommandLine& c) {
         // "password" belongs to -f, so two operands remain. The size is asserted first because
         // the next line reads index 1.
         ASSERT_EQ(c.operands.size(), 2u);
         EXPECT_EQ(zarntest::str(c.operands[1]), "s2:n2:pw2");
     }},
    {"BackupIdAndPrefix",
     {"-B", "TSTBCK123", "-P", "TSTBCK"},
     [](const QEL_TrevleCommandLine& c) {
         EXPECT_TRUE(c.hasBackupId);
         EXPECT_TRUE(c.hasPrefix);
         EXPECT_EQ(zarntest::str(c.prefix), "TSTBCK");
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLineNotes, ::testing::ValuesIn(notedCases),
                         [](const ::testing::TestParamInfo<NotedCase>& info) { return info.param.name; });

TEST(CommandLine, VersionStopsReadingBeforeAnUnknownOption)
{
    const Parsed parsed = parse({"-v", "-x"});
    EXPECT_EQ(parsed.outcome, Outcome::VERSION);
    // -x would set this flag if it were read; false shows that the reading ended at -v.
    EXPECT_FALSE(parsed.call.unknownOption);
}

struct HelpCase {
    const char* name;
    std::vector<std::string> words;
    bool hana;
    Outcome outcome;
};

void PrintTo(const HelpCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLineHelp : public ::testing::TestWithParam<HelpCase> {};

// A request for the usage acts before every option: no output file opens.
TEST_P(CommandLineHelp, ComesBeforeAnyOptionActs)
{
    const HelpCase& c = GetParam();
    const Parsed parsed = parse(c.words, c.hana);
    EXPECT_EQ(parsed.outcome, c.outcome);
    // The two checks hold for help alone. In the row with "-o /x/y -h" the file is named before
    // the help, and still nothing may be opened.
    if (c.outcome == Outcome::HELP) {
        EXPECT_TRUE(parsed.opened.empty());
        EXPECT_FALSE(parsed.call.unknownOption);
    }
}

// A help word counts where an option may stand. Behind the first operand it is an operand itself,
// so "-f password S:N:x -h" runs, and behind -v it comes too late.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineHelp,
    ::testing::Values(
        HelpCase{"ShortAlone", {"-h"}, false, Outcome::HELP}, HelpCase{"LongAlone", {"--help"}, false, Outcome::HELP},
        HelpCase{"QuestionMark", {"-?"}, false, Outcome::HELP}, HelpCase{"HanaShort", {"-h"}, true, Outcome::HELP},
        HelpCase{"AfterAnOutputFile", {"-o", "/x/y", "-h"}, false, Outcome::HELP},
        HelpCase{"AfterOptionsWithArguments", {"-f", "backup", "-p", "P", "--help"}, false, Outcome::HELP},
        HelpCase{"ArgumentOfAnOptionIsNoHelp", {"-s", "x", "-f", "backup"}, false, Outcome::RUN},
        HelpCase{"OperandIsNoHelp", {"-f", "password", "S:N:x", "-h"}, false, Outcome::RUN},
        HelpCase{"VersionFirstWins", {"-v", "-h"}, false, Outcome::VERSION}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return info.param.name; });

TEST(CommandLine, ArgumentBeginningWithDashEndsTheReading)
{
    cattest::openCatalogue();
    auto log = std::make_shared<zarntest::RecordingLog>();
    // The default log is shared by the process, so it is emptied before the recording log goes in,
    // and again at the end so that later tests do not write to it.
    QEL_DefaultLog::clear();
    QEL_DefaultLog::create(log);
    try {
        // -o needs a path but the next word begins with a dash, so the reading ends here. Message
        // 65 in the log names the option, and the exception carries 306.
        parse({"-o", "-f", "backup", "-p", "P"});
        FAIL() << "no exception";
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMessage().getNumber(), 306);
    }
    ASSERT_EQ(log->texts(65).size(), 1u);
    EXPECT_NE(log->texts(65)[0].find("-o"), std::string::npos);
    QEL_DefaultLog::clear();
}

TEST(CommandLine, UnknownLevelEndsTheReadingNamingTheWord)
{
    try {
        parse({"-l", "weird"});
        FAIL() << "no exception";
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMessage().getNumber(), 64);
        // The text must repeat the word as typed, so that the operator sees which level was
        // refused.
        EXPECT_NE(zarntest::str(exception.getMessage().getText()).find("weird"), std::string::npos);
    }
}

TEST(CommandLine, OutputFileThatCannotBeOpenedEndsOnlyHanaMode)
{
    // The third argument makes the opening fail. Outside HANA mode the reading goes on and ends
    // with RUN; in HANA mode it ends with END, after the path was tried once.
    EXPECT_EQ(parse({"-o", "/x/y", "-f", "restore"}, false, false).outcome, Outcome::RUN);
    const Parsed hana = parse({"-o", "/x/y", "-f", "restore"}, true, false);
    EXPECT_EQ(hana.outcome, Outcome::END);
    EXPECT_EQ(hana.opened, std::vector<std::string>{"/x/y"});
}

TEST(CommandLine, HanaCountIsANumber)
{
    EXPECT_EQ(parse({"-c", "42"}, true).call.count, 42u);
    // The whole word has to be a number: "4x" is refused and not read as 4.
    EXPECT_THROW(parse({"-c", "4x"}, true), QEL_Exception);
}

struct OnlineCase {
    const char* name;
    const char* sapswitch;
    const char* sapbackup;
    bool missing;
    const char* directory;
};

void PrintTo(const OnlineCase& c, std::ostream* os)
{
    *os << c.name;
}

class OnlineTypes : public ::testing::TestWithParam<OnlineCase> {};

TEST_P(OnlineTypes, TakeTheSwitchDirectory)
{
    const OnlineCase& c = GetParam();
    // Set before the call because the directory is chosen while "-t file_online" is read. An empty
    // value counts as not set.
    QEL_System::setenv("SAPSWITCH", c.sapswitch);
    QEL_System::setenv("SAPBACKUP", c.sapbackup);
    const Parsed parsed = parse({"-t", "file_online"});
    EXPECT_TRUE(parsed.call.online);
    EXPECT_EQ(parsed.call.switchDirectoryMissing, c.missing);
    // A missing directory also asks for the usage, so both flags follow the same column.
    EXPECT_EQ(parsed.call.usage, c.missing);
    EXPECT_EQ(zarntest::str(parsed.call.switchDirectory), c.directory);
    // Emptied again so that the directories of one row do not reach a later test.
    QEL_System::setenv("SAPSWITCH", "");
    QEL_System::setenv("SAPBACKUP", "");
}

// SAPSWITCH goes before SAPBACKUP, and the directory taken gets a closing slash: "/sw" becomes
// "/sw/". With neither set, the directory stays empty.
INSTANTIATE_TEST_SUITE_P(Table, OnlineTypes,
                         ::testing::Values(OnlineCase{"SwitchFirst", "/sw", "/bk", false, "/sw/"},
                                           OnlineCase{"BackupWhenSwitchEmpty", "", "/bk", false, "/bk/"},
                                           OnlineCase{"NeitherIsMissing", "", "", true, ""}),
                         [](const ::testing::TestParamInfo<OnlineCase>& info) { return info.param.name; });

struct ProgramNameCase {
    const char* name;
    const char* argument0;
    bool hana;
};

void PrintTo(const ProgramNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramName : public ::testing::TestWithParam<ProgramNameCase> {};

TEST_P(ProgramName, ChoosesTheMode)
{
    EXPECT_EQ(QEL_TrevleCommandLine::isHanaProgram(GetParam().argument0), GetParam().hana);
}

// What counts is the part behind the last slash or backslash, compared exactly: another letter
// case or an added ".exe" does not choose HANA mode.
INSTANTIATE_TEST_SUITE_P(Table, ProgramName,
                         ::testing::Values(ProgramNameCase{"Bare", "rodavezid", true},
                                           ProgramNameCase{"WithDirectory", "/usr/sap/rodavezid", true},
                                           ProgramNameCase{"WithBackslashes", "C:\\sap\\rodavezid", true},
                                           ProgramNameCase{"WithSuffix", "rodavezid.exe", false},
                                           ProgramNameCase{"OtherCase", "Rodavezid", false},
                                           ProgramNameCase{"OtherName", "hdbtrevle", false},
                                           ProgramNameCase{"Trevle", "/opt/korvane/trevle", false}),
                         [](const ::testing::TestParamInfo<ProgramNameCase>& info) { return info.param.name; });

// The program's first step: what stays of each word in argv, which others
// can read from the process table, and that the call still reads the
// operands as they were given.
struct SecretCase {
    const char* name;
    // Argument 0 of the call. It also decides the mode, and with it whether -c takes the next
    // word.
    const char* program;
    std::vector<std::string> words;
    std::vector<std::string> hidden;    // argv afterwards, without the program name
    std::vector<std::string> operands;  // what parse takes from the given words
};

void PrintTo(const SecretCase& c, std::ostream* os)
{
    *os << c.name;
}

class SecretOperands : public ::testing::TestWithParam<SecretCase> {};

// Masks the argv first and then parses the returned copy, in the order a program would, so one row
// shows both what is left in argv and what the call gets.
TEST_P(SecretOperands, AreHiddenInArgvAndKeptForTheCall)
{
    const SecretCase& c = GetParam();
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), c.program);
    // hideSecretOperands writes into the words, so each needs a buffer of its own that may be
    // changed; the characters behind c_str() may not be.
    std::vector<std::vector<char>> storage;
    for (const std::string& word : words) {
        storage.emplace_back(word.begin(), word.end());
        // Added before the addresses are taken below, since push_back can move the buffer of a
        // word. The zero ends the word for whoever reads argv as C strings.
        storage.back().push_back('\0');
    }
    std::vector<char*> argv;
    for (std::vector<char>& word : storage) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int32_t argc = static_cast<int32_t>(words.size());

    const std::vector<std::string> given = QEL_TrevleCommandLine::hideSecretOperands(argc, argv.data());
    // The returned copy keeps each word unmasked and includes the program name, so it can be used
    // as an argv itself.
    EXPECT_EQ(given, words);
    std::vector<std::string> after;
    // Starts at 1 because the expected words leave out the program name.
    for (int32_t index = 1; index < argc; ++index) {
        after.emplace_back(argv[index]);
    }
    EXPECT_EQ(after, c.hidden);

    cattest::openCatalogue();
    std::vector<const char*> givenWords;
    // Parses the copy and not argv, whose passwords are already overwritten with asterisks.
    for (const std::string& word : given) {
        givenWords.push_back(word.c_str());
    }
    givenWords.push_back(nullptr);
    // Declared outside the try, so the operands read before an exception can still be compared.
    QEL_TrevleCommandLine call;
    try {
        call.parse(argc, givenWords.data(), QEL_TrevleCommandLine::isHanaProgram(c.program),
                   [](const QEL_CString&) { return true; });
    } catch (const QEL_Exception&) {
        // A bad option ends the reading before the operands.
    }
    std::vector<std::string> operands;
    for (const QEL_CString& operand : call.operands) {
        operands.push_back(zarntest::str(operand));
    }
    EXPECT_EQ(operands, c.operands);
}

// Masking keeps the length: "Pw1" becomes three asterisks and "Secret2" seven. With two colons
// only the part behind the second is hidden, so server and node stay readable; with fewer the
// whole word goes, as in "N1:Pw1" with six. The function decides whether anything is hidden, and
// the last -f counts: "-f password -f backup" leaves the operands as they are.
INSTANTIATE_TEST_SUITE_P(Table, SecretOperands,
                         ::testing::Values(SecretCase{"PasswordKeepsServerAndNode",
                                                      "trevle",
                                                      {"-f", "password", "-p", "P.utl", "S1:N1:Pw1", "S2:N2:Secret2"},
                                                      {"-f", "password", "-p", "P.utl", "S1:N1:***", "S2:N2:*******"},
                                                      {"S1:N1:Pw1", "S2:N2:Secret2"}},
                                           SecretCase{"PasswordWithoutTwoColonsIsHiddenWhole",
                                                      "trevle",
                                                      {"-f", "password", "N1:Pw1"},
                                                      {"-f", "password", "******"},
                                                      {"N1:Pw1"}},
                                           SecretCase{"CatalogPasswordIsHiddenWhole",
                                                      "trevle",
                                                      {"-p", "P.utl", "-f", "catalog_password", "cat:Pw"},
                                                      {"-p", "P.utl", "-f", "catalog_password", "******"},
                                                      {"cat:Pw"}},
                                           // The HANA program's -c takes an argument; trevle's does not, and
                                           // its next word is the first operand.
                                           SecretCase{"HanaCountIsNoOperand",
                                                      "/usr/sap/rodavezid",
                                                      {"-f", "password", "-c", "3", "S:N:Pw"},
                                                      {"-f", "password", "-c", "3", "S:N:**"},
                                                      {"S:N:Pw"}},
                                           SecretCase{"TrevleCountFlagBeforeTheOperands",
                                                      "trevle",
                                                      {"-f", "password", "-c", "S:N:Pw"},
                                                      {"-f", "password", "-c", "S:N:**"},
                                                      {"S:N:Pw"}},
                                           SecretCase{"TheLastFunctionCounts",
                                                      "trevle",
                                                      {"-f", "password", "-f", "backup", "S:N:Pw"},
                                                      {"-f", "password", "-f", "backup", "S:N:Pw"},
                                                      {"S:N:Pw"}},
                                           SecretCase{"OtherFunctionsKeepTheirOperands",
                                                      "trevle",
                                                      {"-f", "inquire", "-p", "P.utl", "S:N:Pw"},
                                                      {"-f", "inquire", "-p", "P.utl", "S:N:Pw"},
                                                      {"S:N:Pw"}},
                                           // -u takes "-p" for its argument: the reading ends there with
                                           // VQM0306X, and the words after it are never operands.
                                           SecretCase{"ScanEndingOnADashArgumentStillHides",
                                                      "trevle",
                                                      {"-f", "password", "-u", "-p", "S:N:Pw"},
                                                      {"-f", "password", "-u", "-p", "S:N:**"},
                                                      {}}),
                         [](const ::testing::TestParamInfo<SecretCase>& info) { return info.param.name; });

}  // namespace
