// The whole road through the built programs: dravik in console mode on a free
// loopback port with a registry of its own, trevle started as SAP's tools
// start it, and a stand-in storage root. A password run stores the node's
// password, a backup over two sessions saves a small tree, an inquiry lists
// the backup and a restore into another directory gives the same bytes.
// Another user's program on the port that the profile names gets no password.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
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

struct ForeignListenerCase {
    const char* name;
    const char* host;  // the profile's DRAVIK host, with the listener's port
};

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
        ASSERT_NE(mListener.port(), 0);
        mProfileSettings = std::string("DRAVIK ") + GetParam().host + " " + std::to_string(mListener.port()) + "\n";
        ASSERT_NO_FATAL_FAILURE(Road::SetUp());
    }

    roadtest::ForeignListener mListener;
};

TEST_P(RoadForeignListener, GetsNoPassword)
{
    const Outcome password = storePassword();
    EXPECT_EQ(password.exitCode, 2) << password.output;
    EXPECT_TRUE(contains(password.output, "VQM2001E")) << password.output;
    EXPECT_TRUE(contains(password.output, "uid " + std::to_string(roadtest::ForeignListener::kUser)))
        << password.output;
    EXPECT_EQ(mListener.received(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, RoadForeignListener,
                         testing::Values(ForeignListenerCase{"NumericLoopback", "127.0.0.1"},
                                         ForeignListenerCase{"LocalhostInCapitals", "LOCALHOST"},
                                         ForeignListenerCase{"MappedLoopback", "::ffff:127.0.0.1"}),
                         [](const testing::TestParamInfo<ForeignListenerCase>& info) { return info.param.name; });

}  // namespace
