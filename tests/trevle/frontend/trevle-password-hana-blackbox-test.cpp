// The built trevle program in a password run, in an online backup with the
// SAP side of the switch files, and started as rodavezid by SAP HANA: a child with a plain environment against the stand-in daemon
// (served from this test process) and a stand-in storage root.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "standin-dravik/standin-dravik.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/trevle/frontend/switch-sap-side.h"
#include "tests/trevle/frontend/trevle-blackbox-support.h"

namespace {

using trevletest::contains;

class PasswordHanaBlackBox : public trevletest::BlackBox {
protected:
    PasswordHanaBlackBox() : trevletest::BlackBox("SERVER1") {}

    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from that function. The macro makes this
        // one return as well, so that no option file is written into a half-built directory.
        ASSERT_NO_FATAL_FAILURE(trevletest::BlackBox::SetUp());
        // The option file is named as the daemon names the server.
        writeOptionFile("SERVER1");
        writeOptionFile("server1");
        linkHanaProgram();
    }
    // The profile with the HANA keystore entry that the size query uses.
    std::string readProfile() const
    {
        // The entry becomes a line of its own in front of the first "SERVER ". The profile must
        // contain that word, as insert throws std::out_of_range when find gives npos. Only the
        // returned text changes; mProfile stays as it is on disk.
        std::string text = switchtest::readFile(mProfile);
        return text.insert(text.find("SERVER "), "HDB_KEYSTORE_ENTRY BACKUPKEY\n");
    }

    // Hides the base method of the same name, which takes Settings; hence the qualified call at
    // the end.
    void startStandin(const std::string& server)
    {
        standin::Settings s = settings();
        s.server = server;
        s.passwordRequests.push_back({server, zarntest::kNode});
        trevletest::BlackBox::startStandin(s);
    }
    // The backup road for the listed files.
    void startBackupStandin(const std::vector<std::string>& files)
    {
        // The backup id set here is the one that the tests look for in the #SAVED lines.
        standin::Settings s = settings();
        s.files = files;
        s.backupId = "TSTBCK0000000001";
        trevletest::BlackBox::startStandin(s);
    }
};

struct PasswordCase {
    const char* name;
    const char* commandServer;  // the operand's server; the stand-in's is SERVER1 or server1
    const char* standinServer;
    std::string password;
    int32_t exitCode;
    // Each must occur somewhere in the output; their order is not checked.
    std::vector<std::string> messages;
    // The start of a transcript line, not the whole of it.
    std::string reply;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PasswordCase. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside that of the fixture.
class PasswordRun : public PasswordHanaBlackBox, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordRun, ProvesThePasswordByALogon)
{
    const PasswordCase& c = GetParam();
    startStandin(c.standinServer);
    const std::string operand = std::string(c.commandServer) + ":" + zarntest::kNode + ":" + c.password;
    int32_t code = -1;
    const std::string out = run(mBin + "/trevle", {"-f", "password", "-p", mProfile, operand}, {}, code);
    EXPECT_EQ(code, c.exitCode) << out << heard();
    for (const std::string& message : c.messages) {
        EXPECT_TRUE(contains(out, message)) << message << "\n" << out;
    }
    EXPECT_FALSE(contains(out, c.password)) << out;
    ASSERT_TRUE(mpStandin->waitFor("connection ended"));
    bool replied = false;
    for (const std::string& line : mpStandin->transcript()) {
        // rfind from position 0 can match only at the start of the line, so this is a prefix test.
        // The blank that ends "Password_Err 137 " keeps a longer number such as 1370 from
        // matching.
        replied = replied || line.rfind(c.reply, 0) == 0;
        EXPECT_FALSE(contains(line, c.password)) << line;
    }
    EXPECT_TRUE(replied) << c.reply << heard();
}

