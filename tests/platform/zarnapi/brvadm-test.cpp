// The brvadm command line over a root written by the library.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/zarnapi/brv-childprocess.h"
#include "platform/zarnapi/brv-file.h"
#include "zarnapi-fixture.h"

// Runs the administration program as a child process and checks its exit code and printed text,
// over a root filled by the library or by the program itself. run() is the path to the program
// here: arguments and one line of input go in, the whole output and the exit code come back, so
// tests can alternate program runs with library calls on the same root. Later tests also ask the
// admin object for the same check directly, once per commit of a writer process and once with a
// stray file planted in the data directory.
class BrvadmTest : public ZarnapiTest {
protected:
    // Runs brvadm with input on standard input; returns its exit code and output.
    int run(const std::vector<std::string>& args, const std::string& input, std::string& output)
    {
        std::vector<std::string> argv = {BRVADM_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        BRV_ChildProcess p;
        EXPECT_TRUE(p.start(argv, true));
        // With empty input nothing is written, so the program meets end of input at once; the
        // empty-password check below depends on this.
        if (!input.empty())
            p.writeLine(input);
        // Closed before any reading, since a program that reads its input to the end would
        // otherwise wait for more while this side waits for output.
        p.closeInput();
        output.clear();
        std::string line;
        // The output is drained before wait(): a child blocked on a full pipe would never exit if
        // it were waited for first.
        while (p.readLine(line))
            output += line + "\n";
        return p.wait();
    }
};

TEST_F(BrvadmTest, AdministersARootAndVerifiesWhatTheLibraryWrote)
{
    std::string out;
    uint32_t h = open();
    store(h, "\\one", bytes(5000, 1), "first");
    // An empty object still counts as an object: verify must report 2 objects but 5000 + 0 = 5000
    // bytes.
    store(h, "\\two", "", "empty");
    brvLogEventRec ev{"hello log", 3, {}};
    ASSERT_EQ(brvLogEvent(h, &ev), BRV_RC_OK);

    EXPECT_EQ(run({"verify", mRoot}, "", out), 0) << out;
    EXPECT_NE(out.find("verify: 2 objects, 5000 bytes, ok"), std::string::npos) << out;
    EXPECT_EQ(run({"list-objects", mRoot, "--node", "alpha", "--fs", "FS"}, "", out), 0);
    EXPECT_NE(out.find("\\one\t5000\tSTANDARD"), std::string::npos) << out;
    EXPECT_EQ(run({"list-fs", mRoot}, "", out), 0);
    // The node was given as "alpha" on the command line above, yet listings and the log show it in
    // upper case.
    EXPECT_NE(out.find("ALPHA\tFS\tVORNV3\trr"), std::string::npos) << out;
    EXPECT_EQ(run({"actlog", mRoot}, "", out), 0);
    EXPECT_NE(out.find(" ALPHA 3 hello log"), std::string::npos) << out;

    // The password travels on standard input, not among the arguments. The open that follows
    // proves that the library accepts a node the program made.
    EXPECT_EQ(run({"add-node", mRoot, "delta"}, "Delta-Pass-1", out), 0) << out;
    uint32_t d = 0;
    EXPECT_EQ(tryOpen(d, OpenArgs{"delta", "Delta-Pass-1"}), BRV_RC_OK);
    std::string pwFile = mDir + "/pw";
    std::ofstream(pwFile) << "New-Pass-2\n";
    // The file ends in a newline that is not part of the password: the open with the bare
    // "New-Pass-2" below must succeed, after the old password has been refused.
    EXPECT_EQ(run({"set-node", mRoot, "delta", "--password-file", pwFile, "--archive-delete", "no"}, "", out), 0);
    EXPECT_EQ(tryOpen(d, OpenArgs{"delta", "Delta-Pass-1"}), BRV_RC_LOGON_REFUSED);
    EXPECT_EQ(tryOpen(d, OpenArgs{"delta", "New-Pass-2"}), BRV_RC_OK);
    // The password itself stays right; the expiry alone turns the answer from OK to expired.
    EXPECT_EQ(run({"set-node", mRoot, "delta", "--expired", "yes"}, "", out), 0);
    EXPECT_EQ(tryOpen(d, OpenArgs{"delta", "New-Pass-2"}), BRV_RC_PASSWD_EXPIRED);
    brvTerminate(d);
    EXPECT_EQ(run({"list-nodes", mRoot}, "", out), 0);
    // Both set-node calls show up in one line: the second named only the expiry and left
    // archive-delete at no.
    EXPECT_NE(out.find("DELTA\tarchive-delete=no\tbackup-delete=no\texpired=yes"), std::string::npos) << out;

    // The store below names no class, so finding WEEK on its row proves that --default took
    // effect.
    EXPECT_EQ(run({"define-mc", mRoot, "WEEK", "--retver", "7", "--default"}, "", out), 0) << out;
    uint64_t id = store(open(), "\\three", "x");  // settings are read when a session opens
    BRV_Catalogue::ObjectRow row;
    ASSERT_TRUE(mAdmin->object(id, row));
    EXPECT_EQ(row.mc, "WEEK");
    EXPECT_EQ(run({"dump-object", mRoot, std::to_string(id)}, "", out), 0);
    EXPECT_NE(out.find("class       WEEK"), std::string::npos) << out;

    EXPECT_NE(run({"add-node", mRoot, "delta"}, "again", out), 0);  // exists
    EXPECT_NE(run({"add-node", mRoot, "epsilon"}, "", out), 0);     // empty password
    EXPECT_NE(run({"verify", mDir + "/nowhere"}, "", out), 0);
}

TEST_F(BrvadmTest, InitRootStoreAndFetchThroughTheLibrary)
{
    std::string out;
    std::string root = mDir + "/second";
    EXPECT_EQ(run({"init-root", root, "SERVERNAME=SECOND", "FSYNC=no", "PWITERATIONS=1000"}, "", out), 0) << out;
    // Owner access only: group and others get no rights on the root directory.
    EXPECT_EQ(BRV_File::fileMode(root), 0700u);
    EXPECT_NE(run({"init-root", root}, "", out), 0);  // not on an existing root
    EXPECT_EQ(run({"add-node", root, "zeta"}, "Zeta-Pass-3", out), 0) << out;
    std::string opt = mDir + "/second.opt";
    // Administration commands take the root directory, while store and fetch take an option file
    // that leads the library to the root, plus the node and its password.
    std::ofstream(opt) << "SERVERNAME SECOND\nSTOREROOT " << root << "\nNODENAME ZETA\n";
    std::string in = mDir + "/in.bin", back = mDir + "/back.bin";
    std::string data = bytes(600000, 4);
    std::ofstream(in, std::ios::binary) << data;
    ASSERT_EQ(run({"store", opt, "zeta", "FS", "\\\\.\\dir", "\\file", in, "--descr", "demo"}, "Zeta-Pass-3", out), 0)
        << out;
    // The first line that store prints is the object's id, which fetch needs; hence the ASSERT on
    // the run before it.
    std::string id = out.substr(0, out.find('\n'));
    ASSERT_EQ(run({"fetch", opt, "zeta", id, back}, "Zeta-Pass-3", out), 0) << out;
    std::string got;
    ASSERT_TRUE(BRV_File::readWhole(back, got));
    EXPECT_EQ(got, data);
    EXPECT_NE(run({"fetch", opt, "zeta", id, back}, "wrong", out), 0);
    EXPECT_EQ(run({"verify", root}, "", out), 0) << out;
}

// verify while another process commits object after object: each check reads
// the catalogue between commits, and none may report a healthy store as bad.
struct VerifyWhileCommittingCase {
    // Becomes part of the test's name, so letters, digits and underscores are the characters it
    // may hold.
    const char* name;
    bool tool;  // through the brvadm program, else through the admin object
};

// Found by gtest through the argument's type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const VerifyWhileCommittingCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrvadmVerifyTest : public BrvadmTest, public ::testing::WithParamInterface<VerifyWhileCommittingCase> {};

TEST_P(BrvadmVerifyTest, FindsNoFaultInAStoreBeingWritten)
{
    const VerifyWhileCommittingCase& c = GetParam();
    // Fewer rounds for the tool, where every check starts a new process.
    const int kCommits = c.tool ? 60 : 300;
    BRV_ChildProcess writer;
    ASSERT_TRUE(writer.start({ZARNAPI_TEST_HELPER, mOptFile, "alpha", std::to_string(kCommits), "busy", "each"}, true));
    ASSERT_TRUE(writer.writeLine(kAlphaPw));
    int checks = 0;
    // The loop ends at the first line that lacks the prefix "stored " and leaves it in line, where
    // the closing report is checked afterwards.
    std::string line;
    // One check after each commit the writer reports; it goes on committing
    // meanwhile, so checks and commits overlap.
    while (writer.readLine(line) && line.rfind("stored ", 0) == 0) {
        ++checks;
        if (c.tool) {
            std::string out;
            EXPECT_EQ(run({"verify", mRoot}, "", out), 0) << out;
        } else {
            BRV_Admin::VerifyReport report = mAdmin->verify();
            // The message is evaluated only on failure, so front() is not called for a report that
            // is ok.
            EXPECT_TRUE(report.ok()) << report.problems.front();
        }
    }
    EXPECT_EQ(line, "done 0 0");
    EXPECT_EQ(writer.wait(), 0);
    // Guards against a loop that stopped early and so checked little: 60 commits must have given
    // 60 checks.
    EXPECT_EQ(checks, kCommits);
    // With the writer gone the count is settled, and each commit must have left exactly one
    // object.
    BRV_Admin::VerifyReport final = mAdmin->verify();
    EXPECT_TRUE(final.ok());
    EXPECT_EQ(final.objects, static_cast<uint64_t>(kCommits));
}

INSTANTIATE_TEST_SUITE_P(Checks, BrvadmVerifyTest,
                         ::testing::Values(VerifyWhileCommittingCase{"AdminObject", false},
                                           VerifyWhileCommittingCase{"Tool", true}),
                         [](const ::testing::TestParamInfo<VerifyWhileCommittingCase>& info) {
                             return std::string(info.param.name);
                         });

// A data file that no id ever named is still found while the store is quiet.
TEST_F(BrvadmTest, VerifyReportsAnOrphanDataFile)
{
    uint32_t h = open();
    store(h, "\\one", "x");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before verify looks.
    std::ofstream(mRoot + "/data/999999") << "stray";
    BRV_Admin::VerifyReport report = mAdmin->verify();
    // Exactly one problem: the stored object must not be reported too. ASSERT, because the next
    // line indexes the list.
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0], "data file 999999 belongs to no object");
}
