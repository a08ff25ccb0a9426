// The whole road through the built programs: dravik in console mode on a free
// loopback port with a registry of its own, trevle started as SAP's tools
// start it, and a stand-in storage root. A password run stores the node's
// password, a backup over two sessions saves a small tree, an inquiry lists
// the backup and a restore into another directory gives the same bytes.
// Another user's program on the port that the profile names gets no password.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/dravik/handlers/road-test-support.h"
#include "tests/platform/foreign-listener.h"

namespace {

namespace fs = std::filesystem;
using roadtest::contains;
using roadtest::kPassword;
using roadtest::Outcome;
using roadtest::readFile;
using roadtest::savedBackupId;
using Road = roadtest::Road;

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
    // "File <n> of <count> in progress: <file>, <size>," as in the backup's
    // line.
    const auto numbered = [](const std::string& output, const std::string& file) {
        const size_t named = output.find(" in progress: " + file + ", ");
        const size_t begin = named == std::string::npos ? named : output.rfind("File ", named);
        const size_t end = begin == std::string::npos ? begin : output.find(", server", named);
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
    const Outcome restore =
        trevle({"-f", "restore", "-p", mProfile, "-i",
                writeList("R", {bid + " " + kept + " " + (mDir / "back" / "small.bin").string(),
                                bid + " " + never + " " + (mDir / "back" / "never.bin").string()})});
    EXPECT_EQ(restore.exitCode, 2) << restore.output;
    EXPECT_TRUE(contains(restore.output, "\n#NOTFOUND " + never + "\n")) << restore.output;
    EXPECT_TRUE(contains(restore.output, "\n#RESTORED " + bid + " " + kept + "\n")) << restore.output;
    EXPECT_TRUE(readFile(mDir / "back" / "small.bin") == readFile(kept));
    EXPECT_FALSE(fs::exists(mDir / "back" / "never.bin"));
}

// What the log of a backup and of a restore of one file says: each line
// describes what happened in that run.
struct LogLineCase {
    const char* name;
    bool restore;         // the restore's output, else the backup's
    const char* present;  // "FILE" stands for the file, "SIZE" for its size
    const char* absent;
};

void PrintTo(const LogLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class RoadLogLines : public Road, public testing::WithParamInterface<LogLineCase> {};

TEST_P(RoadLogLines, DescribeTheRun)
{
    const LogLineCase& c = GetParam();
    ASSERT_EQ(storePassword().exitCode, 0);
    const std::string file = makeTree()[2].string();
    const Outcome backup = trevle({"-f", "backup", "-t", "file", "-p", mProfile, "-i", writeList("L", {file})});
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    std::string output = backup.output;
    if (c.restore) {
        fs::create_directory(mDir / "back");
        const Outcome restore = trevle(
            {"-f", "restore", "-p", mProfile, "-i",
             writeList("R", {savedBackupId(backup.output) + " " + file + " " + (mDir / "back" / "x").string()})});
        ASSERT_EQ(restore.exitCode, 0) << restore.output;
        output = restore.output;
    }
    // The progress line gives the size as the file record holds it.
    std::string present = c.present;
    for (const auto& [word, value] : {std::pair<std::string, std::string>{"FILE", file}, {"SIZE", "3000 bytes"}}) {
        for (size_t at = present.find(word); at != std::string::npos; at = present.find(word)) {
            present.replace(at, word.size(), value);
        }
    }
    EXPECT_TRUE(contains(output, present)) << present << "\n" << output;
    if (c.absent != nullptr) {
        EXPECT_FALSE(contains(output, c.absent)) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RoadLogLines,
                         testing::Values(LogLineCase{"BackupRestoresNothing", false,
                                                     "File 1 of 1 in progress: FILE, SIZE, server ROADSRV", "restored"},
                                         LogLineCase{"BackupNamesTheSavedSize", false,
                                                     "File 1 of 1 saved: FILE, 3000 bytes, backup ID ", " 0 bytes"},
                                         LogLineCase{"RestoreSavesNothing", true, "Total bytes transferred: ", "saved"},
                                         LogLineCase{"RestoreNamesTheRestoredSize", true,
                                                     "File 1 of 1 restored: FILE, 3000 bytes, backup ID ", " 0 bytes"},
                                         LogLineCase{"RestoreEchoHasAnId", true,
                                                     "\nVQM1289X Restore file attributes ........ yes\n", nullptr}),
                         [](const testing::TestParamInfo<LogLineCase>& info) { return std::string(info.param.name); });

// A profile value that the daemon refuses: the value and the rule it breaks
// are named, and the refusal of the profile follows on its own line.
struct RefusedValueCase {
    const char* name;
    const char* setting;
    const char* message;
};

void PrintTo(const RefusedValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class RoadRefusedValue : public Road, public testing::WithParamInterface<RefusedValueCase> {
protected:
    void SetUp() override
    {
        mProfileSettings = GetParam().setting;
        ASSERT_NO_FATAL_FAILURE(Road::SetUp());
    }
};

TEST_P(RoadRefusedValue, NamesTheValueAndTheRule)
{
    // The daemon reads the profile before it needs the node's password.
    const std::string file = makeTree()[1].string();
    const Outcome backup = trevle({"-f", "backup", "-t", "file", "-p", mProfile, "-i", writeList("L", {file})});
    EXPECT_EQ(backup.exitCode, 2) << backup.output;
    EXPECT_TRUE(contains(backup.output, std::string("\n") + GetParam().message + "\nVQM1001E: The profile "))
        << backup.output;
}

INSTANTIATE_TEST_SUITE_P(
    Values, RoadRefusedValue,
    testing::Values(RefusedValueCase{"BufferSizeWord", "BUFFSIZE lots\n",
                                     "VQM8368E: The value 'lots' of the keyword BUFFSIZE is not valid: it must be a "
                                     "whole number from 4096 to 33554432."}),
    [](const testing::TestParamInfo<RefusedValueCase>& info) { return std::string(info.param.name); });

struct ForeignListenerCase {
    const char* name;
    // The profile's DRAVIK host, with the listener's port; "{ipv4}" and
    // "{ipv6}" stand for an address of one of this host's own interfaces,
    // on which the listener then listens.
    const char* host;
};

void PrintTo(const ForeignListenerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Another user's program on the port that the profile names: trevle refuses
// it before sending anything, also when the profile names this host in a way
// of its own, since the address reached makes the listener a local one.
class RoadForeignListener : public Road, public testing::WithParamInterface<ForeignListenerCase> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "listening as another user needs root";
        }
        std::string host = GetParam().host;
        std::string address;
        if (host == "{ipv4}" || host == "{ipv6}") {
            address = roadtest::hostInterfaceAddress(host == "{ipv4}" ? AF_INET : AF_INET6);
            if (address.empty()) {
                GTEST_SKIP() << "this host has no " << host << " address beside the loopback ones";
            }
            host = address;
        }
        mpListener = std::make_unique<roadtest::ForeignListener>(address);
        ASSERT_NE(mpListener->port(), 0);
        mProfileSettings = "DRAVIK " + host + " " + std::to_string(mpListener->port()) + "\n";
        ASSERT_NO_FATAL_FAILURE(Road::SetUp());
    }

    std::unique_ptr<roadtest::ForeignListener> mpListener;
};

TEST_P(RoadForeignListener, GetsNoPassword)
{
    const Outcome password = storePassword();
    EXPECT_EQ(password.exitCode, 2) << password.output;
    EXPECT_TRUE(contains(password.output, "VQM2001E")) << password.output;
    EXPECT_TRUE(contains(password.output, "uid " + std::to_string(roadtest::ForeignListener::kUser)))
        << password.output;
    EXPECT_EQ(mpListener->received(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, RoadForeignListener,
                         testing::Values(ForeignListenerCase{"NumericLoopback", "127.0.0.1"},
                                         ForeignListenerCase{"LocalhostInCapitals", "LOCALHOST"},
                                         ForeignListenerCase{"MappedLoopback", "::ffff:127.0.0.1"},
                                         ForeignListenerCase{"ThisHostsIpv4Address", "{ipv4}"},
                                         ForeignListenerCase{"ThisHostsIpv6Address", "{ipv6}"}),
                         [](const testing::TestParamInfo<ForeignListenerCase>& info) { return info.param.name; });

struct OtherHostCase {
    const char* name;
    const char* host;  // documentation addresses, which no host of a test network has
};

void PrintTo(const OtherHostCase& c, std::ostream* os)
{
    *os << c.name;
}

// The daemon runs on this host: a profile that names another host's address
// is refused before a connection is tried, naming the host and the port.
class RoadOtherHost : public Road, public testing::WithParamInterface<OtherHostCase> {
protected:
    void SetUp() override
    {
        const std::string host = GetParam().host;
        if (host == roadtest::hostInterfaceAddress(AF_INET) || host == roadtest::hostInterfaceAddress(AF_INET6)) {
            GTEST_SKIP() << host << " is an address of this host";
        }
        mProfileSettings = "DRAVIK " + host + " 57323\n";
        ASSERT_NO_FATAL_FAILURE(Road::SetUp());
    }
};

TEST_P(RoadOtherHost, IsRefusedBeforeAnythingIsSent)
{
    const Outcome password = storePassword();
    EXPECT_EQ(password.exitCode, 2) << password.output;
    EXPECT_TRUE(contains(password.output, "VQM2001E")) << password.output;
    EXPECT_TRUE(contains(password.output, std::string("57323@") + GetParam().host)) << password.output;
    EXPECT_TRUE(contains(password.output, std::string(GetParam().host) + " is not an address of this host"))
        << password.output;
}

INSTANTIATE_TEST_SUITE_P(Hosts, RoadOtherHost,
                         testing::Values(OtherHostCase{"Ipv4", "203.0.113.9"}, OtherHostCase{"Ipv6", "2001:db8::9"}),
                         [](const testing::TestParamInfo<OtherHostCase>& info) { return info.param.name; });

}  // namespace
