// The built trevle program in simulation mode (-t FAKE) against the stand-in
// daemon: a backup that leaves the disk alone, one whose server does
// nothing, restores with and without the disk, and the settings that the
// program refuses. Every simulated run echoes its command line and ends
// with code 2 after saying so.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standin-dravik/standin-dravik.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/trevle/frontend/trevle-blackbox-support.h"

namespace {

using trevletest::contains;

// The message ids of the output, in order, each once from where the last
// was found.
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& wanted)
{
    // The search goes on behind the last match: a word of 8 characters found at 10 moves it to 18.
    // An id wanted twice must therefore occur twice, and an empty list succeeds.
    size_t at = 0;
    for (const std::string& word : wanted) {
        const size_t found = text.find(word, at);
        if (found == std::string::npos) {
            // Stops at the first word that is missing, which may well be in the output but before
            // its predecessor.
            return ::testing::AssertionFailure() << "missing " << word << " in order; output:\n" << text;
        }
        at = found + word.size();
    }
    return ::testing::AssertionSuccess();
}

class SimulationBlackBox : public trevletest::BlackBox {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(trevletest::BlackBox::SetUp());
        mFile = mDir + "/data.bin";
        // The stream closes when SetUp returns, so the file is complete on disk before a test
        // starts the program.
        std::ofstream out(mFile, std::ios::binary);
        // 251 is prime, so the bytes run through all values from 0 to 250 before they repeat: 0,
        // 131, 11 and so on. The largest product, 99999 * 131, still fits an int.
        for (int i = 0; i < 100000; ++i) {
            out.put(static_cast<char>((i * 131) % 251));
        }
    }

    void startBackupStandin(const std::string& file)
    {
        standin::Settings s = settings();
        s.files = {file};
        s.backupId = "TSTBCK0000000001";
        startStandin(s);
    }
    void startRestoreStandin(const std::string& target)
    {
        standin::Settings s = settings();
        // One object under the id that startBackupStandin gave out, with its original path and the
        // path to restore to.
        s.restores = {{"TSTBCK0000000001", mFile, target}};
        startStandin(s);
    }

    std::string listOf(const std::string& name, const std::string& line)
    {
        const std::string list = mDir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the list is complete
        // when its path is returned. A second call with the same name overwrites the first list.
        std::ofstream(list) << line << "\n";
        return list;
    }

    // The program as the database's tools start it; standard output and
    // error together, and the exit code.
    std::string run(const std::vector<std::string>& arguments, int32_t& exitCode)
    {
        // Qualified because this overload hides the one of the base class.
        return trevletest::BlackBox::run(mBin + "/trevle", arguments, {"ORACLE_SID=TST"}, exitCode);
    }

    // A real backup of the data file, for the restores to find.
    void backUpForReal()
    {
        // Runs without -t FAKE, so the code is 0 here and not the 2 of the simulated runs.
        startBackupStandin(mFile);
        int32_t code = -1;
        const std::string out = run({"-f", "backup", "-p", mProfile, "-i", listOf("L", mFile)}, code);
        ASSERT_EQ(code, 0) << out << heard();
        mpStandin.reset();
    }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        // Looks at the top level only, and in no particular order.
        for (const auto& entry : std::filesystem::directory_iterator(mDir)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::string mFile;
};

TEST_F(SimulationBlackBox, DiskSimulationBacksUpASparseFileOfFourGibibytesWithoutReadingIt)
{
    const std::string big = mDir + "/sparse.dbf";
    // resize_file needs a file that exists, so an empty one is made and closed first. In the size
    // below the ull suffix matters: 4 << 30 does not fit an int.
    std::ofstream(big).close();
    // A hole of 4 GiB: stat-ed for its size, never opened or read.
    std::filesystem::resize_file(big, 4ull << 30);
    startBackupStandin(big);
    int32_t code = -1;
    const std::vector<std::string> line = {"-t", "FAKE",   "-D", "INFINITE", "-T", "INFINITE",
                                           "-f", "backup", "-p", mProfile,   "-i", listOf("L", big)};
    const std::string out = run(line, code);
    EXPECT_EQ(code, 2) << out << heard();
    EXPECT_TRUE(contains(out, "VQM0012I")) << out;
    // Part of the echoed command line, with the options in the order they were given.
    EXPECT_TRUE(contains(out, "-D INFINITE -T INFINITE -f backup")) << out;
    EXPECT_TRUE(contains(out, "#SAVED TSTBCK0000000001 " + big)) << out << heard();
    // The saved line has to come after the echo and before the return code, although the run ends
    // with code 2.
    EXPECT_TRUE(inOrder(out, {"VQM0012I", "#SAVED", "VQM0024I: Return code", "VQM0458I"})) << out;
}

