// The whole road through the built programs: dravik in console mode on a free
// loopback port with a registry of its own, trevle started as SAP's tools
// start it, and a stand-in storage root. A password run stores the node's
// password, a backup over two sessions saves a small tree, an inquiry lists
// the backup and a restore into another directory gives the same bytes.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/korvane-process.h"
#include "platform/korvane-sockettable.h"
#include "tests/dravik/acceptor/daemon-test-support.h"
#include "tools/brvadm/brv-admin.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "Road-Secret-2468";

struct Outcome {
    int32_t exitCode = -1;
    std::string output;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Everything the child writes until it closes its output.
void readAll(int fd, std::string& into, const std::string& until = std::string())
{
    while (until.empty() || into.find(until) == std::string::npos) {
        char buffer[4096];
        int error = 0;
        const int64_t got = korvane::platform::readSome(fd, buffer, sizeof buffer, error);
        if (got <= 0) {
            return;
        }
        into.append(buffer, static_cast<size_t>(got));
    }
}

bool listening(uint16_t port)
{
    std::vector<korvane::platform::SocketTableEntry> entries;
    if (korvane::platform::readSocketTable(4, entries) != 0) {
        return false;
    }
    for (const auto& entry : entries) {
        if (entry.localPort == port && entry.state == korvane::platform::TCP_STATE_LISTEN) {
            return true;
        }
    }
    return false;
}

class Road : public testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("KORVANE_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        mBin = bin;
        char pattern[] = "/tmp/korvane-road-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;

        BRV_ServerConfig config;
        config.serverName = "ROADSRV";
        config.fsync = false;
        config.pwIterations = 1000;
        BRV_Admin::initRoot((mDir / "root").string(), config);
        BRV_Admin((mDir / "root").string()).addNode("ALPHA", kPassword);
        std::ofstream(mDir / "ROADSRV.opt") << "SERVERNAME ROADSRV\nSTOREROOT " << (mDir / "root").string()
                                             << "\nNODENAME ALPHA\n";
        fs::copy_file(mDir / "ROADSRV.opt", mDir / "dsm.opt");
        std::ofstream(mDir / "brvmsg.txt") << "";
        // The server-entry file the password run fills.
        std::ofstream(mDir / "initTST.vqm") << "";
        fs::permissions(mDir / "initTST.vqm", fs::perms::owner_read | fs::perms::owner_write);
        mProfile = (mDir / "P.utl").string();
        std::ofstream(mProfile) << "BACKUPIDPREFIX TSTBCK\nCONFIG_FILE " << (mDir / "initTST.vqm").string()
                                << "\nMAX_SESSIONS 2\nSERVER ROADSRV\nBREVIKNODE ALPHA\nSESSIONS 2\n"
                                   "BRBACKUPMGTCLASS STANDARD\nBRARCHIVEMGTCLASS STANDARD\nEND\n";
        startDravik();
    }
    void TearDown() override
    {
        if (mStarted) {
            ::kill(mDravik.pid, SIGINT);
            readAll(mDravik.outputFd, mDravikOutput);
            korvane::platform::closeDescriptor(mDravik.outputFd);
            int32_t exitCode = -1;
            EXPECT_EQ(korvane::platform::waitForChild(mDravik.pid, exitCode), 0);
            EXPECT_EQ(exitCode, 0) << mDravikOutput;
        }
        std::error_code error;
        fs::remove_all(mDir, error);
    }

    std::vector<std::string> environment() const
    {
        return {"LC_ALL=C", "TZ=UTC", "VORN_NLS_CATALOG_PATH=" + mBin, "KORVANE_REGISTRY_DIR=" + (mDir / "registry").string(),
                "BRVI_DIR=" + mDir.string(), "BRVI_CONFIG=" + (mDir / "dsm.opt").string(), "ORACLE_SID=TST",
                "DRAVIK_PORT=" + std::to_string(mPort), "PATH=/usr/bin:/bin"};
    }

    void startDravik()
    {
        mPort = daemontest::freePort();
        const std::vector<std::string> argv{"dravik", "-console", "-p", std::to_string(mPort)};
        ASSERT_EQ(korvane::platform::spawnReader(mBin + "/dravik", argv, environment(), mDravik), 0);
        mStarted = true;
        readAll(mDravik.outputFd, mDravikOutput, "Debugging Dravik Service.\n");
        // The port opens after that line and nothing more is said: the test
        // asks the kernel's socket table until it lists the listener (the
        // deadline only bounds a failure).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!listening(mPort)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << mDravikOutput;
            std::this_thread::yield();
        }
    }

    // trevle with the arguments; the time limit ends a hanging child, it
    // never paces the test.
    Outcome trevle(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"timeout", "-k", "5", "300", mBin + "/trevle"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        korvane::platform::ChildProcess child;
        Outcome outcome;
        if (korvane::platform::spawnReader("/usr/bin/timeout", argv, environment(), child) != 0) {
            ADD_FAILURE() << "cannot start trevle";
            return outcome;
        }
        readAll(child.outputFd, outcome.output);
        korvane::platform::closeDescriptor(child.outputFd);
        EXPECT_EQ(korvane::platform::waitForChild(child.pid, outcome.exitCode), 0);
        return outcome;
    }

    Outcome storePassword()
    {
        return trevle({"-f", "password", "-p", mProfile, std::string("ROADSRV:ALPHA:") + kPassword});
    }

    // A tree of an empty file, small files and one of several MiB.
    std::vector<fs::path> makeTree()
    {
        fs::create_directory(mDir / "files");
        std::mt19937 random(4711);
        const std::vector<std::pair<const char*, size_t>> sizes{
            {"empty.dat", 0}, {"one.txt", 1}, {"small.bin", 3000}, {"large.bin", 5 * 1024 * 1024 + 17}};
        std::vector<fs::path> files;
        for (const auto& [name, size] : sizes) {
            std::string bytes(size, '\0');
            for (char& c : bytes) {
                c = static_cast<char>(random());
            }
            std::ofstream(mDir / "files" / name, std::ios::binary) << bytes;
            files.push_back(mDir / "files" / name);
        }
        return files;
    }

    std::string writeList(const std::string& name, const std::vector<std::string>& lines)
    {
        std::ofstream out(mDir / name);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        return (mDir / name).string();
    }

    // The backup id of the first "#SAVED" line.
    static std::string savedBackupId(const std::string& output)
    {
        const size_t at = output.find("#SAVED ");
        if (at == std::string::npos) {
            return std::string();
        }
        const size_t begin = at + 7;
        return output.substr(begin, output.find(' ', begin) - begin);
    }

    std::string mBin;
    fs::path mDir;
    std::string mProfile;
    uint16_t mPort = 0;
    bool mStarted = false;
    korvane::platform::ChildProcess mDravik;
    std::string mDravikOutput;
};

