// The whole RMAN road through the built programs: the driver loads the real
// libmorsk.so and plays RMAN against dravik in console mode (a free loopback
// port, a registry of its own) over a stand-in storage root. Pieces are
// backed up, restored and compared byte for byte, then removed.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/foreign-listener.h"
#include "tests/platform/road-fixture.h"
#include "tests/platform/zarnapi/standin-server.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "Rman-Road-1357";
constexpr uint64_t kBlock = 262144;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

size_t count(const std::string& text, const std::string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++found;
    }
    return found;
}

using roadtest::Outcome;

class MorskRoad : public roadtest::RoadFixture {
protected:
    MorskRoad() : RoadFixture("rmanroad", 600) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RoadFixture::SetUp());
        mProfile = roadtest::StandinServer{.server = "RMANSRV",
                                           .node = "ORANODE",
                                           .password = kPassword,
                                           .sid = "KV",
                                           .prefix = "KVDBCK",
                                           .sessions = 1,
                                           .profileName = "initKV.utl"}
                       .make(mDir);
        startDravik();
        // The node's password reaches the server-entry file through the daemon,
        // as an administrator stores it before the first RMAN run.
        const Outcome password =
            run(mBin + "/trevle", {"-f", "password", "-p", mProfile, std::string("RMANSRV:ORANODE:") + kPassword});
        ASSERT_EQ(password.exitCode, 0) << password.output;
    }
    std::vector<std::string> environment() const override
    {
        std::vector<std::string> entries{"LC_ALL=C",
                                         "TZ=UTC",
                                         "VORN_NLS_CATALOG_PATH=" + mBin,
                                         "KORVANE_REGISTRY_DIR=" + (mDir / "registry").string(),
                                         "BRVI_DIR=" + mDir.string(),
                                         "BRVI_CONFIG=" + (mDir / "dsm.opt").string(),
                                         "BRVI_LOG=" + mDir.string(),
                                         "ORACLE_SID=KV",
                                         "VORN_PROFILE=" + mProfile,
                                         "DRAVIK_PORT=" + std::to_string(mPort),
                                         "PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                entries.push_back(std::string(name) + "=" + value);
            }
        }
        entries.insert(entries.end(), mExtra.begin(), mExtra.end());
        return entries;
    }

    // The driver over the real library with one script (two for two channels).
    std::vector<std::string> play(const std::string& script, const std::string& second = std::string())
    {
        std::ofstream(mDir / "script1") << script;
        std::vector<std::string> arguments{mBin + "/libmorsk.so", (mDir / "script1").string()};
        if (!second.empty()) {
            std::ofstream(mDir / "script2") << second;
            arguments.push_back((mDir / "script2").string());
        }
        const Outcome outcome = run(mBin + "/sbt-driver", arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        mLastOutput = outcome.output;
        return lines(outcome.output);
    }

    std::string load() const { return "load " + (mDir / "rman.log").string() + "\n"; }
    std::string rmanLog() const { return readFile(mDir / "rman.log"); }
    fs::path path(const std::string& name) const { return mDir / name; }

    std::string mProfile;
    std::string mLastOutput;
    std::vector<std::string> mExtra;
};

std::string randomBytes(size_t size)
{
    std::string bytes(size, '\0');
    std::mt19937 random(static_cast<uint32_t>(size) + 17u);
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

struct PieceCase {
    const char* name;
    uint64_t size;
    const char* writes;  // the driver's line for the block calls, "" for none
};

void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.name;
}

class MorskRoadPieces : public MorskRoad, public testing::WithParamInterface<PieceCase> {};

