// The daemon's trust boundary through the built programs: dravik in console
// mode as root, and trevle run as the user nobody, who is in allowedusers.
// Every path in nobody's profile and lists is used with nobody's rights:
// root's files in a root-owned directory are neither read, made, replaced
// nor changed for it, and a file nobody may read only through a second group
// is backed up.
//
// The scratch directory lies under /tmp whatever the checkout's location:
// root's part is 0755 (nobody can reach it but not write it), nobody's part
// is nobody's.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/korvane-environment.h"
#include "platform/korvane-toolrunner.h"
#include "tests/dravik/handlers/road-test-support.h"

namespace {

namespace fs = std::filesystem;
using roadtest::contains;
using roadtest::kPassword;
using roadtest::Outcome;
using roadtest::readFile;

// Makes the directories and files below the path the user's.
void giveTree(const fs::path& top, uint32_t uid, uint32_t gid)
{
    ASSERT_EQ(::chown(top.c_str(), uid, gid), 0) << top;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
    }
}

uint32_t modeOf(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777u : 0u;
}

std::set<std::string> namesIn(const fs::path& directory)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class TrustRoad;

struct TrustCase {
    const char* name;
    void (TrustRoad::*run)();
};

void PrintTo(const TrustCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrustRoad : public roadtest::RoadFixture, public testing::WithParamInterface<TrustCase> {
protected:
    TrustRoad() : RoadFixture("trust", 300) {}

    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the daemon runs as root and the client as nobody: needs root";
        }
        if (!korvane::platform::lookupUser("nobody", mNobody)) {
            GTEST_SKIP() << "the user nobody does not exist here";
        }
        ASSERT_NO_FATAL_FAILURE(RoadFixture::SetUp());
        fs::permissions(mDir, fs::perms(0755));
        mClient = mDir / "client";
        mRootOnly = mDir / "rootonly";
        fs::create_directory(mClient);
        fs::create_directory(mRootOnly);
        fs::permissions(mRootOnly, fs::perms(0755));
        mProfile = roadtest::StandinServer{.server = "ROADSRV",
                                           .node = "ALPHA",
                                           .password = kPassword,
                                           .sid = "TST",
                                           .prefix = "TSTBCK",
                                           .sessions = 1,
                                           .profileName = "P.utl"}
                       .make(mClient);
        fs::create_directory(mClient / "files");
        std::ofstream(mClient / "files" / "own.dat") << "nobody's own data";
        ASSERT_NO_FATAL_FAILURE(giveTree(mClient, mNobody.uid, mNobody.gid));
        // nobody may use the daemon.
        const fs::path parameters =
            mDir / "registry" / "SYSTEM" / "CurrentControlSet" / "Services" / "Dravik" / "Parameters";
        fs::create_directories(parameters);
        std::ofstream(parameters / ".values") << "string allowedusers=nobody\n";
        for (fs::path at = parameters; at != mDir; at = at.parent_path()) {
            fs::permissions(at, fs::perms(0755));
        }
        fs::permissions(parameters / ".values", fs::perms(0644));
        const Outcome reach = asNobody("/usr/bin/test", {"-x", mBin + "/trevle", "-a", "-r", mBin + "/libzarnapi.so"});
        if (reach.exitCode != 0) {
            GTEST_SKIP() << "nobody cannot run " << mBin << "/trevle: the build lies where nobody cannot reach it";
        }
        startDravik();
    }

    void TearDown() override
    {
        RoadFixture::TearDown();
        if (!mGroup.empty()) {
            Outcome removed;
            roadtest::runLimited("/usr/sbin/groupdel", {mGroup}, environment(), 60, removed);
            EXPECT_EQ(removed.exitCode, 0) << removed.output;
        }
    }

    std::vector<std::string> environment() const override
    {
        return {"LC_ALL=C",
                "TZ=UTC",
                "VORN_NLS_CATALOG_PATH=" + mBin,
                "KORVANE_REGISTRY_DIR=" + (mDir / "registry").string(),
                "BRVI_DIR=" + mClient.string(),
                "BRVI_CONFIG=" + (mClient / "dsm.opt").string(),
                "ORACLE_SID=TST",
                "DRAVIK_PORT=" + std::to_string(mPort),
                "PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
    }

    // The program as nobody in nobody's directory, to its end; the time
    // limit ends a hanging child, it never paces the test.
    Outcome asNobody(const std::string& program, const std::vector<std::string>& arguments)
    {
        korvane::platform::ToolCommand command;
        command.program = "/usr/bin/env";
        command.arguments = {"-C", mClient.string(), "/usr/bin/timeout", "-k", "5", "300", program};
        command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
        command.environment = environment();
        command.user = "nobody";
        Outcome outcome;
        EXPECT_EQ(korvane::platform::runTool(command, outcome.exitCode, &outcome.output), 0);
        return outcome;
    }

    Outcome trevle(const std::vector<std::string>& arguments) { return asNobody(mBin + "/trevle", arguments); }

    // nobody's profile with the settings before the server section and the
    // server-entry file.
    void writeProfile(const std::string& settings, const fs::path& configFile)
    {
        roadtest::writeProfile(mProfile, "TSTBCK", configFile.string(), "ROADSRV", "ALPHA", 1, settings);
        ASSERT_EQ(::chown(mProfile.c_str(), mNobody.uid, mNobody.gid), 0);
    }

    fs::path nobodysEntries() const { return mClient / "initTST.vqm"; }

    Outcome storePassword()
    {
        return trevle({"-f", "password", "-p", mProfile, std::string("ROADSRV:ALPHA:") + kPassword});
    }

    std::string writeList(const std::string& name, const std::vector<std::string>& lines)
    {
        const fs::path path = mClient / name;
        {
            std::ofstream out(path);
            for (const std::string& line : lines) {
                out << line << "\n";
            }
        }
        EXPECT_EQ(::chown(path.c_str(), mNobody.uid, mNobody.gid), 0);
        return path.string();
    }

    Outcome backup(const std::vector<std::string>& files)
    {
        return trevle({"-f", "backup", "-t", "file", "-p", mProfile, "-i", writeList("L", files)});
    }

public:
    // ---- the rows ----

    // Root's own server-entry file, with the node's password in it, named by
    // nobody's profile: the daemon cannot read it for nobody, so no session
    // opens with root's password.
    void rootsServerEntryFile()
    {
        const fs::path rootEntries = mRootOnly / "initROOT.vqm";
        roadtest::writeServerEntryFile(rootEntries.string());
        const fs::path rootProfile = mRootOnly / "R.utl";
        roadtest::writeProfile(rootProfile.string(), "TSTBCK", rootEntries.string(), "ROADSRV", "ALPHA", 1);
        Outcome stored;
        ASSERT_EQ(roadtest::runLimited(
                      mBin + "/trevle",
                      {"-f", "password", "-p", rootProfile.string(), std::string("ROADSRV:ALPHA:") + kPassword},
                      environment(), 300, stored),
                  "");
        ASSERT_EQ(stored.exitCode, 0) << stored.output;
        ASSERT_EQ(modeOf(rootEntries), 0600u);

        ASSERT_NO_FATAL_FAILURE(writeProfile("", rootEntries));
        const Outcome run = backup({(mClient / "files" / "own.dat").string()});
        EXPECT_NE(run.exitCode, 0) << run.output;
        EXPECT_FALSE(contains(run.output, "#SAVED")) << run.output;
        EXPECT_TRUE(contains(run.output, rootEntries.string())) << run.output;
    }

    // A password run whose server-entry file lies in root's directory: no
    // file is made there, and root's file there keeps its bytes.
    void passwordRunIntoRootsDirectory()
    {
        const fs::path fresh = mRootOnly / "initNEW.vqm";
        ASSERT_NO_FATAL_FAILURE(writeProfile("", fresh));
        const Outcome created = storePassword();
        EXPECT_NE(created.exitCode, 0) << created.output;
        EXPECT_FALSE(fs::exists(fresh)) << created.output;

        const fs::path existing = mRootOnly / "initOLD.vqm";
        std::ofstream(existing) << "root's entries\n";
        fs::permissions(existing, fs::perms(0644));
        ASSERT_NO_FATAL_FAILURE(writeProfile("", existing));
        const Outcome rewritten = storePassword();
        EXPECT_NE(rewritten.exitCode, 0) << rewritten.output;
        EXPECT_EQ(readFile(existing), "root's entries\n");
        EXPECT_EQ(namesIn(mRootOnly), (std::set<std::string>{"initOLD.vqm"}));
    }

    // A trace asked for in root's directory: the daemon's trace file is not
    // made there, and root's file at its name is not removed.
    void traceFileInRootsDirectory()
    {
        ASSERT_EQ(storePassword().exitCode, 0);
        const fs::path planted = mRootOnly / "t.trc.dravik";
        std::ofstream(planted) << "root's file";
        const std::string settings = "TRACE ALL\nTRACEFILE " + (mRootOnly / "t.trc").string() + "\n";
        ASSERT_NO_FATAL_FAILURE(writeProfile(settings, nobodysEntries()));
        const Outcome run = backup({(mClient / "files" / "own.dat").string()});
        EXPECT_EQ(namesIn(mRootOnly), (std::set<std::string>{"t.trc.dravik"})) << run.output;
        EXPECT_EQ(readFile(planted), "root's file");
    }

    // Compression information named in root's directory: root's text file
    // is neither replaced nor changed.
    void compressionInfoOfRoot()
    {
        ASSERT_EQ(storePassword().exitCode, 0);
        const fs::path info = mRootOnly / "notes.txt";
        std::ofstream(info) << "root's notes\n";
        fs::permissions(info, fs::perms(0644));
        const std::string settings = "RL_COMPRESSION YES\nCOMPR_INFO " + info.string() + "\n";
        ASSERT_NO_FATAL_FAILURE(writeProfile(settings, nobodysEntries()));
        const Outcome run = backup({(mClient / "files" / "own.dat").string()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        mDravik.stop();
        EXPECT_EQ(readFile(info), "root's notes\n");
        EXPECT_EQ(modeOf(info), 0644u);
        EXPECT_EQ(namesIn(mRootOnly), (std::set<std::string>{"notes.txt"}));
    }

    // A restore onto root's 0600 file with the stored attributes, after the
    // same file went to nobody's copy: root's file keeps its mode and bytes.
    // trevle reports the attributes only of a file it wrote itself, so the
    // daemon's own check of an answer that names another file is
    // FileAttribTest.TheClientsRightsDecideWhatChanges.
    void restoreAttributesOntoRootsFile()
    {
        ASSERT_EQ(storePassword().exitCode, 0);
        const fs::path shared = mClient / "files" / "shared.dat";
        std::ofstream(shared) << "for everybody";
        ASSERT_EQ(::chown(shared.c_str(), mNobody.uid, mNobody.gid), 0);
        fs::permissions(shared, fs::perms(0666));
        ASSERT_NO_FATAL_FAILURE(writeProfile("RESTORE_FILE_ATTRIBUTES YES\n", nobodysEntries()));
        const Outcome saved = backup({shared.string()});
        ASSERT_EQ(saved.exitCode, 0) << saved.output;
        const std::string bid = roadtest::savedBackupId(saved.output);
        ASSERT_FALSE(bid.empty()) << saved.output;

        const fs::path target = mRootOnly / "victim";
        std::ofstream(target) << "root's bytes";
        fs::permissions(target, fs::perms(0600));
        fs::create_directory(mClient / "back");
        ASSERT_EQ(::chown((mClient / "back").c_str(), mNobody.uid, mNobody.gid), 0);
        const Outcome restored =
            trevle({"-f", "restore", "-p", mProfile, "-i",
                    writeList("R", {bid + " " + shared.string() + " " + (mClient / "back" / "copy").string(),
                                    bid + " " + shared.string() + " " + target.string()})});
        mDravik.stop();
        EXPECT_EQ(modeOf(target), 0600u) << restored.output;
        EXPECT_EQ(readFile(target), "root's bytes") << restored.output;
    }

    // A file of root's that nobody reads only through a second group: it is
    // backed up, not reported missing.
    void readableThroughASecondGroup()
    {
        mGroup = "kvtrust" + std::to_string(::getpid());
        Outcome added;
        ASSERT_EQ(roadtest::runLimited("/usr/sbin/groupadd", {mGroup}, environment(), 60, added), "");
        if (added.exitCode != 0) {
            mGroup.clear();
            GTEST_SKIP() << "no group can be made here: " << added.output;
        }
        Outcome member;
        ASSERT_EQ(roadtest::runLimited("/usr/bin/gpasswd", {"-a", "nobody", mGroup}, environment(), 60, member), "");
        ASSERT_EQ(member.exitCode, 0) << member.output;
        const struct group* pGroup = ::getgrnam(mGroup.c_str());
        ASSERT_NE(pGroup, nullptr);

        ASSERT_EQ(storePassword().exitCode, 0);
        const fs::path data = mRootOnly / "group.dbf";
        std::ofstream(data) << "the group's data";
        ASSERT_EQ(::chown(data.c_str(), 0, pGroup->gr_gid), 0);
        fs::permissions(data, fs::perms(0640));
        ASSERT_NO_FATAL_FAILURE(writeProfile("", nobodysEntries()));
        const Outcome run = backup({data.string()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_FALSE(contains(run.output, "VQM1209E")) << run.output;
        EXPECT_TRUE(contains(run.output, " " + data.string() + "\n")) << run.output;
        EXPECT_TRUE(contains(run.output, "#SAVED ")) << run.output;
    }

protected:
    korvane::platform::UserIdentity mNobody;
    fs::path mClient;
    fs::path mRootOnly;
    std::string mProfile;
    std::string mGroup;  // made by the test, removed after it
};

TEST_P(TrustRoad, TheClientsRightsDecide)
{
    (this->*GetParam().run)();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustRoad,
    testing::Values(TrustCase{"RootsServerEntryFile", &TrustRoad::rootsServerEntryFile},
                    TrustCase{"PasswordRunIntoRootsDirectory", &TrustRoad::passwordRunIntoRootsDirectory},
                    TrustCase{"TraceFileInRootsDirectory", &TrustRoad::traceFileInRootsDirectory},
                    TrustCase{"CompressionInfoOfRoot", &TrustRoad::compressionInfoOfRoot},
                    TrustCase{"RestoreAttributesOntoRootsFile", &TrustRoad::restoreAttributesOntoRootsFile},
                    TrustCase{"ReadableThroughASecondGroup", &TrustRoad::readableThroughASecondGroup}),
    [](const testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

}  // namespace