TEST_F(Road, BackupInquiryAndRestoreGiveTheSameBytes)
{
    const Outcome password = storePassword();
    ASSERT_EQ(password.exitCode, 0) << password.output;
    EXPECT_FALSE(contains(password.output, kPassword)) << password.output;

    const std::vector<fs::path> files = makeTree();
    std::vector<std::string> names;
    for (const fs::path& file : files) {
        names.push_back(file.string());
    }
    const Outcome backup = trevle({"-f", "backup", "-t", "file", "-p", mProfile, "-i", writeList("L", names)});
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    const std::string bid = savedBackupId(backup.output);
    ASSERT_EQ(bid.substr(0, 6), "TSTBCK") << backup.output;
    size_t sessions = 0;
    for (size_t at = backup.output.find("VQM5016I"); at != std::string::npos;
         at = backup.output.find("VQM5016I", at + 1)) {
        ++sessions;
    }
    EXPECT_EQ(sessions, 2u) << backup.output;
    for (const std::string& name : names) {
        EXPECT_TRUE(contains(backup.output, "\n#SAVED " + bid + " " + name + "\n")) << name << backup.output;
    }

    const Outcome inquiry = trevle({"-f", "inquire", "-p", mProfile, "-i", writeList("Q", {"#NULL"})});
    EXPECT_EQ(inquiry.exitCode, 0) << inquiry.output;
    EXPECT_TRUE(contains(inquiry.output, "\n#BACKUP " + bid + "\n")) << inquiry.output;

    fs::create_directory(mDir / "back");
    std::vector<std::string> restores;
    for (const fs::path& file : files) {
        restores.push_back(bid + " " + file.string() + " " + (mDir / "back" / file.filename()).string());
    }
    const Outcome restore = trevle({"-f", "restore", "-p", mProfile, "-i", writeList("R", restores)});
    EXPECT_EQ(restore.exitCode, 0) << restore.output;
    // Each restored file keeps the number and size the backup gave it:
    // "File <n> of <count> restored: <file>, <size>," as in the backup's line.
    const auto numbered = [](const std::string& output, const std::string& file) {
        const size_t named = output.find(" restored: " + file + ", ");
        const size_t begin = named == std::string::npos ? named : output.rfind("File ", named);
        const size_t end = begin == std::string::npos ? begin : output.find(", from server", named);
        return end == std::string::npos ? std::string() : output.substr(begin, end - begin);
    };
    for (const std::string& name : names) {
        const std::string saved = numbered(backup.output, name);
        ASSERT_FALSE(saved.empty()) << name << backup.output;
        EXPECT_EQ(saved.find("File 0 "), std::string::npos) << saved;
        EXPECT_EQ(numbered(restore.output, name), saved) << restore.output;
    }
    for (const fs::path& file : files) {
        EXPECT_TRUE(contains(restore.output, "\n#RESTORED " + bid + " " + file.string() + "\n")) << restore.output;
        ASSERT_TRUE(fs::exists(mDir / "back" / file.filename())) << file;
        EXPECT_TRUE(readFile(mDir / "back" / file.filename()) == readFile(file)) << file;
    }
}

TEST_F(Road, AFileNeverStoredIsNotFoundWithReturnCode2)
{
    ASSERT_EQ(storePassword().exitCode, 0);
    const std::vector<fs::path> files = makeTree();
    const std::string kept = files[2].string();
    const Outcome backup = trevle({"-f", "backup", "-t", "file", "-p", mProfile, "-i", writeList("L", {kept})});
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    const std::string bid = savedBackupId(backup.output);

    fs::create_directory(mDir / "back");
    const std::string never = (mDir / "files" / "never.bin").string();
    const Outcome restore = trevle(
        {"-f", "restore", "-p", mProfile, "-i",
         writeList("R", {bid + " " + kept + " " + (mDir / "back" / "small.bin").string(),
                         bid + " " + never + " " + (mDir / "back" / "never.bin").string()})});
    EXPECT_EQ(restore.exitCode, 2) << restore.output;
    EXPECT_TRUE(contains(restore.output, "\n#NOTFOUND " + never + "\n")) << restore.output;
    EXPECT_TRUE(contains(restore.output, "\n#RESTORED " + bid + " " + kept + "\n")) << restore.output;
    EXPECT_TRUE(readFile(mDir / "back" / "small.bin") == readFile(kept));
    EXPECT_FALSE(fs::exists(mDir / "back" / "never.bin"));
}

}  // namespace
