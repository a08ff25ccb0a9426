// The SBT layer as RMAN meets it: the driver loads a library with dlopen and
// plays scripts; here the library's entry points run over the fake
// application (tests/mmapi/fake-morsk), whose daemon and store are a map.

#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/korvane-environment.h"
#include "platform/korvane-registry.h"
#include "platform/korvane-toolrunner.h"

namespace fs = std::filesystem;
namespace kp = korvane::platform;

namespace {

// The driver, the libraries and the message catalogue are looked for here; without the variable
// the current directory serves.
std::string binDirectory()
{
    const char* bin = std::getenv("KORVANE_TEST_BIN");
    return bin != nullptr ? bin : ".";
}

// A final line end adds no empty line: "a\nb\n" gives two entries. Empty lines in between are
// kept.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        result.push_back(line);
    }
    return result;
}

// A file that cannot be opened reads as an empty string, so a comparison with "" does not tell a
// missing file from an empty one.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Seeded with the size, so equal sizes give equal bytes in every run and a failure can be
// repeated.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    std::mt19937 random(static_cast<uint32_t>(size));
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Compares whole lines; a line that merely contains the text does not count.
bool contains(const std::vector<std::string>& all, const std::string& line)
{
    for (const std::string& one : all) {
        if (one == line) {
            return true;
        }
    }
    return false;
}

// Moves on by one character after a find, so overlapping finds count: "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++found;
    }
    return found;
}

// Gives each test a directory of its own and an environment list for the child process. A test
// changes the list with set(), writes its input files, and lets play() run the driver; afterwards
// it checks the returned lines, the files and log().
class SbtDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        // Random digits keep test processes that run at the same time out of each other's
        // directories.
        mRoot = fs::temp_directory_path() / ("h52-sbt-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(mRoot / "log");
        fs::create_directories(mRoot / "registry");
        writeFile(mRoot / "dsm.opt", "");
        writeFile(mRoot / "init.bki", "");
        // The profile sits under a fixed name that VORN_PROFILE points to, so a test can overwrite
        // the file without touching the environment.
        writeFile(mRoot / "initKV.utl", "CONFIG_FILE " + (mRoot / "init.bki").string() + "\n");
        // A copy of this process's entries: set() changes the copy and leaves the test process
        // alone.
        mEnvironment = kp::environmentEntries();
        set("VORN_NLS_CATALOG_PATH", binDirectory());
        set("KORVANE_REGISTRY_DIR", (mRoot / "registry").string());
        set("BRVI_CONFIG", (mRoot / "dsm.opt").string());
        set("BRVI_LOG", (mRoot / "log").string());
        set("VORN_PROFILE", (mRoot / "initKV.utl").string());
        // Blanks whatever the shell may have set. An empty BR_CALLER, for one, gives an ordinary
        // backup.
        for (const char* name :
             {"BR_CALLER", "VORN_BID", "DRAVIK_PORT", "MORSK_FAKE_MEDIA", "MORSK_FAKE_FAIL_DELETE"}) {
            set(name, "");
        }
    }
    void TearDown() override
    {
        // With the error code, remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(mRoot, ignored);
    }

    // Takes effect at the next play(). A later value for a name replaces the earlier one, which
    // tests rely on when they blank what SetUp filled.
    void set(const std::string& name, const std::string& value)
    {
        kp::setEnvironmentEntry(mEnvironment, name + "=" + value);
    }
    fs::path path(const std::string& name) const { return mRoot / name; }
    // The file that load() names; a script with a bare load leaves it missing, and the result is
    // empty.
    std::string log() const { return readFile(mRoot / "rman.log"); }

    // The driver's lines for one script (or two, one per channel); the exit
    // code must be 0.
    std::vector<std::string> play(const std::string& script, const std::string& second = std::string(),
                                  const std::string& library = "libmorsk-fake.so")
    {
        writeFile(mRoot / "script1", script);
        kp::ToolCommand command;
        command.program = binDirectory() + "/sbt-driver";
        command.arguments = {binDirectory() + "/" + library, (mRoot / "script1").string()};
        // A second script opens a second channel, and the driver then marks its lines with [1] and
        // [2].
        if (!second.empty()) {
            writeFile(mRoot / "script2", second);
            command.arguments.push_back((mRoot / "script2").string());
        }
        command.environment = mEnvironment;
        // Starts as a failure, so a run that never delivers an exit code does not pass for a good
        // one.
        int32_t exitCode = -1;
        std::string output;
        // An EXPECT, because GoogleTest's fatal ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(kp::runTool(command, exitCode, &output), 0);
        EXPECT_EQ(exitCode, 0) << output;
        return lines(output);
    }
    // Goes in front of a script; the driver answers it with two lines, sbtinit 0 and init answer
    // ok.
    std::string load() const { return "load " + (mRoot / "rman.log").string() + "\n"; }

    fs::path mRoot;
    std::vector<std::string> mEnvironment;
};