// The lambda turns the case name into the last part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordRun,
    ::testing::Values(
        PasswordCase{"ServerCaseOfTheCommandLineDiffers",
                     "server1",
                     "SERVER1",
                     zarntest::kPassword,
                     0,
                     {"VQM0051I"},
                     "Password_OK SERVER1 ***"},
        PasswordCase{"AndTheOtherWayRound",
                     "SERVER1",
                     "server1",
                     zarntest::kPassword,
                     0,
                     {"VQM0051I"},
                     "Password_OK server1 ***"},
        PasswordCase{
            "WrongPassword", "SERVER1", "SERVER1", "Wrong-Secret-1", 2, {"VQM0052E", "VQM5001E"}, "Password_Err 137 "}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

TEST_F(PasswordHanaBlackBox, HanaWithoutSapSystemNameEndsBeforeAnyConnection)
{
    int32_t code = -1;
    const std::string out = run(
        mDir + "/rodavezid", {"-f", "backup", "-p", mProfile, "-u", "SYSTEM", "-s", "EB1", "-l", "complete"}, {}, code);
    EXPECT_EQ(code, 2) << out;
    EXPECT_TRUE(contains(out, "The environment variable SAPSYSTEMNAME is not set.")) << out;
    EXPECT_TRUE(contains(out, "The environment of the database cannot be detected.")) << out;
    // A text that is missing gives npos, the largest value, so the order means something only
    // together with the two checks above.
    EXPECT_LT(out.find("SAPSYSTEMNAME is not set"), out.find("cannot be detected")) << out;
}

struct OnlineCase {
    const char* name;
    // One entry for each list that trevle hands over. The failing case has a single one, because
    // no #END list follows an #ERROR answer.
    std::vector<std::string> logs;  // the SAP side's answers, in turn
    int32_t exitCode;
    // Only the leading keyword; the test adds the file name and the line end.
    std::vector<std::string> lists;  // what the SAP side read
    std::vector<std::string> messages;
};

void PrintTo(const OnlineCase& c, std::ostream* os)
{
    *os << c.name;
}

class OnlineBackup : public PasswordHanaBlackBox, public ::testing::WithParamInterface<OnlineCase> {};

TEST_P(OnlineBackup, ExchangesTheSwitchFiles)
{
    const OnlineCase& c = GetParam();
    const std::string file = mDir + "/data.dbf";
    std::ofstream(file) << "database bytes\n";
    const std::string list = mDir + "/L";
    std::ofstream(list) << file << "\n";
    const std::string switchDirectory = mDir + "/sapbackup";
    std::filesystem::create_directories(switchDirectory);
    startBackupStandin({file});
    std::vector<std::string> lists;
    int32_t code = -1;
    std::string out;
    {
        // The SAP side has to be there while trevle runs, as the two talk through files in the
        // switch directory. Its lists are copied out before the block ends and destroys it.
        switchtest::SapSide sap(switchDirectory, c.logs);
        out = run(mBin + "/trevle", {"-f", "backup", "-t", "file_online", "-p", mProfile, "-i", list},
                  {"SAPSWITCH=" + switchDirectory, "QEL_SWITCH_WAIT=0"}, code);
        lists = sap.lists();
    }
    EXPECT_EQ(code, c.exitCode) << out << heard();
    // "#BEGIN" becomes "#BEGIN <mDir>/data.dbf" with a line end. The vectors are compared whole,
    // so a missing, extra or swapped exchange fails too.
    std::vector<std::string> expected;
    for (const std::string& line : c.lists) {
        expected.push_back(line + " " + file + "\n");
    }
    EXPECT_EQ(lists, expected) << out;
    for (const std::string& message : c.messages) {
        EXPECT_TRUE(contains(out, message)) << message << "\n" << out;
    }
    ASSERT_TRUE(mpStandin->waitFor("connection ended"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlineBackup,
    ::testing::Values(
        OnlineCase{"SapSideSucceeds", {"#SUCCESS\n", "#SUCCESS\n"}, 0, {"#BEGIN", "#END"}, {"VQM0405I", "#SAVED"}},
        OnlineCase{"SapSideFails", {"#ERROR database not in archive mode\n"}, 2, {"#BEGIN"}, {"VQM0412E", "VQM0405I"}}),
    [](const ::testing::TestParamInfo<OnlineCase>& info) { return std::string(info.param.name); });

// A complete data backup from a pipe that HANA writes: the HANA banner and
// software id, the saved line with the pipe quoted and its byte count from
// trevle itself, and the size query asked of HANA afterwards.
TEST_F(PasswordHanaBlackBox, HanaBacksUpAPipe)
{
    const std::string fifo = mDir + "/hana.pipe";
    // Fatal on failure, because the ofstream of the writer thread would otherwise create a regular
    // file under this name.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string list = mDir + "/H";
    std::ofstream(list) << "#PIPE " << fifo << "\n";
    const std::string output = mDir + "/O";
    const std::string tools = mDir + "/tools";
    std::filesystem::create_directory(tools);
    // The probe, the container question, the size.
    std::ofstream(tools + "/hdbsql.1.out") << "\"HDB\"\n";
    std::ofstream(tools + "/hdbsql.2.out") << "\"HDB\"\n";
    // This third answer comes back at the end of the test as the protected size.
    std::ofstream(tools + "/hdbsql.3.out") << "123456789012\n";
    const std::string profile = mDir + "/H.utl";
    std::ofstream(profile) << readProfile() << "";
    startBackupStandin({fifo});
    const std::string bytes(100000, 'h');
    // Opening a FIFO for writing blocks until a reader opens it, and 100000 bytes are more than
    // the usual 64 KiB pipe buffer of Linux. The writer therefore needs its own thread beside the
    // run.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
    int32_t code = -1;
    const std::string out = run(
        mDir + "/rodavezid",
        {"-f", "backup", "-p", profile, "-i", list, "-o", output, "-u", "SYSTEM", "-s", "EB1", "-c", "1", "-l",
         "complete"},
        {"SAPSYSTEMNAME=TST", std::string("PATH=") + KORVANE_STANDIN_TOOLS + ":/usr/bin:/bin", "STANDIN_DIR=" + tools},
        code);
    // Joined before the checks: destroying a joinable std::thread ends the process, and the lambda
    // refers to locals of this test.
    writer.join();
    EXPECT_EQ(code, 0) << out << switchtest::readFile(output) << heard();
    const std::string o = switchtest::readFile(output);
    EXPECT_TRUE(contains(out, "Korvane version")) << out;
    EXPECT_TRUE(contains(o, "#SOFTWAREID \"trevle 1.05\"")) << o;
    // The two leading line ends demand an empty line before the saved line, and the last one keeps
    // a count such as 1000000 from passing as 100000.
    EXPECT_TRUE(contains(o, "\n\n#SAVED TSTBCK0000000001 \"" + fifo + "\" 100000\n")) << o;
    // Three calls for three answer files: a repeated or skipped question changes the count.
    EXPECT_EQ(switchtest::readFile(tools + "/hdbsql.count"), "3\n") << o;
    EXPECT_FALSE(contains(o, "VQM7066E")) << o;
    // The size HANA answered is the protected size of the data file space.
    uint64_t protectSize = 0;
    for (const BRV_Catalogue::FsRow& row : admin().filespaces(zarntest::kNode)) {
        if (row.name == "lumo") {
            protectSize = row.protectSize;
        }
    }
    // The value needs more than 32 bits, so a size cut short on its way to the catalogue would
    // show. Without a "lumo" row it stays 0 and fails as well.
    EXPECT_EQ(protectSize, 123456789012u);
}

TEST_F(PasswordHanaBlackBox, HanaOutputFileThatCannotBeOpenedEndsAfterTheBanner)
{
    int32_t code = -1;
    const std::string out =
        run(mDir + "/rodavezid", {"-f", "backup", "-p", mProfile, "-o", "/nonexistent/o"}, {"SAPSYSTEMNAME=TST"}, code);
    // The directory does not exist, so opening fails whatever rights the test user has. The code
    // is 1 here, against 2 for the missing environment variable.
    EXPECT_EQ(code, 1) << out;
    ASSERT_TRUE(contains(out, "VQM0061W")) << out;
    EXPECT_LT(out.find("VQM0061W"), out.find("Korvane version")) << out;
}

}  // namespace