TEST_F(SimulationBlackBox, AServerThatDoesNothingStillGetsTheFilesRead)
{
    // Both options are held to the same expectations. SCOPED_TRACE names the one in use when a
    // check fails.
    for (const char* option : {"-T", "-N"}) {
        SCOPED_TRACE(option);
        startBackupStandin(mFile);
        int32_t code = -1;
        const std::string out =
            run({"-t", "FAKE", option, "INFINITE", "-f", "backup", "-p", mProfile, "-i", listOf("L", mFile)}, code);
        EXPECT_EQ(code, 2) << out << heard();
        EXPECT_TRUE(contains(out, "#SAVED TSTBCK0000000001 " + mFile)) << out << heard();
        // 100000 / 1024 is 97.65625, printed as 97.656. The full count shows that the whole file
        // went through.
        EXPECT_TRUE(contains(out, "Total bytes transferred: 97.656 KB (100.0 % of 97.656 KB)")) << out;
        EXPECT_TRUE(inOrder(out, {"VQM0012I", "VQM0024I", "VQM0458I"})) << out;
        mpStandin.reset();
    }
}

struct RestoreCase {
    const char* name;
    // Options put right after -t FAKE; an empty vector leaves the plain simulation.
    std::vector<std::string> simulation;
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimulatedRestore : public SimulationBlackBox, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(SimulatedRestore, LeavesNoFileBehind)
{
    // The restore is simulated but the object is not: it has to be in the storage root before the
    // restore asks for it.
    backUpForReal();
    const std::string target = mDir + "/restored.bin";
    startRestoreStandin(target);
    std::vector<std::string> line = {"-t", "FAKE"};
    line.insert(line.end(), GetParam().simulation.begin(), GetParam().simulation.end());
    const std::vector<std::string> rest = {
        "-f", "restore", "-p", mProfile, "-i", listOf("R", "TSTBCK0000000001 " + mFile + " " + target)};
    line.insert(line.end(), rest.begin(), rest.end());
    int32_t code = -1;
    const std::string out = run(line, code);
    EXPECT_EQ(code, 2) << out << heard();
    // The program reports the file as restored, while the checks below find nothing of it on disk.
    EXPECT_TRUE(contains(out, "#RESTORED TSTBCK0000000001 " + mFile)) << out << heard();
    EXPECT_TRUE(inOrder(out, {"VQM0012I", "#RESTORED", "VQM0024I", "VQM0458I"})) << out;
    EXPECT_FALSE(std::filesystem::exists(target));
    // The target's absence is not enough: a simulated file under a name with ".fake_" would be
    // left in the same directory.
    for (const std::string& name : entries()) {
        EXPECT_FALSE(contains(name, ".fake_")) << name;
    }
}

// The limit of 4096 is far below the 100000 bytes of the object, so the bounded case gets more
// data than its file may hold.
INSTANTIATE_TEST_SUITE_P(Modes, SimulatedRestore,
                         ::testing::Values(RestoreCase{"IntoASimulatedFile", {}},
                                           RestoreCase{"IntoASimulatedFileOfBoundedSize", {"-L", "4096"}},
                                           RestoreCase{"UnderDiskSimulation", {"-D", "INFINITE"}}),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    // Text that the output must contain besides VQM0011E, so that a refusal for another reason
    // fails the case.
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedSettings : public SimulationBlackBox, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSettings, GiveVqm0011AndConnectNowhere)
{
    const RefusedCase& c = GetParam();
    std::vector<std::string> line = {"-t", "FAKE"};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    // The same tail serves backups and restores. The list holds just a path, without the backup id
    // that a real restore list has, as the run is refused anyway.
    line.insert(line.end(), {"-p", mProfile, "-i", listOf("L", mFile)});
    int32_t code = -1;
    const std::string out = run(line, code);
    EXPECT_EQ(code, 2) << out;
    EXPECT_TRUE(contains(out, "VQM0011E")) << out;
    EXPECT_TRUE(contains(out, c.reason)) << out;
    // A refused run still echoes its command line first and closes with the return code and the
    // simulation message.
    EXPECT_TRUE(inOrder(out, {"VQM0012I", "VQM0011E", "VQM0024I", "VQM0458I"})) << out;
}

// A size limit alone is accepted for a restore, as the table above shows; it is refused for a
// backup and together with -D. The sofake case gives neither -T nor -N, so its server does real
// work.
INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusedSettings,
    ::testing::Values(RefusedCase{"FileSizeLimitOnABackup", {"-L", "100", "-f", "backup"}, "FileSizeLimit"},
                      RefusedCase{"FileSizeLimitUnderDiskSimulation",
                                  {"-D", "INFINITE", "-L", "100", "-f", "restore"},
                                  "FileSizeLimit"},
                      RefusedCase{"AnotherFileSpacePrefix", {"-X", "other", "-f", "restore"}, "'fake' or 'sofake'"},
                      RefusedCase{"ARestoreFromSofakeOfAServerThatWorks",
                                  {"-X", "sofake", "-f", "restore"},
                                  "RESTORE and FILESPACE_PREFIX=sofake"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