TEST_F(SbtDriver, OnlyTheEndItemSessionWithoutProfileAndVersion11Refusals)
{
    set("VORN_PROFILE", "");
    // The whole output in order. The version 11 calls all fail with 7012, the session fails for
    // lack of a profile, and yet sbtend and sbtcommand answer 0.
    const std::vector<std::string> expected = {
        "sbtinit 0",
        "init answer ok",
        "sbtopen -1 code 7012",
        "sbtread -1 code 7012",
        "sbtwrite -1 code 7012",
        "sbtclose -1 code 7012",
        "sbtremove -1 code 7012",
        "sbtinfo null code 7012",
        "sbtinit2 -1",
        "sbterror 7501 VQM7051E: The environment variable VORN_PROFILE is not set.",
        "sbtend 0",
        "sbtcommand 0",
    };
    EXPECT_EQ(play("load\nv11\nopen\nend 0\ncommand anything at all\n"), expected);
}

struct SessionlessCase {
    const char* name;
    const char* script;  // IN and OUT stand for the piece's files
    const char* call;    // the driver's line of the call that fails
};

void PrintTo(const SessionlessCase& c, std::ostream* os)
{
    *os << c.name;
}

class SbtDriverWithoutASession : public SbtDriver, public ::testing::WithParamInterface<SessionlessCase> {};

// A call on an area that holds no session (no sbtinit2 before it, or after
// its sbtend) fails without touching it, and sbterror tells why.
TEST_P(SbtDriverWithoutASession, FailsWithANullPointerText)
{
    const SessionlessCase& c = GetParam();
    // The input exists, so a failing backup cannot be put down to a missing file.
    writeFile(path("in"), "x");
    std::string script = c.script;
    // The table is built at compile time and cannot know the test's directory, so its placeholders
    // are replaced by real paths here.
    for (const auto& [word, file] : {std::pair<std::string, std::string>{"IN", path("in").string()},
                                     std::pair<std::string, std::string>{"OUT", path("out").string()}}) {
        for (size_t at = script.find(word); at != std::string::npos; at = script.find(word)) {
            script.replace(at, word.size(), file);
        }
    }
    const std::vector<std::string> out = play(load() + script);
    // Looks for the failing call by its text, because the number of lines before it differs from
    // row to row.
    size_t at = 0;
    while (at < out.size() && out[at] != c.call) {
        ++at;
    }
    // Covers two cases: a call that was not found, and a call that is the last line with no error
    // after it.
    ASSERT_LT(at + 1, out.size()) << c.call;
    // rfind with position 0 tests for a prefix; the text behind the number is left open.
    EXPECT_EQ(out[at + 1].rfind("sbterror 7501 VQM9203E: ", 0), 0u) << out[at + 1];
    // The failed restore must not even create its output file.
    EXPECT_FALSE(fs::exists(path("out")));
}

// The first four rows never open a session; the last one opens and ends it, and must fare the
// same.
INSTANTIATE_TEST_SUITE_P(Table, SbtDriverWithoutASession,
                         ::testing::Values(SessionlessCase{"Backup", "backup p IN 512 1\n", "sbtbackup -1"},
                                           SessionlessCase{"Restore", "restore p OUT 512\n", "sbtrestore -1"},
                                           SessionlessCase{"Info", "info p\n", "sbtinfo2 -1"},
                                           SessionlessCase{"Remove", "remove p\n", "sbtremove2 -1"},
                                           SessionlessCase{"AfterTheEnd", "open\nend 0\ninfo p\n", "sbtinfo2 -1"}),
                         [](const ::testing::TestParamInfo<SessionlessCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SbtDriver, StartupFailureFailsEverySessionWithItsText)
{
    set("VORN_NLS_CATALOG_PATH", "");
    const std::vector<std::string> out = play(load() + "open\nend 0\n");
    // The first two lines belong to the load, so the session's answer is out[2] and its error
    // out[3].
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[2], "sbtinit2 -1");
    EXPECT_EQ(out[3].rfind("sbterror 7501 ", 0), 0u) << out[3];
    // With the path blank the library turns to the registry, which is empty here, and the error
    // names the key it looked for.
    EXPECT_NE(out[3].find("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Dravik"), std::string::npos)
        << out[3];
}