// RMAN backs a piece up, restores it and removes it, each in a session of
// its own as RMAN's channels do; the piece comes back padded to the block.
TEST_P(MorskRoadPieces, BackupRestoreAndRemoveThroughTheDaemon)
{
    const PieceCase& piece = GetParam();
    const std::string bytes = randomBytes(piece.size);
    std::ofstream(path("in"), std::ios::binary) << bytes;
    const std::string block = std::to_string(kBlock);

    std::vector<std::string> out =
        play(load() + "open\nbackup piece1 " + path("in").string() + " " + block + " 100\nend 0\n");
    std::vector<std::string> expected{"sbtinit 0", "init answer ok", "sbtinit2 0", "sbtbackup 0"};
    if (*piece.writes != '\0') {
        expected.push_back(piece.writes);
    }
    expected.insert(expected.end(), {"sbtclose2 0", "sbtend 0"});
    ASSERT_EQ(out, expected) << rmanLog() << mDravik.output();

    out = play(load() + "open\nrestore piece1 " + path("out").string() + " " + block + "\nend 0\n");
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[3], "sbtrestore 0") << mLastOutput << rmanLog();
    const uint64_t padded = (piece.size + kBlock - 1) / kBlock * kBlock;
    const std::string back = readFile(path("out"));
    ASSERT_EQ(back.size(), padded) << mLastOutput << rmanLog();
    EXPECT_TRUE(back.substr(0, piece.size) == bytes);
    EXPECT_EQ(back.find_first_not_of('\0', piece.size), std::string::npos);

    out = play(load() + "open\nremove piece1\ninfo piece1\nend 0\n");
    expected = {"sbtinit 0",  "init answer ok",        "sbtinit2 0", "sbtremove2 0",
                "sbtinfo2 0", "items 1=piece1 8 9999", "sbtend 0"};
    EXPECT_EQ(out, expected) << mLastOutput << rmanLog();

    const std::string log = rmanLog();
    EXPECT_GE(count(log, "VQM7060I"), 3u) << log;
    EXPECT_GE(count(log, "VQM2027I"), 3u) << log;
    EXPECT_EQ(count(log, "VQM0057I"), 1u) << log;
    EXPECT_EQ(count(log, "VQM0058I"), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(Sizes, MorskRoadPieces,
                         testing::Values(PieceCase{"Empty", 0, ""}, PieceCase{"OneBlock", 1, "sbtwrite2 0"},
                                         PieceCase{"ManyBlocks", 24 * 1048576 + 3, "sbtwrite2 0 x97"}),
                         [](const testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

struct PatternCase {
    const char* name;
    std::string script;                // after wa1, wa2 and wb1 were backed up
    std::vector<std::string> said;     // lines the row's run prints
    std::vector<std::string> present;  // pieces still stored after it
};

void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << c.name;
}

class MorskRoadNames : public MorskRoad, public testing::WithParamInterface<PatternCase> {};

// A piece name is a name: '*' in it matches no other piece, so a name
// nobody stored is not found, whatever pieces its text would match as a
// pattern.
TEST_P(MorskRoadNames, ANameMatchesOnlyItself)
{
    const PatternCase& c = GetParam();
    const std::string block = std::to_string(kBlock);
    std::string backups = load() + "open\n";
    for (const char* piece : {"wa1", "wa2", "wb1"}) {
        std::ofstream(path(piece), std::ios::binary) << randomBytes(kBlock + std::strlen(piece));
        backups += std::string("backup ") + piece + " " + path(piece).string() + " " + block + " 100\n";
    }
    play(backups + "end 0\n");
    ASSERT_EQ(count(mLastOutput, "sbtclose2 0"), 3u) << mLastOutput << rmanLog();

    std::string script = c.script;
    for (size_t at = script.find("OUT"); at != std::string::npos; at = script.find("OUT")) {
        script.replace(at, 3, path("out").string() + " " + block);
    }
    play(load() + "open\n" + script + "end 0\n");
    for (const std::string& line : c.said) {
        EXPECT_NE(mLastOutput.find(line + "\n"), std::string::npos) << line << "\n" << mLastOutput << rmanLog();
    }
    EXPECT_FALSE(fs::exists(path("out")) && fs::file_size(path("out")) != 0) << mLastOutput;

    play(load() + "open\ninfo wa1 wa2 wb1\nend 0\n");
    for (const char* piece : {"wa1", "wa2", "wb1"}) {
        const bool stored = mLastOutput.find(std::string("1=") + piece + " 8 ") == std::string::npos;
        EXPECT_EQ(stored, std::find(c.present.begin(), c.present.end(), piece) != c.present.end()) << piece << "\n"
                                                                                                   << mLastOutput;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MorskRoadNames,
    testing::Values(
        PatternCase{"InfoOfAPattern", "info wa*\n", {"sbtinfo2 0", "items 1=wa* 8 9999"}, {"wa1", "wa2", "wb1"}},
        PatternCase{"RemoveOfAPattern", "remove wa*\n", {}, {"wa1", "wa2", "wb1"}},
        PatternCase{"RestoreOfAPattern", "restore wb* OUT\n", {"sbtrestore -1"}, {"wa1", "wa2", "wb1"}},
        // The exact name still finds its piece, and only it.
        PatternCase{"RemoveOfAName", "remove wa1\n", {"sbtremove2 0"}, {"wa2", "wb1"}}),
    [](const testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

// A restore, a backup and a restore on one channel; the first restore names
// a piece stored before.
TEST_F(MorskRoad, RestoreBackupRestoreOnOneChannel)
{
    const std::string bytes = randomBytes(3 * kBlock + 11);
    std::ofstream(path("in"), std::ios::binary) << bytes;
    const std::string block = std::to_string(kBlock);
    const size_t calls =
        play(load() + "open\nbackup first " + path("in").string() + " " + block + " 100\nend 0\n").size();
    ASSERT_EQ(calls, 7u) << mLastOutput;
    const std::vector<std::string> out =
        play(load() + "open\nrestore first " + path("out1").string() + " " + block + "\nbackup second " +
             path("in").string() + " " + block + " 100\nrestore second " + path("out2").string() + " " + block +
             "\nend 0\n");
    EXPECT_EQ(count(mLastOutput, "sbtrestore 0"), 2u) << mLastOutput << rmanLog();
    EXPECT_EQ(count(mLastOutput, "sbtbackup 0"), 1u) << mLastOutput;
    for (const char* name : {"out1", "out2"}) {
        const std::string back = readFile(path(name));
        ASSERT_EQ(back.size(), 4 * kBlock) << name;
        EXPECT_TRUE(back.substr(0, bytes.size()) == bytes) << name;
    }
}

// Two channels at once: one restores a piece nobody stored and fails, the
// other backs up and restores undisturbed.
TEST_F(MorskRoad, TwoChannelsKeepTheirOwnOutcome)
{
    const std::string bytes = randomBytes(2 * kBlock);
    std::ofstream(path("in"), std::ios::binary) << bytes;
    const std::string block = std::to_string(kBlock);
    play(load() + "open\nrestore never " + path("none").string() + " " + block + "\nend 0\n",
         load() + "open\nbackup both " + path("in").string() + " " + block + " 100\nrestore both " +
             path("out").string() + " " + block + "\nend 0\n");
    EXPECT_NE(mLastOutput.find("VQM7059E"), std::string::npos) << mLastOutput;
    EXPECT_NE(mLastOutput.find("sbtrestore -1"), std::string::npos) << mLastOutput;
    EXPECT_NE(mLastOutput.find("sbtbackup 0"), std::string::npos) << mLastOutput;
    EXPECT_TRUE(readFile(path("out")) == bytes) << mLastOutput << rmanLog();
}

// BRARCHIVE's runs are planned and stored as archives.
TEST_F(MorskRoad, ArchiveCallerBacksUpAsArchive)
{
    mExtra.push_back("BR_CALLER=BRARCHIVE");
    std::ofstream(path("in"), std::ios::binary) << randomBytes(5000);
    const std::vector<std::string> out =
        play(load() + "open\nbackup arch " + path("in").string() + " " + std::to_string(kBlock) + " 100\nend 0\n");
    EXPECT_EQ(count(mLastOutput, "sbtclose2 0"), 1u) << mLastOutput << rmanLog();
    EXPECT_EQ(count(rmanLog(), "VQM0057I"), 1u) << rmanLog();
}

// Another user's program on the port of a profile that names this host by
// name gets nothing: the address reached makes its listener a local one.
TEST_F(MorskRoad, AForeignListenerOfANamedLocalHostIsRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "listening as another user needs root";
    }
    roadtest::ForeignListener listener;
    ASSERT_NE(listener.port(), 0);
    std::string profile = readFile(mProfile);
    const size_t server = profile.find("SERVER ");
    ASSERT_NE(server, std::string::npos) << profile;
    profile.insert(server, "DRAVIK localhost " + std::to_string(listener.port()) + "\n");
    std::ofstream(mProfile, std::ios::trunc) << profile;
    std::ofstream(path("in"), std::ios::binary) << randomBytes(5000);
    const std::vector<std::string> out =
        play(load() + "open\nbackup piece1 " + path("in").string() + " " + std::to_string(kBlock) + " 100\nend 0\n");
    EXPECT_NE(mLastOutput.find("sbtbackup -1"), std::string::npos) << mLastOutput;
    EXPECT_NE(mLastOutput.find("VQM2001E"), std::string::npos) << mLastOutput;
    EXPECT_NE(mLastOutput.find("uid " + std::to_string(roadtest::ForeignListener::kUser)), std::string::npos)
        << mLastOutput;
    EXPECT_EQ(listener.received(), 0);
}

struct DaemonHostCase {
    const char* name;
    // The profile's DRAVIK host: "{ipv4}" an address of one of this host's
    // interfaces, on which another user's listener then listens; any other
    // text a documentation address, which no host of a test network has.
    const char* host;
};

void PrintTo(const DaemonHostCase& c, std::ostream* os)
{
    *os << c.name;
}

// morsk reaches only the daemon of this host, as trevle does: another user's
// listener on this host's own interface address gets nothing, and another
// host's address is refused before a connection is tried.
class MorskRoadDaemonHost : public MorskRoad, public testing::WithParamInterface<DaemonHostCase> {};

TEST_P(MorskRoadDaemonHost, OnlyTheDaemonOfThisHostIsTold)
{
    std::string host = GetParam().host;
    std::unique_ptr<roadtest::ForeignListener> pListener;
    std::string port = "57323";
    if (host == "{ipv4}") {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "listening as another user needs root";
        }
        host = roadtest::hostInterfaceAddress(AF_INET);
        if (host.empty()) {
            GTEST_SKIP() << "this host has no IPv4 address beside the loopback ones";
        }
        pListener = std::make_unique<roadtest::ForeignListener>(host);
        ASSERT_NE(pListener->port(), 0);
        port = std::to_string(pListener->port());
    } else if (host == roadtest::hostInterfaceAddress(AF_INET) || host == roadtest::hostInterfaceAddress(AF_INET6)) {
        GTEST_SKIP() << host << " is an address of this host";
    }
    std::string profile = readFile(mProfile);
    const size_t server = profile.find("SERVER ");
    ASSERT_NE(server, std::string::npos) << profile;
    profile.insert(server, "DRAVIK " + host + " " + port + "\n");
    std::ofstream(mProfile, std::ios::trunc) << profile;
    std::ofstream(path("in"), std::ios::binary) << randomBytes(5000);
    play(load() + "open\nbackup piece1 " + path("in").string() + " " + std::to_string(kBlock) + " 100\nend 0\n");
    EXPECT_NE(mLastOutput.find("sbtbackup -1"), std::string::npos) << mLastOutput;
    EXPECT_NE(mLastOutput.find("VQM2001E"), std::string::npos) << mLastOutput;
    EXPECT_NE(mLastOutput.find(port + "@" + host), std::string::npos) << mLastOutput;
    if (pListener) {
        EXPECT_NE(mLastOutput.find("uid " + std::to_string(roadtest::ForeignListener::kUser)), std::string::npos)
            << mLastOutput;
        EXPECT_EQ(pListener->received(), 0);
    } else {
        EXPECT_NE(mLastOutput.find(host + " is not an address of this host"), std::string::npos) << mLastOutput;
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, MorskRoadDaemonHost,
                         testing::Values(DaemonHostCase{"ForeignListenerOnThisHostsIpv4Address", "{ipv4}"},
                                         DaemonHostCase{"AnotherHostsIpv4Address", "203.0.113.9"},
                                         DaemonHostCase{"AnotherHostsIpv6Address", "2001:db8::9"}),
                         [](const testing::TestParamInfo<DaemonHostCase>& info) { return info.param.name; });

}  // namespace
