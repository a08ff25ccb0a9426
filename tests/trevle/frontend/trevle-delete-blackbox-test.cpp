// The built trevle program in delete runs, plain and started as rodavezid by
// SAP HANA: files backed up by trevle itself are deleted against the
// stand-in daemon (served from this test process) and a stand-in storage
// root, with the result lines of both modes; HANA's restore and inquiry of
// files named in its own list forms; and the first password run of a new
// installation, whose server-entry file does not exist yet.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/pipeline/qel-zarntask.h"
#include "standin-dravik/standin-dravik.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/trevle/frontend/trevle-blackbox-support.h"

namespace {

using trevletest::contains;
using trevletest::readFile;

const char* const kBid = "TSTBCK0000000001";

class DeleteBlackBox : public trevletest::BlackBox {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(trevletest::BlackBox::SetUp());
        writeOptionFile("TESTSRV");
        linkHanaProgram();
    }

    bool heardStart(const std::string& start)
    {
        const std::vector<std::string> transcript = mpStandin->transcript();
        return std::any_of(transcript.begin(), transcript.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    // Files of their own, backed up by trevle under kBid.
    std::vector<std::string> backUp(const std::vector<std::string>& names)
    {
        std::vector<std::string> files;
        std::ofstream list(mDir + "/L");
        for (const std::string& name : names) {
            files.push_back(mDir + "/" + name);
            std::ofstream(files.back()) << "bytes of " << name;
            list << files.back() << "\n";
        }
        list.close();
        standin::Settings s = settings();
        s.files = files;
        s.backupId = kBid;
        startStandin(s);
        int32_t code = -1;
        const std::string out = run(mBin + "/trevle", {"-f", "backup", "-p", mProfile, "-i", mDir + "/L"}, {}, code);
        EXPECT_EQ(code, 0) << out << heard();
        mpStandin.reset();
        return files;
    }
    void startDeleteStandin() { startStandin(settings()); }
    // trevle as HANA starts it on the list: what it says, the exit code and
    // the text of its output file.
    std::string runHana(const std::string& function, const std::string& list, int32_t& exitCode, std::string& o)
    {
        const std::string output = mDir + "/O";
        const std::string out = run(mDir + "/rodavezid", {"-f", function, "-p", mProfile, "-i", list, "-o", output},
                                    {"SAPSYSTEMNAME=TST"}, exitCode);
        o = readFile(output);
        return out;
    }
    size_t stored() { return objects(zarntest::str(QEL_ZarnTask::dataFilespaceName())).size(); }
};

TEST_F(DeleteBlackBox, DeletesTheFileAndReportsTheUnknownBackupAfterTheRun)
{
    const std::vector<std::string> files = backUp({"a", "b"});
    const size_t before = stored();
    std::ofstream(mDir + "/D") << kBid << " " << files[0] << "\nTSTBCK9999999999 x\n";
    startDeleteStandin();
    int32_t code = -1;
    const std::string out = run(mBin + "/trevle", {"-f", "delete", "-p", mProfile, "-i", mDir + "/D"}, {}, code);
    EXPECT_EQ(code, 1) << out << heard();
    EXPECT_EQ(stored(), before - 1) << out;
    EXPECT_TRUE(heardStart("Delete_OK")) << heard();
    EXPECT_TRUE(contains(out, "#NOTFOUND TSTBCK9999999999\n")) << out;
}

TEST_F(DeleteBlackBox, HanaReportsTheDeletedAndTheUnknownFile)
{
    const std::vector<std::string> files = backUp({"a"});
    std::ofstream(mDir + "/D") << "#EBID \"" << kBid << "\" \"" << files[0] << "\"\n#EBID \"TSTBCK9999999999\" \""
                               << mDir << "/x\"\n";
    startDeleteStandin();
    int32_t code = -1;
    std::string o;
    const std::string out = runHana("delete", mDir + "/D", code, o);
    EXPECT_EQ(code, 0) << out << o << heard();
    EXPECT_TRUE(contains(o, "#DELETED \"" + std::string(kBid) + "\" \"" + files[0] + "\"\n")) << o << out;
    EXPECT_TRUE(contains(o, "#NOTFOUND  \"TSTBCK9999999999\" \"" + mDir + "/x\"\n")) << o << out;
    EXPECT_EQ(stored(), 0u);
}

// The first deletion fails: its file gets the error line, the two after it
// are left and said so, and the daemon hears the error reply; HANA reads
// the lines, so the run itself ends well.
TEST_F(DeleteBlackBox, HanaFirstDeletionFailing)
{
    const std::vector<std::string> files = backUp({"f1", "f2", "f3"});
    std::ofstream d(mDir + "/D");
    for (const std::string& file : files) {
        d << "#EBID \"" << kBid << "\" \"" << file << "\"\n";
    }
    d.close();
    writeOptionFile("TESTSRV", "FAULT brvDeleteObj 1 2302 157\n");
    startDeleteStandin();
    int32_t code = -1;
    std::string o;
    const std::string out = runHana("delete", mDir + "/D", code, o);
    EXPECT_EQ(code, 0) << out << o << heard();
    EXPECT_TRUE(heardStart("Delete_Err")) << heard();
    const size_t error = o.find("#ERROR  \"" + std::string(kBid) + "\" \"");
    ASSERT_NE(error, std::string::npos) << o << out;
    size_t notDeleted = 0;
    for (size_t at = o.find("#NOTDELETED \""); at != std::string::npos; at = o.find("#NOTDELETED \"", at + 1)) {
        EXPECT_GT(at, error) << o;
        ++notDeleted;
    }
    EXPECT_EQ(notDeleted, 2u) << o;
    EXPECT_FALSE(contains(o, "#DELETED")) << o;
    EXPECT_EQ(stored(), 3u);
}

// HANA names the file to restore by an #EBID line and reads the result line
// with the file quoted.
TEST_F(DeleteBlackBox, HanaRestoresAFileNamedByItsBackupId)
{
    const std::vector<std::string> files = backUp({"a"});
    const std::string bytes = readFile(files[0]);
    std::filesystem::remove(files[0]);
    std::ofstream(mDir + "/R") << "#EBID \"" << kBid << "\" \"" << files[0] << "\"\n";
    standin::Settings s = settings();
    s.restores = {{kBid, files[0], ""}};
    startStandin(s);
    int32_t code = -1;
    std::string o;
    const std::string out = runHana("restore", mDir + "/R", code, o);
    EXPECT_EQ(code, 0) << out << o << heard();
    EXPECT_EQ(readFile(files[0]), bytes);
    EXPECT_TRUE(contains(o + out, "#RESTORED " + std::string(kBid) + " \"" + files[0] + "\"\n")) << o << out;
}

TEST_F(DeleteBlackBox, HanaInquiresEveryBackupOfAFile)
{
    const std::vector<std::string> files = backUp({"a"});
    std::ofstream(mDir + "/I") << "#NULL \"" << files[0] << "\"\n";
    standin::Settings s = settings();
    s.inquiries = {{"#NULL", files[0]}};
    s.backupIdPrefix = "TSTBCK";
    startStandin(s);
    int32_t code = -1;
    std::string o;
    const std::string out = runHana("inquire", mDir + "/I", code, o);
    EXPECT_EQ(code, 0) << out << o << heard();
    EXPECT_TRUE(contains(o + out, "#BACKUP " + std::string(kBid) + " \"" + files[0] + "\"\n")) << o << out;
}

// Only the password run creates the server-entry file, so its profile check
// lets a missing one pass while its directory exists; a backup still
// refuses it.
TEST_F(DeleteBlackBox, FirstPasswordRunWithoutTheServerEntryFile)
{
    const std::string profile = mDir + "/new.utl";
    std::string text = readFile(mProfile);
    const size_t at = text.find("CONFIG_FILE ");
    text.replace(at, text.find('\n', at) - at, "CONFIG_FILE " + mDir + "/new.vqm");
    std::ofstream(profile) << text;
    standin::Settings s = settings();
    s.passwordRequests.push_back({s.server, zarntest::kNode});
    startStandin(s);
    int32_t code = -1;
    const std::string operand = s.server + ":" + zarntest::kNode + ":" + zarntest::kPassword;
    std::string out = run(mBin + "/trevle", {"-f", "password", "-p", profile, operand}, {}, code);
    EXPECT_EQ(code, 0) << out << heard();
    EXPECT_TRUE(contains(out, "VQM0051I")) << out;
    EXPECT_TRUE(heardStart("Password_OK")) << heard();
    mpStandin.reset();
    std::ofstream(mDir + "/L") << mDir << "/L\n";
    out = run(mBin + "/trevle", {"-f", "backup", "-p", profile, "-i", mDir + "/L"}, {}, code);
    EXPECT_EQ(code, 2) << out;
    EXPECT_TRUE(contains(out, "VQM8345E")) << out;
}

}  // namespace