// Without VORN_NLS_CATALOG_PATH the catalogue lies beside the daemon's
// program, as its service entry names it (quoted, as install writes it).
TEST_F(SbtDriver, CatalogueFromTheDaemonsServiceEntry)
{
    set("VORN_NLS_CATALOG_PATH", "");
    set("VORN_PROFILE", "");
    const fs::path registry = mRoot / "registry";
    // The quotes are part of the stored value and have to be taken off before the directory is cut
    // from the path.
    const std::string imagePath = "\"" + binDirectory() + "/dravik\"";
    // The child reads the registry the test points it to.
    const char* previous = std::getenv("KORVANE_REGISTRY_DIR");
    // Copied at once, since the pointer from getenv may become invalid when the variable is set.
    const std::string saved = previous != nullptr ? previous : "";
    // writeRegistryString runs in this process and so needs the real variable; the list filled by
    // set() reaches only the child.
    kp::setVariable("KORVANE_REGISTRY_DIR", registry.string().c_str());
    const int written = kp::writeRegistryString("SYSTEM\\CurrentControlSet\\Services\\Dravik", "ImagePath", imagePath);
    if (previous != nullptr) {
        kp::setVariable("KORVANE_REGISTRY_DIR", saved.c_str());
    } else {
        kp::unsetVariable("KORVANE_REGISTRY_DIR");
    }
    // Checked after the variable is restored, because a fatal failure returns at once and would
    // leave it changed.
    ASSERT_EQ(written, 0);
    // The profile is blank too, so the session fails with a text of the catalogue, which shows
    // that the catalogue was found.
    const std::vector<std::string> out = play("load\nopen\nend 0\n");
    EXPECT_TRUE(contains(out, "sbterror 7501 VQM7051E: The environment variable VORN_PROFILE is not set."))
        << ::testing::PrintToString(out);
}

// writes and reads are the driver's lines for the data calls, with " x81" at the end for 81 equal
// answers in a row.
struct PieceCase {
    const char* name;
    size_t size;
    uint64_t blockSize;
    const char* writes;  // the driver's line for the writes, or "" for none
    const char* reads;
};

void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SbtDriverPieces : public SbtDriver, public ::testing::WithParamInterface<PieceCase> {};

// Pieces come back whole, padded to the block size with zero bytes.
TEST_P(SbtDriverPieces, BackupAndRestoreGiveThePaddedPiece)
{
    const PieceCase& piece = GetParam();
    // Bytes with a pattern, so that blocks swapped or lost on the way would show.
    const std::string bytes = pattern(piece.size);
    writeFile(path("in"), bytes);
    const std::string block = std::to_string(piece.blockSize);
    const std::vector<std::string> out =
        play(load() + "open\nbackup piece " + path("in").string() + " " + block + " 100\nrestore piece " +
             path("out").string() + " " + block + "\nend 0\n");
    // Built in steps, because an empty piece has no line for writes or reads between open and
    // close.
    std::vector<std::string> expected = {"sbtinit 0", "init answer ok", "sbtinit2 0", "sbtbackup 0"};
    if (*piece.writes != '\0') {
        expected.push_back(piece.writes);
    }
    expected.insert(expected.end(), {"sbtclose2 0", "sbtrestore 0"});
    if (*piece.reads != '\0') {
        expected.push_back(piece.reads);
    }
    // The restore reads until nothing is left: the read after the last block answers -1 with 7504
    // and an empty text.
    expected.insert(expected.end(), {"sbtread2 -1", "sbterror 7504 ", "sbtclose2 0", "sbtend 0"});
    EXPECT_EQ(out, expected);
    // Rounds up to whole blocks: 1 byte gives (1 + 262143) / 262144 = 1 block, 20971525 bytes give
    // 81 blocks or 21233664 bytes, and 0 stays 0.
    const uint64_t padded = (piece.size + piece.blockSize - 1) / piece.blockSize * piece.blockSize;
    const std::string back = readFile(path("out"));
    ASSERT_EQ(back.size(), padded);
    EXPECT_EQ(back.substr(0, piece.size), bytes);
    // Starts behind the piece's own bytes; for an exact block nothing is left and the search finds
    // nothing either.
    EXPECT_EQ(back.find_first_not_of('\0', piece.size), std::string::npos);
    // The 100 of the script arrives multiplied by 1048576. The restore's 1024000 is the same for
    // every row, whatever the piece's size.
    EXPECT_EQ(count(log(), "open piece mode 3 value 104857600"), 1u) << log();
    EXPECT_EQ(count(log(), "open piece mode 2 value 1024000"), 1u) << log();
}

