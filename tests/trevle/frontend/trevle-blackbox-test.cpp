// The built trevle program as SAP's tools start it: a child process with a
// time limit and a plain environment, against the stand-in daemon (served
// from this test process) and a stand-in storage root. Standard output and
// standard error are compared apart; messages match in order by id or text.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/qel-platformsocket.h"
#include "standin-dravik/standin-dravik.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/trevle/frontend/trevle-blackbox-support.h"
#include "tests/trevle/frontend/trevle-child.h"

namespace {

using trevletest::contains;
using trevletest::readFile;

struct Outcome {
    // Stays at -1 when the program could not be started at all, a value that a finished child
    // cannot give.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The message ids and result-line keywords of a text, in order.
std::vector<std::string> tokens(const std::string& text)
{
    std::vector<std::string> found;
    // Compiled once, as building a std::regex is slow. From "VQM0024I: Return code: 0." it takes
    // VQM0024I, and from "#SAVED TSTBCK0000000001" it takes #SAVED.
    static const std::regex token("(VQM[0-9]{4}[EWIX])|(#[A-Z]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), token); it != std::sregex_iterator(); ++it) {
        found.push_back(it->str());
    }
    return found;
}

// True when the wanted ids appear in this order (others may come between).
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& wanted)
{
    const std::vector<std::string> seen = tokens(text);
    size_t next = 0;
    for (const std::string& token : seen) {
        // Each seen token can satisfy one wanted entry at most, so a wanted list with #BACKUP
        // twice needs two result lines. The bound is tested first because further tokens may
        // follow once the last wanted one is found.
        if (next < wanted.size() && token == wanted[next]) {
            ++next;
        }
    }
    if (next == wanted.size()) {
        return ::testing::AssertionSuccess();
    }
    // Here next is still below the size, so it names the first wanted id that did not turn up
    // after the ones before it.
    return ::testing::AssertionFailure() << "missing " << wanted[next] << " in order; output:\n" << text;
}

class TrevleBlackBox : public trevletest::BlackBox {
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up would return from the base only; this stops here too,
        // before files are written into a directory that may not exist.
        ASSERT_NO_FATAL_FAILURE(trevletest::BlackBox::SetUp());
        mFile = mDir + "/data.bin";
        // Ten characters and a line end make 11 bytes, the size that the backup messages are
        // checked for later.
        std::ofstream(mFile) << "some bytes\n";
        mList = mDir + "/L";
        std::ofstream(mList) << mFile << "\n";
    }

    // mPort names the stand-in's port to trevle from here on.
    standin::StandinDravik& startStandin(const standin::Settings& settings)
    {
        standin::StandinDravik& started = trevletest::BlackBox::startStandin(settings);
        mPort = std::to_string(started.port());
        return started;
    }