// The sizes sit on the edges: nothing, less than a block, exactly a block without padding, and 80
// blocks plus 5 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, SbtDriverPieces,
                         ::testing::Values(PieceCase{"Empty", 0, 262144, "", ""},
                                           PieceCase{"OneByte", 1, 262144, "sbtwrite2 0", "sbtread2 0"},
                                           PieceCase{"ExactlyOneBlock", 262144, 262144, "sbtwrite2 0", "sbtread2 0"},
                                           PieceCase{"ManyBlocks", 20 * 1048576 + 5, 262144, "sbtwrite2 0 x81",
                                                     "sbtread2 0 x81"}),
                         [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

// media is what the fake store reports, such as 2:417, whose second number returns in the label
// ZARN_tape_417.
struct MediaCase {
    const char* name;
    const char* media;
    const char* label;
    const char* kind;  // the share and order words
};

void PrintTo(const MediaCase& c, std::ostream* os)
{
    *os << c.name;
}

class SbtDriverMedia : public SbtDriver, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(SbtDriverMedia, InfoOfThreeNamesTheSecondUnknown)
{
    const MediaCase& media = GetParam();
    set("MORSK_FAKE_MEDIA", media.media);
    writeFile(path("in"), "x");
    // Only a and c are stored; b is asked for between them, so an unknown name must not end the
    // list early.
    const std::vector<std::string> out = play(load() + "open\nbackup a " + path("in").string() + " 512 1\nbackup c " +
                                              path("in").string() + " 512 1\ninfo a b c\nend 0\n");
    // A stored name's items after the name itself; for the tape row 2=1 6=1 7=1 5=ZARN_tape_417.
    const std::string found = std::string("2=1 6=") + media.kind + " 7=" + media.kind + " 5=" + media.label;
    EXPECT_TRUE(contains(out, "sbtinfo2 0"));
    // One list for all three names: b has an 8 in place of its details, and 9999 stands once, at
    // the very end.
    EXPECT_TRUE(contains(out, "items 1=a " + found + " 1=b 8 1=c " + found + " 9999")) << ::testing::PrintToString(out);
}

INSTANTIATE_TEST_SUITE_P(Labels, SbtDriverMedia,
                         ::testing::Values(MediaCase{"Disk", "16", "ZARN_disk", "2"},
                                           MediaCase{"Tape", "2:417", "ZARN_tape_417", "1"}),
                         [](const ::testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

// A removal answers 0 only when every name went; each is still tried.
TEST_F(SbtDriver, RemoveWithOneFailingDeletionAnswersMinusOne)
{
    set("MORSK_FAKE_FAIL_DELETE", "b");
    writeFile(path("in"), "x");
    // The info in the middle shows the effect: a is gone although the call failed, b is still
    // there. The bare remove then fails with the same text.
    const std::vector<std::string> out = play(load() + "open\nbackup a " + path("in").string() + " 512 1\nbackup b " +
                                              path("in").string() + " 512 1\nremove a b\ninfo a b\nremove\nend 0\n");
    // Eight lines from the end, the first of which still belongs to the second backup and is
    // dropped in the comparison.
    const std::vector<std::string> tail(out.end() - 8, out.end());
    const std::vector<std::string> expected = {
        "sbtremove2 -1", "sbterror 7501 VQM7055E: The data mover reported an error. deletion of b failed",
        "sbtinfo2 0",    "items 1=a 8 1=b 2=1 6=2 7=2 5=ZARN_disk 9999",
        "sbtremove2 -1", "sbterror 7501 VQM7055E: The data mover reported an error. deletion of b failed",
        "sbtend 0",
    };
    EXPECT_EQ(std::vector<std::string>(tail.begin() + 1, tail.end()), expected) << ::testing::PrintToString(out);
}

// Every backup opens for writing and every restore for reading, whatever
// the session did first.
TEST_F(SbtDriver, RestoreBackupRestoreOnOneChannel)
{
    // 5000 bytes take two blocks of 4096, so the restored file is 8192 bytes long and only its
    // first 5000 are compared.
    writeFile(path("in"), pattern(5000));
    // The second open follows an end without a new load, so one loaded library serves two sessions
    // in turn.
    const std::vector<std::string> out =
        play(load() + "open\nbackup old " + path("in").string() + " 4096 1\nend 0\nopen\nrestore old " +
             path("out1").string() + " 4096\nbackup new " + path("in").string() + " 4096 1\nrestore new " +
             path("out2").string() + " 4096\nend 0\n");
    EXPECT_FALSE(contains(out, "sbtbackup -1"));
    EXPECT_FALSE(contains(out, "sbtrestore -1"));
    // The blank after the digit keeps a longer mode number from matching.
    EXPECT_EQ(count(log(), "open new mode 3 "), 1u) << log();
    EXPECT_EQ(count(log(), "open new mode 2 "), 1u) << log();
    EXPECT_EQ(readFile(path("out2")).substr(0, 5000), readFile(path("in")));
}

TEST_F(SbtDriver, ArchiveCallerBacksUpAsArchive)
{
    set("BR_CALLER", "BRARCHIVE");
    writeFile(path("in"), "x");
    play(load() + "open\nbackup log1 " + path("in").string() + " 512 3\nend 0\n");
    // Both the function word and the open request must say archive; the 3 of the script becomes 3
    // * 1048576 = 3145728.
    EXPECT_EQ(count(log(), "library mode: function=archive "), 1u) << log();
    EXPECT_EQ(count(log(), "open log1 mode 4 value 3145728"), 1u) << log();
}

TEST_F(SbtDriver, ProfileStorageClientConfigWinsOverTheEnvironment)
{
    // A second options file: the environment still names dsm.opt, so the log shows which of the
    // two was taken.
    writeFile(path("other.opt"), "");
    writeFile(path("initKV.utl"),
              "CONFIG_FILE " + path("init.bki").string() + "\nBRVI_CONFIG " + path("other.opt").string() + "\n");
    writeFile(path("in"), "x");
    play(load() + "open\nbackup p " + path("in").string() + " 512 1\nend 0\n");
    const std::string other = path("other.opt").string();
    // The chosen path must appear in all three places of the line, the environment included, not
    // just in the library's own setting.
    EXPECT_EQ(count(log(), "BRVI_CONFIG=" + other + " env=" + other + " api=" + other), 1u) << log();
}

// expected is the end of the log line that names the daemon; an empty host there stands for
// loopback.
struct DaemonCase {
    const char* name;
    const char* keyword;  // the profile's DRAVIK line, or "" for none
    const char* port;     // DRAVIK_PORT
    const char* expected;
};

void PrintTo(const DaemonCase& c, std::ostream* os)
{
    *os << c.name;
}

class SbtDriverDaemon : public SbtDriver, public ::testing::WithParamInterface<DaemonCase> {};

// Loopback unless the profile names a host; the port from the profile or
// DRAVIK_PORT, an empty one meaning the service name.
TEST_P(SbtDriverDaemon, HostAndPortOfTheDaemon)
{
    const DaemonCase& daemon = GetParam();
    std::string profile = "CONFIG_FILE " + path("init.bki").string() + "\n";
    // Without a keyword the profile gets no DRAVIK line at all, rather than an empty one.
    if (*daemon.keyword != '\0') {
        profile += std::string("DRAVIK ") + daemon.keyword + "\n";
    }
    writeFile(path("initKV.utl"), profile);
    set("DRAVIK_PORT", daemon.port);
    set("LUMOR3HOST", "elsewhere.example");
    // LUMOR3HOST now names a host that no row expects, so a library that followed it would fail
    // the check below.
    writeFile(path("in"), "x");
    play(load() + "open\nbackup p " + path("in").string() + " 512 1\nend 0\n");
    // The line end belongs to the search: without it "port=" would also match a line with a number
    // behind it.
    EXPECT_EQ(count(log(), std::string("daemon ") + daemon.expected + "\n"), 1u) << log();
}

// Two values in the profile, host and port, win over DRAVIK_PORT; a single one gives way to it, so
// 4711 loses to 5000.
INSTANTIATE_TEST_SUITE_P(Keyword, SbtDriverDaemon,
                         ::testing::Values(DaemonCase{"PortOnly", "4711", "", "host= port=4711"},
                                           DaemonCase{"HostAndPort", "dbhost 4711", "5000", "host=dbhost port=4711"},
                                           DaemonCase{"EnvironmentPort", "", "5000", "host= port=5000"},
                                           DaemonCase{"EnvironmentOverASingleValue", "4711", "5000", "host= port=5000"},
                                           DaemonCase{"Neither", "", "", "host= port="}),
                         [](const ::testing::TestParamInfo<DaemonCase>& info) { return std::string(info.param.name); });

// The log file RMAN names is created private and never written through a
// symbolic link.
TEST_F(SbtDriver, LogFileIsPrivateAndNeverFollowsALink)
{
    writeFile(path("in"), "x");
    play(load() + "open\nbackup p " + path("in").string() + " 512 1\nend 0\n");
    const fs::perms mode = fs::status(path("rman.log")).permissions();
    // Looks at the bits of group and others alone; the owner's rights are left open.
    EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // The target exists and is empty, so anything written through the link would show as content.
    writeFile(path("elsewhere"), "");
    fs::create_symlink(path("elsewhere"), path("linked.log"));
    play("load " + path("linked.log").string() + "\nopen\nbackup p " + path("in").string() + " 512 1\nend 0\n");
    EXPECT_EQ(readFile(path("elsewhere")), "");
}

TEST_F(SbtDriver, LogFileHoldsTheStartMessagesOnce)
{
    writeFile(path("in"), "x");
    // Three kinds of calls in one session, each of which could log the start messages again.
    play(load() + "open\nbackup p " + path("in").string() + " 512 1\nrestore p " + path("out").string() +
         " 512\ninfo p\nend 0\n");
    const std::string text = log();
    EXPECT_EQ(count(text, "VQM7060I"), 1u) << text;
    EXPECT_EQ(count(text, "VQM2027I"), 1u) << text;
}

// Two channels at once: a failure of one never shows in the other, and the
// end of the first leaves the second working.
TEST_F(SbtDriver, TwoChannelsKeepTheirOwnErrors)
{
    writeFile(path("in"), pattern(3000));
    // The first channel fails and ends before its sync, and the second starts its work after its
    // own, so the backup meets a library that one channel has already left.
    const std::vector<std::string> out =
        play(load() + "open\nrestore unknown " + path("none").string() + " 1024\nend 0\nsync\n",
             load() + "open\nsync\nbackup mine " + path("in").string() + " 1024 1\nrestore mine " +
                 path("out").string() + " 1024\nend 0\n");
    // The channels' lines may mix in any order, so each is looked for by itself instead of
    // comparing the whole output.
    EXPECT_TRUE(contains(out, "[1] sbtrestore -1"));
    EXPECT_TRUE(contains(out, "[1] sbterror 7501 VQM7059E: The stored object was not found. unknown"));
    EXPECT_TRUE(contains(out, "[2] sbtbackup 0"));
    // 3000 bytes make three blocks of 1024, of which the last is padded; hence the comparison of
    // the first 3000 bytes below.
    EXPECT_TRUE(contains(out, "[2] sbtread2 0 x3"));
    EXPECT_TRUE(contains(out, "[2] sbterror 7504 "));
    EXPECT_TRUE(contains(out, "[2] sbtend 0"));
    EXPECT_EQ(readFile(path("out")).substr(0, 3000), readFile(path("in")));
}

TEST_F(SbtDriver, AbnormalEndUnloadAndAFullCycleAgain)
{
    writeFile(path("in"), pattern(700));
    const std::string cycle =
        "open\nbackup p " + path("in").string() + " 512 1\nrestore p " + path("out").string() + " 512\nend 0\n";
    // The library is unloaded after an abnormal end and loaded again in the same process, so state
    // left over from the first round would disturb the second.
    const std::vector<std::string> out = play(load() + "open\nend 1\nunload\n" + load() + cycle + "unload\n");
    // The abnormal end answers -1 but leaves error 0 with no text. The 700 bytes make two blocks
    // of 512, hence x2 for writes and reads.
    const std::vector<std::string> expected = {
        "sbtinit 0",      "init answer ok", "sbtinit2 0",     "sbtend -1",     "sbterror 0 ",
        "dlclose 0",      "sbtinit 0",      "init answer ok", "sbtinit2 0",    "sbtbackup 0",
        "sbtwrite2 0 x2", "sbtclose2 0",    "sbtrestore 0",   "sbtread2 0 x2", "sbtread2 -1",
        "sbterror 7504 ", "sbtclose2 0",    "sbtend 0",       "dlclose 0",
    };
    EXPECT_EQ(out, expected);
}

// The library RMAN loads exports the SBT calls and its two hooks, and holds
// none of the classes that belong to trevle alone.
TEST(MorskLibrary, ExportsExactlyTheSbtNames)
{
    kp::ToolCommand command;
    command.program = "nm";
    // Only the dynamic table counts, as it holds what a program loading the library can see; the
    // format leaves bare names without addresses.
    command.arguments = {"-D", "--defined-only", "--format=just-symbols", binDirectory() + "/libmorsk.so"};
    command.environment = kp::environmentEntries();
    int32_t exitCode = -1;
    std::string output;
    ASSERT_EQ(kp::runTool(command, exitCode, &output), 0);
    ASSERT_EQ(exitCode, 0) << output;
    std::vector<std::string> names = lines(output);
    // Puts the names in byte order, in which the underscore comes before the small letters, as in
    // the expected list.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"__fini_Lib", "__init_Lib", "sbtbackup",  "sbtclose", "sbtclose2",
                                               "sbtcommand", "sbtend",     "sbterror",   "sbtinfo",  "sbtinfo2",
                                               "sbtinit",    "sbtinit2",   "sbtopen",    "sbtread",  "sbtread2",
                                               "sbtremove",  "sbtremove2", "sbtrestore", "sbtwrite", "sbtwrite2"};
    // Equality, not inclusion: one more exported symbol fails the test just as a missing one does.
    EXPECT_EQ(names, expected);
}

TEST(MorskLibrary, HoldsNoneOfTheClassesKeptOut)
{
    kp::ToolCommand command;
    command.program = "nm";
    // Reads the full symbol table, not only the exports, with C++ names made readable by -C.
    command.arguments = {"-C", binDirectory() + "/libmorsk.so"};
    command.environment = kp::environmentEntries();
    int32_t exitCode = -1;
    std::string output;
    ASSERT_EQ(kp::runTool(command, exitCode, &output), 0);
    ASSERT_EQ(exitCode, 0);
    // A class that must be there proves that the output holds names at all; on an empty listing
    // the checks below would pass without meaning anything.
    ASSERT_NE(output.find("QEL_RMANApplication"), std::string::npos);
    for (const char* name :
         {"QEL_ErrorFileLogWriter", "QEL_StatusCheckMessage", "QEL_BriInitMessage", "QEL_TrevleForHanaInitMessage",
          "QEL_MultiSegmentProfile", "QEL_VqmFile", "QEL_HanaCtl", "QEL_BriEntry", "QEL_TrevleForHana",
          "QEL_BriCallback", "QEL_FileOnlineHandler", "QEL_TrevleSessionFactory"}) {
        // A plain substring search, so a longer symbol that contains the name fails as well.
        EXPECT_EQ(output.find(name), std::string::npos) << name;
    }
}

// RMAN loads the media library, and the store library with it, while it
// runs: a thread-local block of a library loaded so is a heap block per
// thread, and a small one is misread by the leak checker of the sanitizer
// build (a driver run crashed at its exit scanning a wild range). The store
// library therefore holds none.
TEST(MorskLibrary, ItsStoreLibraryHoldsNoThreadLocalBlock)
{
    const std::string image = readFile(binDirectory() + "/libzarnapi.so");
    // Comes before the copy, which would otherwise read past a short or missing file.
    ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    // Copied out because the string's bytes need not be aligned for the structure.
    std::memcpy(&header, image.data(), sizeof header);
    // The magic number and the 64-bit class are settled before the fields are read by the 64-bit
    // layout.
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    // Keeps the loop inside the image: a table at offset 64 with 9 entries of 56 bytes, for
    // example, ends at 568, which must not exceed the file's size.
    ASSERT_LE(header.e_phoff + static_cast<uint64_t>(header.e_phnum) * sizeof(Elf64_Phdr), image.size());
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof(Elf64_Phdr), sizeof segment);
        // A thread-local block shows as a segment of type PT_TLS; p_memsz puts its size into the
        // failure text.
        EXPECT_NE(segment.p_type, static_cast<uint32_t>(PT_TLS)) << "a thread-local block of " << segment.p_memsz
                                                                 << " bytes";
    }
}

}  // namespace