    // Runs trevle with the environment of SAP's tools plus extra entries
    // (an entry "NAME=" removes nothing: it sets an empty value); standard
    // output and standard error apart.
    Outcome run(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {},
                const std::string& input = std::string())
    {
        const std::string inPath = mDir + "/stdin";
        const std::string outPath = mDir + "/stdout";
        const std::string errPath = mDir + "/stderr";
        // The temporary stream is closed at the end of this statement, so the child finds the
        // whole text. With no input given the file is empty and the child meets the end of input
        // at once.
        std::ofstream(inPath) << input;
        // mPort may also name a port where nothing listens.
        trevletest::Child started = child();
        // Takes the place of the port that child() filled in. The number is not checked for range,
        // which lets 99999 reach trevle as it is.
        started.port = mPort.empty() ? -1 : std::stoi(mPort);
        std::vector<std::string> environment = {"ORACLE_SID=TST"};
        // The extra entries follow the fixed one and go through childEnvironment together with it.
        environment.insert(environment.end(), extra.begin(), extra.end());
        environment = trevletest::childEnvironment(started, environment);
        // The time limit ends a hanging child; it never paces the test.
        std::vector<std::string> words = {"/usr/bin/timeout", "-k", "5", "120", mBin + "/trevle"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            // These are pointers into the strings of words, so words must not grow or change
            // between here and the spawn; the same holds for environment and envp below.
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        // Both arrays need a closing null pointer, as posix_spawn is given no counts.
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
        // Truncated at each start, so a second run in the same test does not show output left by
        // the first. Separate files keep the two streams apart and cannot fill up and block the
        // child as an unread pipe could.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        Outcome result;
        // Starts the first word by its full path with no search, and envp is the child's whole
        // environment: nothing of the test process's own variables gets in unless it was put
        // there. The result is the error number itself; errno is not used.
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            ADD_FAILURE() << "cannot start trevle: " << error;
            return result;
        }
        int status = 0;
        // The output files are complete only once the child has ended, so they are read after this
        // wait.
        waitpid(pid, &status, 0);
        // timeout passes on the exit code of trevle, or gives 124 when the limit ran out. A child
        // ended by a signal is shown the way shells do it: signal 9 becomes 137.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

    // Names the list file by its path, so a test may rewrite the list's content before the run and
    // still use these words.
    std::vector<std::string> backupLine() const { return {"-f", "backup", "-t", "file", "-p", mProfile, "-i", mList}; }

    std::string mPort;
    std::string mFile;
    std::string mList;
};

// The closing messages of a run in their order. A version query, a help call and a call handed to
// the volume program end without them.
const std::vector<std::string> END = {"VQM0020I", "VQM0021I", "VQM0024I"};

// Takes the first list by value, so it can be extended and returned while END stays as it is:
// {"VQM2000I"} with END gives four ids.
std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TEST_F(TrevleBlackBox, VersionPrintsOnlyTheBanner)
{
    const Outcome r = run({"-v"});
    EXPECT_EQ(r.exitCode, 0);
    // Compared for equality and not with inOrder, so one further message would fail the test.
    EXPECT_EQ(tokens(r.out), std::vector<std::string>{"VQM0307X"});
    EXPECT_TRUE(contains(r.out, "Linux x86_64"));
    EXPECT_EQ(r.err, "");
}

// A command line that is refused before any connection. The profile and list paths are known only
// after SetUp, while the table is built before it, so the rows carry the words P and L in their
// place.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;  // "P" stands for the profile
    std::vector<std::string> extra;
    std::vector<std::string> expected;
    bool banner;
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleUsage : public TrevleBlackBox, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(TrevleUsage, EndsWithTheUsageAndNoConnection)
{
    const UsageCase& c = GetParam();
    // The daemon is running on purpose: served() can only show that trevle did not connect if a
    // connection would have been possible.
    startStandin(settings());
    std::vector<std::string> arguments;
    for (const std::string& word : c.arguments) {
        // Whole words are compared, so the option -p is passed on untouched while a lone P becomes
        // the profile's path.
        arguments.push_back(word == "P" ? mProfile : word == "L" ? mList : word);
    }
    const Outcome r = run(arguments, c.extra);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(inOrder(r.out, with(c.expected, END)));
    // Checked in both directions: rows with banner false fail when the banner does appear.
    EXPECT_EQ(contains(r.out, "VQM0307X"), c.banner);
    EXPECT_TRUE(contains(r.out, "VQM0024I: Return code: 2."));
    EXPECT_FALSE(contains(r.out, "VQM2000I"));
    EXPECT_EQ(mpStandin->served(), 0);
    EXPECT_TRUE(mpStandin->transcript().empty());
}

// OnlineWithoutSwitchDirectory sets both variables to an empty value, which counts as no
// directory. SimulationOptionBeforeFake depends on the order of its words, as -D stands before the
// type FAKE. The rows without a banner fail on -o or -l.
INSTANTIATE_TEST_SUITE_P(
    Table, TrevleUsage,
    ::testing::Values(
        UsageCase{"NoProfile", {"-f", "backup", "-i", "L"}, {}, {"VQM0307X", "VQM0000E", "VQM0306X"}, true},
        UsageCase{
            "ProfileOptionLast", {"-f", "backup", "-p"}, {}, {"VQM0307X", "VQM0000E", "VQM0065E", "VQM0306X"}, true},
        UsageCase{"OutputFileMissing", {"-o", "-f", "backup", "-p", "P"}, {}, {"VQM0065E", "VQM0306X"}, false},
        UsageCase{"UnknownFunction", {"-f", "frobnicate", "-p", "P"}, {}, {"VQM0307X", "VQM0004E", "VQM0306X"}, true},
        UsageCase{"UnknownLevel", {"-l", "weird", "-f", "backup", "-p", "P"}, {}, {"VQM0064E"}, false},
        UsageCase{"SimulationOptionBeforeFake",
                  {"-D", "10", "-t", "FAKE", "-p", "P"},
                  {},
                  {"VQM0307X", "VQM0009E", "VQM0306X"},
                  true},
        UsageCase{"OnlineWithoutSwitchDirectory",
                  {"-t", "file_online", "-p", "P"},
                  {"SAPSWITCH=", "SAPBACKUP="},
                  {"VQM0307X", "VQM0007E", "VQM0306X"},
                  true},
        UsageCase{"BackupIdWithoutPrefix", {"-B", "X", "-p", "P"}, {}, {"VQM0307X", "VQM9206E"}, true}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

struct HelpCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const HelpCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleHelp : public TrevleBlackBox, public ::testing::WithParamInterface<HelpCase> {};

// The usage on standard output and 0, and nothing started: no daemon
// reached, no output file made, no end messages.
TEST_P(TrevleHelp, PrintsTheUsageAndEndsWithZero)
{
    startStandin(settings());
    // The output file option comes first, so the help has to win over an option that was already
    // read; the check for the missing file below depends on this.
    std::vector<std::string> arguments = {"-o", mDir + "/made"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const Outcome r = run(arguments);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(tokens(r.out), std::vector<std::string>{"VQM0306X"}) << r.out;
    EXPECT_TRUE(contains(r.out, "Usage: trevle -p <profile> -f <function>")) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(mDir + "/made"));
    EXPECT_EQ(mpStandin->served(), 0);
}

// The last row shows that a complete function in front of -h does not make trevle start that
// function.
INSTANTIATE_TEST_SUITE_P(Table, TrevleHelp,
                         ::testing::Values(HelpCase{"Short", {"-h"}}, HelpCase{"Long", {"--help"}},
                                           HelpCase{"QuestionMark", {"-?"}},
                                           HelpCase{"AfterAFunction", {"-f", "backup", "-h"}}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) { return info.param.name; });

TEST_F(TrevleBlackBox, UnknownLevelNamesTheWord)
{
    const Outcome r = run({"-l", "weird", "-p", mProfile});
    // The table of usage cases checks only the message id for this call; this makes sure that the
    // user also sees which word was wrong.
    EXPECT_TRUE(contains(r.out, "weird"));
}

TEST_F(TrevleBlackBox, CatalogueMissingGoesToStandardErrorOnly)
{
    const Outcome r = run({"-f", "backup", "-p", mProfile}, {"VORN_NLS_CATALOG_PATH=/nonexistent"});
    EXPECT_EQ(r.exitCode, 2);
    // Standard output carries the result lines that SAP's tools read: the
    // catalogue layer's own error and trevle's go to standard error, each
    // on its line.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "QMR0101E")) << r.err;
    EXPECT_TRUE(contains(r.err, "/nonexistent/EN_US/zarnerp.cat")) << r.err;
    // Two line ends in all: one for each of the two messages, with neither run together with the
    // other nor followed by anything else.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

TEST_F(TrevleBlackBox, UnconfirmedDeleteConnectsNowhere)
{
    startStandin(settings());
    // The one typed line is taken as the list of what to delete. The input then ends, so the
    // confirmation gets no answer and the call is refused with VQM0311E.
    const Outcome r = run({"-f", "delete", "-p", mProfile}, {}, "TSTBCK1234567890 f\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(inOrder(r.out, with({"VQM0303X", "VQM0308X", "VQM0304X", "VQM0311E"}, END)));
    EXPECT_EQ(mpStandin->served(), 0);
}

TEST_F(TrevleBlackBox, BackupRunsThroughTheDaemon)
{
    // These settings name no files, so the run goes through the daemon from start to end without a
    // result line for a file.
    startStandin(settings());
    const Outcome r = run(backupLine());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << heard();
    EXPECT_TRUE(inOrder(r.out, with({"VQM0307X", "VQM2027I", "VQM2000I", "VQM0005I"}, END)));
    EXPECT_TRUE(contains(r.out, "VQM0024I: Return code: 0."));
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(mpStandin->waitFor("connection ended"));
    const std::vector<std::string> transcript = mpStandin->transcript();
    // Stops the test when nothing was heard, as the next check reads the first entry.
    ASSERT_FALSE(transcript.empty());
    EXPECT_TRUE(contains(transcript[0], "QEL_DataMover"));
}

// The crypto library is mapped only when the storage client first needs it
// (a logon, a random work-file name), not at every start before main: the
// loader's report (LD_DEBUG=libs) names each library it initialises.
struct LibrariesCase {
    const char* name;
    bool backup;  // else the version query
    bool crypto;
};

void PrintTo(const LibrariesCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleLibraries : public TrevleBlackBox, public ::testing::WithParamInterface<LibrariesCase> {};

TEST_P(TrevleLibraries, TakeTheCryptoLibraryOnlyWhenTheStoreNeedsIt)
{
    const LibrariesCase& c = GetParam();
    // The backup names a file, so that the run really logs on to the storage. The version query
    // needs no daemon.
    if (c.backup) {
        standin::Settings s = settings();
        s.files = {mFile};
        s.backupId = "TSTBCK0000000001";
        startStandin(s);
    }
    // LD_DEBUG makes the loader write its report to standard error, which is why this test does
    // not ask for an empty error text as others do.
    const Outcome r = run(c.backup ? backupLine() : std::vector<std::string>{"-v"}, {"LD_DEBUG=libs"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(contains(r.err, "calling init: ")) << r.err;
    // Shows that the report covers the storage client's library. Without this, a missing
    // libcrypto.so could simply mean that the report was not about trevle.
    EXPECT_TRUE(contains(r.err, "libzarnapi.so")) << r.err;
    EXPECT_EQ(contains(r.err, "libcrypto.so"), c.crypto) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Starts, TrevleLibraries,
                         ::testing::Values(LibrariesCase{"AVersionQuery", false, false},
                                           LibrariesCase{"ABackupThatLogsOn", true, true}),
                         [](const ::testing::TestParamInfo<LibrariesCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TrevleBlackBox, BackupSavesEachFile)
{
    standin::Settings s = settings();
    s.files = {mFile};
    s.backupId = "TSTBCK0000000001";
    startStandin(s);
    const Outcome r = run(backupLine());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << heard();
    EXPECT_TRUE(inOrder(r.out, with({"VQM0307X", "VQM2027I", "VQM2000I", "VQM0005I", "#SAVED"}, END)));
    // The pattern begins with two line ends, so it asks for an empty line before the result line,
    // and the final line end rules out any further text after the path.
    EXPECT_TRUE(contains(r.out, "\n\n#SAVED TSTBCK0000000001 " + mFile + "\n")) << r.out;
    // The console success log: the file's object, the running total, the
    // file done; then the daemon's result line.
    EXPECT_TRUE(inOrder(r.out, {"VQM0027I", "VQM0023I", "VQM0053I", "#SAVED"}));
    // The 11 bytes are the whole of data.bin, so a single file brings the running total to its end
    // at once.
    EXPECT_TRUE(contains(r.out, "(100.0 % of 11 bytes)")) << r.out;
    // Each line describes a backup: no file "restored", and the saved file's
    // own size (the traced total is 0 without performance tracing).
    EXPECT_FALSE(contains(r.out, "restored")) << r.out;
    EXPECT_TRUE(contains(r.out, "File 1 of 1 in progress: " + mFile + ", 11 bytes, server ")) << r.out;
    EXPECT_TRUE(contains(r.out, "File 1 of 1 saved: " + mFile + ", 11 bytes, backup ID TSTBCK0000000001.")) << r.out;
    EXPECT_TRUE(contains(r.out, "Total bytes transferred: 11 bytes")) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(TrevleBlackBox, RestoreBringsTheBytesBack)
{
    // Bytes that fill more than one block, not only a line of text.
    {
        // The inner block closes the stream, so all 100000 bytes are in the file before the backup
        // reads it.
        std::ofstream out(mFile, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 100000; ++i) {
            // As 251 is a prime, the values run 0, 131, 11 and so on and repeat after 251 bytes.
            // That does not line up with block sizes that are powers of two, so a lost or swapped
            // block changes the content.
            out.put(static_cast<char>((i * 131) % 251));
        }
    }
    standin::Settings s = settings();
    s.files = {mFile};
    s.backupId = "TSTBCK0000000001";
    startStandin(s);
    ASSERT_EQ(run(backupLine()).exitCode, 0);
    mpStandin.reset();

    const std::string target = mDir + "/restored.bin";
    standin::Settings r = settings();
    r.restores = {{"TSTBCK0000000001", mFile, target}};
    startStandin(r);
    const std::string list = mDir + "/R";
    std::ofstream(list) << "TSTBCK0000000001 " << mFile << " " << target << "\n";
    const Outcome restored = run({"-f", "restore", "-p", mProfile, "-i", list});
    EXPECT_EQ(restored.exitCode, 0) << restored.out << heard();
    EXPECT_TRUE(contains(restored.out, "\n\n#RESTORED TSTBCK0000000001 " + mFile + "\n")) << restored.out;
    EXPECT_TRUE(inOrder(restored.out, with({"VQM2000I", "#RESTORED"}, END)));
    EXPECT_EQ(readFile(target), readFile(mFile));
    EXPECT_EQ(restored.err, "");
}

// The volume types hand the whole call to the volume program: it gets its
// own absolute path as its first argument and the vendor profile after -p,
// and its exit is trevle's.
TEST_F(TrevleBlackBox, VolumeTypeStartsTheVolumeProgram)
{
    const std::string program = mDir + "/volume.sh";
    const std::string heardArguments = mDir + "/volume.args";
    // The script writes its own path and then each argument on a line of its own, so the words can
    // be compared one by one, and ends with 7, a code that cannot be mistaken for trevle's usual
    // 0, 1 or 2.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do echo \"$a\"; done > " << heardArguments
                           << "\nexit 7\n";
    // A newly written file has no execute permission, and the script could not be started without
    // it.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string vendor = mDir + "/vendor.prof";
    std::ofstream(vendor) << "\n";
    const std::string profile = mDir + "/V.utl";
    std::ofstream(profile) << "VENDOR_BIN " << program << "\nVENDOR_PROFILE " << vendor << "\n";
    const Outcome r = run({"-f", "backup", "-t", "volume", "-p", profile});
    EXPECT_EQ(r.exitCode, 7) << r.out;
    // The profile V.utl was typed after -p, but the script heard the vendor profile in that place;
    // the other words arrive unchanged and in order.
    EXPECT_EQ(readFile(heardArguments), program + "\n-f\nbackup\n-t\nvolume\n-p\n" + vendor + "\n");
    // Once the call has been handed over, trevle adds no end messages of its own.
    EXPECT_FALSE(contains(r.out, "VQM0020I")) << r.out;
}

TEST_F(TrevleBlackBox, VolumeProgramThatCannotStartIsNamed)
{
    const std::string profile = mDir + "/V.utl";
    // With no VENDOR_BIN in the profile, trevle looks for trevle_volume beside its own program,
    // and the message must name that path.
    std::ofstream(profile) << "\n";
    const Outcome r = run({"-f", "backup", "-t", "volume", "-p", profile});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(inOrder(r.out, with({"VQM0307X", "VQM8369E"}, END)));
    EXPECT_TRUE(contains(r.out, mBin + "/trevle_volume")) << r.out;
}

// A file of sections becomes the volume profile before the volume program
// is started: its directories are made, and a section that fails its check
// stops the call before any start.
TEST_F(TrevleBlackBox, VolumeSectionsAreConvertedBeforeTheVolumeProgram)
{
    const std::string plenk = mDir + "/plenk";
    std::filesystem::create_directory(plenk);
    // Shared by both profiles below, so they differ only in the one added line of the GLOBAL
    // section.
    const std::string client = ">>> CLIENT\nBACKUPIDPREFIX VOLBCK\nMAX_VERSIONS 2\n<<<\n";
    const std::string profile = mDir + "/S.utl";
    std::ofstream(profile) << ">>> GLOBAL\nPLENK_DIR " << plenk << "\n<<<\n" << client;
    const Outcome converted = run({"-f", "backup", "-t", "volume", "-p", profile});
    EXPECT_EQ(converted.exitCode, 2);
    // VQM8369E is the message of a volume program that cannot start. Seeing it here shows that the
    // conversion passed and that the start was tried.
    EXPECT_TRUE(inOrder(converted.out, with({"VQM0307X", "VQM8369E"}, END)));
    EXPECT_TRUE(std::filesystem::is_directory(plenk + "/logs"));
    EXPECT_TRUE(std::filesystem::is_directory(plenk + "/shared"));

    // Writes the same path again with one more keyword, whose value maybe is refused by the check.
    std::ofstream(profile, std::ios::trunc) << ">>> GLOBAL\nPLENK_DIR " << plenk << "\nVXC_FIPS_MODE maybe\n<<<\n"
                                            << client;
    const Outcome refused = run({"-f", "backup", "-t", "volume", "-p", profile});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(inOrder(refused.out, with({"VQM0307X", "VQM8330E"}, END)));
    // No failed start is reported, so the call ended at the section check and did not get as far
    // as the volume program.
    EXPECT_FALSE(contains(refused.out, "VQM8369E")) << refused.out;
}

class TrevleInquiry : public TrevleBlackBox {
protected:
    // Two backups of the file, the newer one second.
    void backUpTwice()
    {
        for (const char* backupId : {"TSTBCK0000000001", "TSTBCK0000000002"}) {
            standin::Settings s = settings();
            s.files = {mFile};
            s.backupId = backupId;
            startStandin(s);
            ASSERT_EQ(run(backupLine()).exitCode, 0);
            mpStandin.reset();
        }
    }
    // Gives the same lines to the daemon and to the list file, so that both sides of the call
    // agree. A line without a file is written as the id alone, with no space after it.
    Outcome inquire(const char* function, const std::vector<standin::Settings::InquireLine>& lines)
    {
        standin::Settings s = settings();
        s.inquiries = lines;
        s.backupIdPrefix = "TSTBCK";
        startStandin(s);
        const std::string list = mDir + "/Q";
        std::ofstream out(list);
        for (const auto& line : lines) {
            out << line.backupId << (line.file.empty() ? "" : " " + line.file) << "\n";
        }
        // The stream is still in scope during the run, so it has to be closed by hand for trevle
        // to find the whole list.
        out.close();
        return run({"-f", function, "-p", mProfile, "-i", list});
    }
};

TEST_F(TrevleInquiry, EveryBackupNewestFirst)
{
    backUpTwice();
    const Outcome r = inquire("inquire", {{"#NULL", ""}});
    EXPECT_EQ(r.exitCode, 0) << r.out << heard();
    // The line end in the pattern asks for a line that holds the backup id and nothing more,
    // unlike the detail inquiry, which adds the file.
    const size_t second = r.out.find("#BACKUP TSTBCK0000000002\n");
    const size_t first = r.out.find("#BACKUP TSTBCK0000000001\n");
    ASSERT_NE(second, std::string::npos) << r.out;
    ASSERT_NE(first, std::string::npos) << r.out;
    // The older backup was stored first, so this order cannot come from simply listing them as
    // they were saved.
    EXPECT_LT(second, first);
    EXPECT_TRUE(inOrder(r.out, with({"VQM2000I", "#BACKUP", "#BACKUP"}, END)));
}

TEST_F(TrevleInquiry, DetailOfAFileAndOneNeverSaved)
{
    backUpTwice();
    const std::string missing = mDir + "/missing.dbf";
    // Both lines ask under the same backup id; the second names a file that was in no backup. It
    // is answered with #NOTFOUND, and the exit code stays 0.
    const Outcome r = inquire("inquire_detail", {{"TSTBCK0000000001", mFile}, {"TSTBCK0000000001", missing}});
    EXPECT_EQ(r.exitCode, 0) << r.out << heard();
    // The stand-in root's class keeps its backups without limit.
    EXPECT_TRUE(contains(r.out, "#BACKUP TSTBCK0000000001 " + mFile + "\tunlimited\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "#NOTFOUND " + missing + "\n")) << r.out;
    // The answers come in the order of the questions.
    EXPECT_LT(r.out.find("#BACKUP"), r.out.find("#NOTFOUND"));
}

TEST_F(TrevleBlackBox, MissingFileIsNamedAndReported)
{
    const std::string missing = mDir + "/missing.dbf";
    standin::Settings s = settings();
    s.files = {mFile, missing};
    s.backupId = "TSTBCK0000000001";
    startStandin(s);
    std::ofstream(mList) << mFile << "\n" << missing << "\n";
    const Outcome r = run(backupLine(), {}, "c\n");
    // One saved file does not outweigh the missing one: the run still ends with 2, although its
    // #SAVED line is printed.
    EXPECT_EQ(r.exitCode, 2) << r.out << heard();
    EXPECT_TRUE(contains(r.out, "\n#SAVED TSTBCK0000000001 " + mFile + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\n#ERROR " + missing + "\n")) << r.out;
    const size_t named = r.out.find(missing);
    // The first mention of the path must come before the #ERROR line, so a message of trevle's has
    // already named the file by then.
    EXPECT_LT(named, r.out.find("#ERROR " + missing)) << r.out;
}

// What is typed, how trevle echoes it and what the daemon then gets to hear. An empty answer
// stands for input that had already ended.
struct EveryFileFailsCase {
    const char* name;
    std::string typed;
    const char* answer;  // VQM0102I's answer
    const char* reply;   // what the daemon hears for the stream
    int questions;
};

void PrintTo(const EveryFileFailsCase& c, std::ostream* os)
{
    *os << c.name;
}

class EveryFileFails : public TrevleBlackBox, public ::testing::WithParamInterface<EveryFileFailsCase> {};

// The storage server is full, so no file of the stream is saved and
// standard input decides whether the daemon goes on (Backup_Err) or stops
// (ErrorMessage); other words ask again, and nobody left to answer stops.
TEST_P(EveryFileFails, StandardInputDecides)
{
    const EveryFileFailsCase& c = GetParam();
    standin::Settings s = settings();
    s.files = {mFile};
    s.backupId = "TSTBCK0000000001";
    startStandin(s);
    // The variable sets the storage fault for this run alone, and the typed text is ready in the
    // input file before trevle asks.
    const Outcome r = run(backupLine(), {"BRV_STANDIN_FAULTS=brvSendData:1-1000:157"}, c.typed);
    EXPECT_TRUE(inOrder(r.out, with({"VQM0101I", "VQM0102I", "#ERROR"}, END))) << heard();
    EXPECT_TRUE(contains(r.out, std::string("Answer: ") + c.answer + "\n")) << r.out;
    EXPECT_TRUE(contains(heard(), c.reply)) << heard();
    const std::vector<std::string> seen = tokens(r.out);
    // Counts the question itself: the text x and then C needs two of them, while an accepted word
    // or the end of input needs one.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "VQM0101I"), c.questions) << r.out;
    // Going on after the failure does not improve the code, as no file was saved in either case.
    EXPECT_EQ(r.exitCode, 2) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryFileFails,
                         ::testing::Values(EveryFileFailsCase{"Stop", "s\n", "s", "ErrorMessage", 1},
                                           EveryFileFailsCase{"Continue", "cont\n", "cont", "Backup_Err", 1},
                                           EveryFileFailsCase{"OtherWordsAskAgain", "x\nC\n", "C", "Backup_Err", 2},
                                           EveryFileFailsCase{"EndOfInputStops", "", "", "ErrorMessage", 1}),
                         [](const ::testing::TestParamInfo<EveryFileFailsCase>& info) { return info.param.name; });

TEST_F(TrevleBlackBox, OutputFileTakesEverythingButTheBanner)
{
    startStandin(settings());
    const std::string output = mDir + "/O";
    std::vector<std::string> arguments = backupLine();
    // Put in front of the backup words, so trevle meets the output file option before the
    // function.
    arguments.insert(arguments.begin(), {"-o", output});
    const Outcome r = run(arguments);
    EXPECT_EQ(r.exitCode, 0);
    // An exact match: once the banner is out, all further messages must go to the file.
    EXPECT_EQ(tokens(r.out), std::vector<std::string>{"VQM0307X"});
    EXPECT_TRUE(inOrder(readFile(output), with({"VQM2027I", "VQM2000I", "VQM0005I"}, END)));
}

TEST_F(TrevleBlackBox, ListFromStandardInputIsPromptedAndRemoved)
{
    startStandin(settings());
    // A directory of its own for temporary files: whatever is left in it after the run can only
    // come from this call.
    const std::string tmp = mDir + "/tmp";
    std::filesystem::create_directory(tmp);
    // There is no -i here, so the list is taken from standard input and kept in a temporary file
    // until trevle has used it.
    const Outcome r = run({"-f", "backup", "-p", mProfile}, {"TMPDIR=" + tmp}, mFile + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(inOrder(r.out, {"VQM0300X", "VQM0308X", "VQM2027I"}));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(TrevleBlackBox, ForceWarnsAndTheCodeBecomesOne)
{
    startStandin(settings());
    std::vector<std::string> arguments = backupLine();
    arguments.push_back("-F");
    const Outcome r = run(arguments);
    // The backup itself goes through; the warning about -F alone raises the code from 0 to 1.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(inOrder(r.out, with({"VQM8373W", "VQM2000I"}, END)));
    EXPECT_TRUE(contains(r.out, "VQM0024I: Return code: 1."));
}

struct DaemonCase {
    const char* name;
    void (*change)(standin::Settings&);
    int exitCode;
    std::vector<std::string> expected;
};

void PrintTo(const DaemonCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleAgainstDaemon : public TrevleBlackBox, public ::testing::WithParamInterface<DaemonCase> {};

TEST_P(TrevleAgainstDaemon, EndsAsTheDaemonLeavesIt)
{
    const DaemonCase& c = GetParam();
    standin::Settings s = settings();
    c.change(s);
    startStandin(s);
    const Outcome r = run(backupLine());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(inOrder(r.out, with(c.expected, END)));
    EXPECT_TRUE(contains(r.out, "VQM0024I: Return code: " + std::to_string(c.exitCode) + "."));
}

// An initCode of 3 is passed through as trevle's own exit code. A differing version and a
// connection closed early both end with 2, told apart by their messages.
INSTANTIATE_TEST_SUITE_P(
    Table, TrevleAgainstDaemon,
    ::testing::Values(DaemonCase{"ReturnCodeThree", [](standin::Settings& s) { s.initCode = 3; }, 3, {"VQM2000I"}},
                      DaemonCase{
                          "OtherVersion", [](standin::Settings& s) { s.version[3] = 2; }, 2, {"VQM9009W", "VQM1222E"}},
                      DaemonCase{"ClosesMidRun", [](standin::Settings& s) { s.closeAfter = 2; }, 2, {"VQM2024E"}}),
    [](const ::testing::TestParamInfo<DaemonCase>& info) { return info.param.name; });

// What listens on the daemon's port, and what trevle says when it is not a
// dravik that answers: VQM2001E with the port, and why, on a line of its own.
enum class Peer { Nothing, Silent, Foreign, OutOfRange };

// The reason is written with the word PORT because the system picks the port only when the test
// runs.
struct NoDaemonCase {
    const char* name;
    Peer peer;
    std::vector<std::string> extra;
    std::string reason;  // "PORT" stands for the port
};

void PrintTo(const NoDaemonCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleReachesNoDaemon : public TrevleBlackBox, public ::testing::WithParamInterface<NoDaemonCase> {
protected:
    void TearDown() override
    {
        if (mListener != QEL_PlatformSocket::INVALID_HANDLE) {
            // Wakes an accept that no client came to.
            ::shutdown(mListener, SHUT_RDWR);
        }
        if (mServer.joinable()) {
            // Joined before the handle is closed, so the thread never works on a handle number
            // that the system may already have given to something else. A std::thread destroyed
            // while joinable would end the whole test process.
            mServer.join();
        }
        if (mListener != QEL_PlatformSocket::INVALID_HANDLE) {
            QEL_PlatformSocket::close(mListener);
        }
        TrevleBlackBox::TearDown();
    }

    // A listener of this process on a free loopback port. The silent one
    // never accepts: the kernel completes the connection and the version
    // goes unanswered. The foreign one answers the first bytes with a line
    // of another protocol and hangs up.
    void listen(Peer peer)
    {
        uint16_t port = 0;
        // Port 0 lets the system choose a free one, which comes back in port.
        ASSERT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &mListener, &port), 0);
        mPort = std::to_string(port);
        if (peer == Peer::Nothing) {
            QEL_PlatformSocket::close(mListener);
            // Marks the listener as gone, so TearDown neither shuts down nor closes the handle a
            // second time.
            mListener = QEL_PlatformSocket::INVALID_HANDLE;
        } else if (peer == Peer::Foreign) {
            mServer = std::thread([this] {
                QEL_PlatformSocket::Handle connection = QEL_PlatformSocket::INVALID_HANDLE;
                unsigned char address[QEL_PlatformSocket::MAX_ADDRESS_LENGTH];
                uint32_t length = sizeof address;
                if (QEL_PlatformSocket::accept(mListener, &connection, address, &length) != 0) {
                    // This is also the way out when TearDown shuts the listener down before any
                    // client has come.
                    return;
                }
                char buffer[256];
                size_t got = 0;
                // Waits for the first bytes of the client before answering, so trevle has already
                // sent something when the foreign line arrives.
                QEL_PlatformSocket::receive(connection, buffer, sizeof buffer, &got);
                const std::string banner = "SSH-2.0-OtherServer\r\n";
                size_t sent = 0;
                QEL_PlatformSocket::send(connection, banner.data(), banner.size(), &sent);
                QEL_PlatformSocket::close(connection);
            });
        }
    }

    QEL_PlatformSocket::Handle mListener = QEL_PlatformSocket::INVALID_HANDLE;
    std::thread mServer;
};

TEST_P(TrevleReachesNoDaemon, SaysWhatListensOnThePort)
{
    const NoDaemonCase& c = GetParam();
    if (c.peer == Peer::OutOfRange) {
        mPort = "99999";
    } else {
        // listen can fail with a fatal assertion, which leaves only listen itself; this ends the
        // test as well.
        ASSERT_NO_FATAL_FAILURE(listen(c.peer));
    }
    // Gives the host name that the message is expected to show after the port, while the reasons
    // speak of the peer as 127.0.0.1.
    std::vector<std::string> extra = {"LUMOR3HOST=trevlehost"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    const Outcome r = run(backupLine(), extra);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_TRUE(inOrder(r.out, with({"VQM2001E"}, END)));
    std::string reason = c.reason;
    // Replaces each PORT in turn. The loop ends because a port is made of digits and cannot bring
    // the word back in.
    for (size_t at = reason.find("PORT"); at != std::string::npos; at = reason.find("PORT")) {
        reason.replace(at, 4, mPort);
    }
    // Asks for the message at the start of a line and for a line end after its text, so the reason
    // cannot be split over two lines or run into the next message.
    const std::regex line("(^|\n)VQM2001E: No connection to Dravik at " + mPort + "@trevlehost: [^\n]*\n");
    EXPECT_TRUE(std::regex_search(r.out, line)) << r.out;
    // The source line in the reason moves with every edit of the file.
    const std::string out = std::regex_replace(r.out, std::regex("line [0-9]+\\)"), "line N)");
    EXPECT_TRUE(contains(out, reason)) << r.out;
    EXPECT_FALSE(contains(r.out, "Servname not supported")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrevleReachesNoDaemon,
    ::testing::Values(NoDaemonCase{"NothingListens",
                                   Peer::Nothing,
                                   {},
                                   "Connection refused (qel-clientsocketfactory, line N). A dravik must be running "
                                   "on port PORT"},
                      // A small setting: the test never waits the 30 seconds of the default.
                      NoDaemonCase{"SilentListener",
                                   Peer::Silent,
                                   {"VORN_VERSION_TIMEOUT=1"},
                                   "the peer on 127.0.0.1:PORT gave no answer within 1 seconds"},
                      NoDaemonCase{"AnotherProtocol", Peer::Foreign, {}, "the peer on 127.0.0.1:PORT is not a dravik"},
                      NoDaemonCase{"PortOutOfRange", Peer::OutOfRange, {}, "port out of range 1..65535: 99999"}),
    [](const ::testing::TestParamInfo<NoDaemonCase>& info) { return info.param.name; });

// A profile keyword that is not allowed, and the profile's refusal: two
// messages, each on its own line.
TEST_F(TrevleBlackBox, RefusedProfileKeywordAndTheProfileAreTwoLines)
{
    // Writes the profile from SetUp again with one misspelt keyword added.
    roadtest::writeProfile(mProfile, "TSTBCK", mDir + "/initTST.sap", zarntest::kServer, zarntest::kNode, 1,
                           "SESIONS 1\n");
    startStandin(settings());
    const Outcome r = run(backupLine());
    EXPECT_EQ(r.exitCode, 2) << r.out;
    // Both texts are matched as one piece across the line end, so no other output may stand
    // between them.
    EXPECT_TRUE(contains(
        r.out, "The keyword SESIONS is not allowed here.\nVQM1001E: The profile " + mProfile + " is not valid.\n"))
        << r.out;
    // The refusal comes before any connection, even though a daemon is there to be reached.
    EXPECT_EQ(mpStandin->served(), 0);
}

TEST_F(TrevleBlackBox, ClosedPortIsNamedAndNotRetried)
{
    // A port that was free a moment ago: nothing listens on it.
    QEL_PlatformSocket::Handle listener = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t port = 0;
    ASSERT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &listener, &port), 0);
    QEL_PlatformSocket::close(listener);
    mPort = std::to_string(port);
    const Outcome r = run(backupLine(), {"LUMOR3HOST=trevlehost"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(inOrder(r.out, with({"VQM2001E"}, END)));
    EXPECT_TRUE(contains(r.out, mPort + "@trevlehost"));
    EXPECT_FALSE(contains(r.out, "57323"));
}

TEST_F(TrevleBlackBox, TimeStampsFromTheDaemonPrefixLaterLines)
{
    standin::Settings s = settings();
    s.timeStamps = true;
    startStandin(s);
    const Outcome r = run(backupLine());
    EXPECT_EQ(r.exitCode, 0);
    std::istringstream lines(r.out);
    std::string line;
    bool stamped = false;
    // regex_match compares the whole line, so the pattern needs its open end. VQM0024I is looked
    // for because it belongs to the closing messages, well after the daemon's setting has arrived.
    const std::regex stamp("^[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} VQM0024I.*");
    while (std::getline(lines, line)) {
        stamped = stamped || std::regex_match(line, stamp);
    }
    EXPECT_TRUE(stamped) << r.out;
}

// asked tells whether sqlplus should have been called at all, which the exit code of trevle does
// not show.
struct SizeQueryCase {
    const char* name;
    const char* request;
    const char* sqlplusCode;
    bool asked;
    const char* sqlplusOutput;
    uint64_t protectSize;  // what the data file space's end mark carries
};

void PrintTo(const SizeQueryCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleSizeQuery : public TrevleBlackBox, public ::testing::WithParamInterface<SizeQueryCase> {};

// A new backup asks the database for its size after the run and the end
// mark of the data file space carries it; a failing query changes nothing
// of the outcome.
TEST_P(TrevleSizeQuery, OnlyForANewBackupAndWithoutEffectOnTheCode)
{
    const SizeQueryCase& c = GetParam();
    standin::Settings s = settings();
    s.files = {mFile};
    s.backupId = "TSTBCK0000000001";
    startStandin(s);
    const std::string tools = mDir + "/tools";
    std::filesystem::create_directory(tools);
    const Outcome r =
        run(backupLine(), {std::string("PATH=") + KORVANE_STANDIN_TOOLS + ":/usr/bin:/bin", "STANDIN_DIR=" + tools,
                           std::string("BI_REQUEST=") + c.request, std::string("STANDIN_SQLPLUS_RC=") + c.sqlplusCode,
                           std::string("STANDIN_SQLPLUS_OUTPUT=") + c.sqlplusOutput, "ORACLE_HOME=" + mDir});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The count file exists only if sqlplus was started, so this check works in both directions.
    EXPECT_EQ(std::filesystem::exists(tools + "/sqlplus.count"), c.asked);
    bool marked = false;
    for (const BRV_Catalogue::FsRow& row : admin().filespaces(zarntest::kNode)) {
        // Rows of other file spaces are passed over. The marked flag catches the case where the
        // wanted row is missing, in which the checks inside would never run.
        if (row.name == "lumo") {
            marked = true;
            EXPECT_NE(row.backupEnd, 0);
            EXPECT_EQ(row.protectSize, c.protectSize);
        }
    }
    EXPECT_TRUE(marked) << "the data file space got its marks";
}

// 7340032000 is larger than 32 bits can hold, so a cut value would show, and its leading blanks
// must be skipped. Old and Empty offer 4096 as a usable answer, so their expected 0 proves that it
// was not taken.
INSTANTIATE_TEST_SUITE_P(Table, TrevleSizeQuery,
                         ::testing::Values(SizeQueryCase{"NewWithFailingQuery", "NEW", "1", true, "ORA-01017", 0},
                                           SizeQueryCase{"NewWithAnswer", "NEW", "0", true, "  7340032000",
                                                         7340032000u},
                                           SizeQueryCase{"Old", "OLD", "1", false, "4096", 0},
                                           SizeQueryCase{"Empty", "", "1", false, "4096", 0}),
                         [](const ::testing::TestParamInfo<SizeQueryCase>& info) { return info.param.name; });

TEST_F(TrevleBlackBox, SimulationEchoesTheCommandLineWithoutPasswords)
{
    // Each password is the third part after the colons. Two of them are given, so a mask that
    // stopped after the first would be noticed.
    const Outcome r = run({"-t", "FAKE", "-f", "password", "-p", mProfile, "server1:tstnode:secret", "s2:n2:other"});
    EXPECT_TRUE(contains(r.out, "VQM0012I")) << r.out;
    EXPECT_TRUE(contains(r.out, "server1:tstnode:*** s2:n2:***")) << r.out;
    // Both streams are searched, as a password on standard error would be just as visible.
    EXPECT_FALSE(contains(r.out + r.err, "secret"));
    EXPECT_FALSE(contains(r.out + r.err, "other"));
}

TEST_F(TrevleBlackBox, DebugTraceIsPrivate)
{
    startStandin(settings());
    const std::string traces = mDir + "/traces";
    // An empty directory made for this run, so the single entry found later must be its trace.
    std::filesystem::create_directory(traces);
    const Outcome r = run(backupLine(), {"VORN_DEBUG=" + traces});
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(traces)) {
        found.push_back(entry.path());
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(std::regex_match(found[0].filename().string(), std::regex("[0-9]{14}-[0-9]+-trevle\\.trace")));
    struct stat info {};
    ASSERT_EQ(stat(found[0].c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be exactly read and write for the
    // owner, with nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
