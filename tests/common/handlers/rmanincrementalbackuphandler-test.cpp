// The RMAN incremental backup on the database host: the command text rman
// reads, what happens to the instance, the temporary files and the control
// file copy for each outcome, and the stubs that later restores look for.
// rman is the recording stand-in; sqlplus is a small script of the test that
// keeps the instance's state in a file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/handlers/qel-rmanincrementalbackuphandler.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "tests/common/handlers/backup-road-test-support.h"
#include "tests/common/handlers/rman-test-support.h"

namespace roadtest {
namespace {

namespace fs = std::filesystem;

using rmantest::readAll;

// Bases are destroyed in reverse order, so OracleHost puts the environment back before BackupRoad
// goes.
class RmanBackup : public BackupRoad, protected rmantest::OracleHost {
protected:
    void SetUp() override
    {
        // The base comes first and installOracleHost second: the latter creates oh/dbs and sets
        // mTools, and the files written below need both.
        BackupRoad::SetUp();
        // The temporary-file query answers the file "tempfiles".
        installOracleHost(mDir, R"SH(*'v$tempfile'*) cat "$d/tempfiles" 2>/dev/null ;;
)SH");
        fs::create_directories(mDir + "/dump");
        // Two control files are named so that ParameterFileNamesOnlyTheCopy can see them replaced.
        // The dump directory is the one created just above; RmanBackupEarly adds a missing one to
        // this file.
        std::ofstream(mDir + "/oh/dbs/initTST.ora")
            << "db_name = TST\ncontrol_files = ('/ora/cntrl1.ctl', '/ora/cntrl2.ctl')\nuser_dump_dest = " << mDir
            << "/dump\n";
        mCopy = mDir + "/cntrl.copy";
        std::ofstream(mCopy) << "copy";
        // Blanks, a tab and an empty line surround three names. /ora/temp.dbf is also in the
        // temporary-file answer below, so it must drop out of the rman command but still be
        // reported.
        std::ofstream(mDir + "/datafiles") << "  /ora/system.dbf \n\n/ora/temp.dbf\n\t/ora/users.dbf\n";
        std::ofstream(mTools + "/tempfiles") << "/ora/temp.dbf\n";
        // Goes through setVariable so that the earlier value is kept; RmanBackupEarly relies on
        // this when it overwrites the variable with a plain setenv.
        setVariable("VORN_BACKUP_CONTROLFILE", mCopy);
    }

    // A request that is valid as it stands, so each test changes only what it is about.
    // Incremental type 2 means no "cumulative" in the command. No server is set, so a test that
    // expects stubs has to add one.
    QEL_RMANIncrementalBackupMessage request()
    {
        QEL_RMANIncrementalBackupMessage message{QEL_CString("KORVANEBACKUP001")};
        message.setLevel(1);
        message.setChannels(2);
        message.setIncrementalType(2);
        message.setProfilePath(QEL_CString("/sap/initTST.utl"));
        message.setDatafileListPath(QEL_CString((mDir + "/datafiles").c_str()));
        message.setCatalogUser(QEL_CString("rcat"));
        message.setCatalogPassword(QEL_CString("cat-secret"));
        message.setCatalogConnectString(QEL_CString("RCATDB"));
        return message;
    }

    void rmanAnswers(int code, const std::string& output)
    {
        std::ofstream(mTools + "/rman.rc") << code << "\n";
        std::ofstream(mTools + "/rman.out") << output;
    }

    // Builds a new handler for each request, with an empty connector pointer, and lets exceptions
    // through to the test.
    int32_t handle(const QEL_RMANIncrementalBackupMessage& message)
    {
        QEL_RMANIncrementalBackupHandler handler(std::shared_ptr<QEL_DravikConnector>(), dataMover());
        return handler.handleRequest(message);
    }

    // TMPDIR points to this directory, so a parameter or command file left behind by a request
    // would show here. is_empty throws if the directory itself is gone.
    bool tmpEmpty() { return fs::is_empty(mTmp); }
    std::vector<std::string> textLines() { return mpLog->texts(-1); }

    // The control file copy. Whether it still exists after a request shows how far the handler
    // got: it stays after an early refusal and goes with every later outcome tested here.
    std::string mCopy;
};

struct TextCase {
    const char* name;
    int32_t channels;
    int32_t type;
    std::vector<std::string> names;
    std::vector<std::string> tempFiles;
    // The test also supplies the "run {" line, so this text starts with the first allocate line.
    std::string expected;  // behind the two connect lines
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no fixture with a host: commandText is static and builds its result from its arguments
// alone.
class CommandText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CommandText, IsWhatRmanReads)
{
    const TextCase& c = GetParam();
    QEL_RMANIncrementalBackupMessage message{QEL_CString("KORVANEBACKUP001")};
    message.setLevel(1);
    message.setChannels(c.channels);
    message.setIncrementalType(c.type);
    message.setProfilePath(QEL_CString("/sap/initTST.utl"));
    message.setCatalogUser(QEL_CString("rcat"));
    message.setCatalogConnectString(QEL_CString("RCATDB"));
    message.setBackupOptions(QEL_CString("filesperset 4"));
    // The password is an argument of its own and is not set in the message; it appears in double
    // quotes in the connect line. The options land between "backup" and "incremental", so without
    // options two blanks stand there, as the success test expects.
    EXPECT_EQ(QEL_RMANIncrementalBackupHandler::commandText(message, c.names, c.tempFiles, "pw"),
              "connect target /\nconnect catalog rcat/\"pw\"@RCATDB\nrun {\n" + c.expected);
}

// Channels are numbered from c1, so 3 gives c1 to c3, and type 1 adds "cumulative" where type 2
// does not. The comma stands in front of each name but the first one written: when the leading
// /ora/temp.dbf is left out, /ora/a.dbf follows without a comma.
INSTANTIATE_TEST_SUITE_P(
    Requests, CommandText,
    ::testing::Values(
        TextCase{
            "ThreeChannelsCumulative",
            3,
            1,
            {"/ora/a.dbf", "/ora/b.dbf"},
            {},
            "allocate channel 'c1' type SBT parms 'ENV=(VORN_PROFILE=/sap/initTST.utl,VORN_BID=KORVANEBACKUP001)';\n"
            "allocate channel 'c2' type SBT parms 'ENV=(VORN_PROFILE=/sap/initTST.utl,VORN_BID=KORVANEBACKUP001)';\n"
            "allocate channel 'c3' type SBT parms 'ENV=(VORN_PROFILE=/sap/initTST.utl,VORN_BID=KORVANEBACKUP001)';\n"
            "backup filesperset 4 incremental level=1 cumulative tag KORVANEBACKUP001 datafile \n"
            "'/ora/a.dbf'\n,'/ora/b.dbf'\n;\n}\n"},
        TextCase{
            "DifferentialHasNoCumulative",
            1,
            2,
            {"/ora/a.dbf"},
            {},
            "allocate channel 'c1' type SBT parms 'ENV=(VORN_PROFILE=/sap/initTST.utl,VORN_BID=KORVANEBACKUP001)';\n"
            "backup filesperset 4 incremental level=1 tag KORVANEBACKUP001 datafile \n'/ora/a.dbf'\n;\n}\n"},
        TextCase{
            "TemporaryFileLeftOut",
            1,
            2,
            {"/ora/temp.dbf", "/ora/a.dbf"},
            {"/ora/temp.dbf"},
            "allocate channel 'c1' type SBT parms 'ENV=(VORN_PROFILE=/sap/initTST.utl,VORN_BID=KORVANEBACKUP001)';\n"
            "backup filesperset 4 incremental level=1 tag KORVANEBACKUP001 datafile \n'/ora/a.dbf'\n;\n}\n"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The names keep the order of the file, and /ora/temp.dbf is still among them: leaving out
// temporary files is the work of commandText, not of readNames.
TEST_F(RmanBackup, ListFileDropsBlankLinesAndSurroundingBlanks)
{
    EXPECT_EQ(QEL_RMANIncrementalBackupHandler::readNames(QEL_CString((mDir + "/datafiles").c_str())),
              (std::vector<std::string>{"/ora/system.dbf", "/ora/temp.dbf", "/ora/users.dbf"}));
}

// The instance mounts on the copy alone; the other parameters stay, and the
// file is private to this user.
TEST_F(RmanBackup, ParameterFileNamesOnlyTheCopy)
{
    QEL_RMANIncrementalBackupHandler handler(std::shared_ptr<QEL_DravikConnector>(), dataMover());
    const std::string name = str(handler.createParameterFile());
    const std::string text = readAll(name);
    EXPECT_NE(text.find(mCopy), std::string::npos) << text;
    // The original control file must be gone, not merely joined by the copy; "TST" from db_name
    // shows that the other parameters were carried over.
    EXPECT_EQ(text.find("cntrl1.ctl"), std::string::npos) << text;
    EXPECT_NE(text.find("TST"), std::string::npos) << text;
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // createParameterFile is called on its own here, without a request around it, so the test
    // removes the file itself.
    fs::remove(name);
}

// Success: every name gets its "#SAVED" line and one stub per server, the
// temporary file with ":tmp"; the instance is down again and nothing of the
// request is left on disk.
TEST_F(RmanBackup, SuccessWritesStubsAndSavedLines)
{
    // A backup run gives the data mover its session factory.
    file("a", "alpha");
    // An id of its own keeps this first run out of the checks below, which count "#SAVED
    // KORVANEBACKUP001" and query KORVANEBACKUP001*.
    mSettings.backupId = "KORVANEBACKUP000";
    ASSERT_EQ(runBackup(), 0);
    // Four kinds of output line. The checks below want the channel line in the log once, and the
    // prompt line and the RMAN-06554 line not at all.
    rmanAnswers(0, "Recovery Manager\nRMAN> backup\nRMAN-06554: noise\nchannel c1: done\n");
    QEL_RMANIncrementalBackupMessage message = request();
    message.addServer(serverInfo());
    // Started after the preparing backup, so the trace examined below is that of this request.
    zarntest::TraceCapture trace;
    EXPECT_EQ(handle(message), 0);

    const std::string stdinText = readAll(mTools + "/rman.1.stdin");
    EXPECT_EQ(
        stdinText,
        "connect target /\nconnect catalog rcat/\"cat-secret\"@RCATDB\nrun {\n"
        "allocate channel 'c1' type SBT parms 'ENV=(VORN_PROFILE=/sap/initTST.utl,VORN_BID=KORVANEBACKUP001)';\n"
        "allocate channel 'c2' type SBT parms 'ENV=(VORN_PROFILE=/sap/initTST.utl,VORN_BID=KORVANEBACKUP001)';\n"
        "backup  incremental level=1 tag KORVANEBACKUP001 datafile \n'/ora/system.dbf'\n,'/ora/users.dbf'\n;\n}\n");
    // rman gets no arguments: the command with the password reaches it through standard input,
    // where a process listing does not show it.
    EXPECT_EQ(readAll(mTools + "/rman.1.argv"), "");
    EXPECT_NE(readAll(mTools + "/rman.1.env").find("NLS_LANG=AMERICAN_AMERICA.US7ASCII\n"), std::string::npos);
    EXPECT_EQ(trace.text().find("cat-secret"), std::string::npos);
    // The masked form must be present as well, so that a trace without the connect line could not
    // pass for one that hides the password.
    EXPECT_NE(trace.text().find("rcat/\"***\"@RCATDB"), std::string::npos);
    // Goes through the recorded sqlplus calls by number, from 1 up to the first number that has no
    // file.
    for (int n = 1; exists("sqlplus." + std::to_string(n) + ".argv"); ++n) {
        EXPECT_EQ(readAll(mTools + "/sqlplus." + std::to_string(n) + ".argv").find("cat-secret"), std::string::npos);
    }

    std::vector<std::string> texts = textLines();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "channel c1: done"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "RMAN> backup"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "RMAN-06554: noise"), 0);
    for (const char* name : {"/ora/system.dbf", "/ora/temp.dbf", "/ora/users.dbf"}) {
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("\n#SAVED KORVANEBACKUP001 ") + name + "\n"), 1)
            << name;
    }
    EXPECT_EQ(mpLog->texts(7542).size(), 1u);
    // state() also answers "down" when no state file exists, so this accepts an instance never
    // mounted as well as one shut down again.
    EXPECT_EQ(state(), "down\n");
    EXPECT_FALSE(fs::exists(mCopy));
    EXPECT_TRUE(tmpEmpty());

    QEL_List<QEL_SessionFactory::MetaInfoKey> found;
    dataMover().requireSessionFactory()->queryIncrementalStubs(serverInfo(), QEL_CString("KORVANEBACKUP001*"), found);
    std::vector<std::string> descriptions;
    for (int32_t i = 0; i < found.size(); ++i) {
        descriptions.push_back(str(found.get(i).mDescription));
    }
    // Sorted so that the result does not depend on the order in which the query returns the stubs.
    std::sort(descriptions.begin(), descriptions.end());
    // The part behind the colon is the level for a real data file and "tmp" for the temporary one:
    // system.dbf and users.dbf give ":1" twice, temp.dbf gives ":tmp".
    EXPECT_EQ(descriptions,
              (std::vector<std::string>{"KORVANEBACKUP001:1", "KORVANEBACKUP001:1", "KORVANEBACKUP001:tmp"}));
}

struct FailureCase {
    const char* name;
    // The exit code and the output are set separately, because either one alone must be able to
    // make the run count as failed.
    int rc;
    const char* output;
    size_t cancelled;  // 7550 messages
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class RmanBackupFailure : public RmanBackup, public ::testing::WithParamInterface<FailureCase> {};

// A failed or cancelled rman run is no exception: "#ERROR" for every name,
// no stub, the instance down, the files gone and the answer 2.
TEST_P(RmanBackupFailure, GivesErrorLinesAndCodeTwo)
{
    const FailureCase& c = GetParam();
    rmanAnswers(c.rc, c.output);
    EXPECT_EQ(handle(request()), 2);
    std::vector<std::string> texts = textLines();
    for (const char* name : {"/ora/system.dbf", "/ora/temp.dbf", "/ora/users.dbf"}) {
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("\n#ERROR ") + name + "\n"), 1) << name;
    }
    // Looks for "#SAVED" anywhere in a text and with any name, which is wider than the exact
    // "#ERROR" lines above.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("#SAVED") != std::string::npos; }),
              0);
    EXPECT_EQ(mpLog->texts(7550).size(), c.cancelled);
    EXPECT_EQ(state(), "down\n");
    EXPECT_FALSE(fs::exists(mCopy));
    EXPECT_TRUE(tmpEmpty());
}

// In the first row rman exits with 0 and only the RMAN-03009 text tells of the cancellation, which
// also brings message 7550 once. In the second row the exit code is 1 and no 7550 is expected.
INSTANTIATE_TEST_SUITE_P(Runs, RmanBackupFailure,
                         ::testing::Values(FailureCase{"CancelledWithExitZero", 0, "RMAN-03009: backup cancelled\n", 1},
                                           FailureCase{"ExitOne", 1, "RMAN-00571: error\n", 0}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RmanBackup, RunningInstanceIsLeftAloneAndFilesGo)
{
    std::ofstream(mTools + "/state") << "mounted\n";
    try {
        handle(request());
        ADD_FAILURE() << "no exception";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMessage().getNumber(), 7549);
    }
    // The count file appears with the first call, so its absence means that rman was never
    // started.
    EXPECT_FALSE(exists("rman.count"));
    EXPECT_EQ(state(), "mounted\n");
    // The exception does not keep the request's files: the copy and the temporary files go, while
    // the mounted instance stays as it was.
    EXPECT_FALSE(fs::exists(mCopy));
    EXPECT_TRUE(tmpEmpty());
}

struct EarlyCase {
    const char* name;
    const char* copy;  // VORN_BACKUP_CONTROLFILE; "@" for the fixture's copy
    // A null pointer adds no line to the instance's parameter file, which then names only the
    // existing dump directory from SetUp.
    const char* dumpDest;
    int32_t number;
};

void PrintTo(const EarlyCase& c, std::ostream* os)
{
    *os << c.name;
}

class RmanBackupEarly : public RmanBackup, public ::testing::WithParamInterface<EarlyCase> {};

// Before the parameter file exists nothing is started, removed or answered.
TEST_P(RmanBackupEarly, StartsNothing)
{
    const EarlyCase& c = GetParam();
    if (std::string(c.copy) != "@") {
        // A plain setenv is enough, since SetUp has already kept the earlier value and the
        // fixture's destructor puts it back.
        QEL_System::setenv("VORN_BACKUP_CONTROLFILE", c.copy);
    }
    if (c.dumpDest != nullptr) {
        // Appended, so the valid user_dump_dest stays and the missing background_dump_dest is the
        // only thing that can fail.
        std::ofstream(mDir + "/oh/dbs/initTST.ora", std::ios::app) << "background_dump_dest = " << c.dumpDest << "\n";
    }
    try {
        handle(request());
        ADD_FAILURE() << "no exception";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMessage().getNumber(), c.number);
    }
    EXPECT_FALSE(exists("sqlplus.count"));
    EXPECT_FALSE(exists("rman.count"));
    // This matters most in the "@" row, where the variable names this very file and the handler
    // could have removed it.
    EXPECT_TRUE(fs::exists(mCopy));
    EXPECT_TRUE(tmpEmpty());
}

INSTANTIATE_TEST_SUITE_P(Requests, RmanBackupEarly,
                         ::testing::Values(EarlyCase{"NoControlFileCopy", "", nullptr, 7548},
                                           EarlyCase{"MissingControlFileCopy", "/nonexistent/cntrl.copy", nullptr,
                                                     7544},
                                           EarlyCase{"MissingDumpDirectory", "@", "/nonexistent/bdump", 9200}),
                         [](const ::testing::TestParamInfo<EarlyCase>& info) { return std::string(info.param.name); });

struct UnfitCase {
    const char* name;
    // Receives both the message and the path of the list file, so a row can spoil either one. The
    // lambdas in the table capture nothing and therefore convert to this plain function pointer.
    void (*spoil)(QEL_RMANIncrementalBackupMessage&, const std::string& listFile);
};

void PrintTo(const UnfitCase& c, std::ostream* os)
{
    *os << c.name;
}

class RmanBackupUnfit : public RmanBackup, public ::testing::WithParamInterface<UnfitCase> {};

// A text that would change the command fails the request before the
// instance is touched or rman starts; the request's files still go.
TEST_P(RmanBackupUnfit, IsRefusedBeforeTheMount)
{
    QEL_RMANIncrementalBackupMessage message = request();
    // The path is the one request() put into the message, so a line appended to the list reaches
    // the handler.
    GetParam().spoil(message, mDir + "/datafiles");
    EXPECT_THROW(handle(message), QEL_Exception);
    // sqlplus has not run even once, so the texts are checked before the instance is so much as
    // asked for its state.
    EXPECT_FALSE(exists("sqlplus.count"));
    EXPECT_FALSE(exists("rman.count"));
    // Unlike in RmanBackupEarly the copy is gone: these refusals come at a stage where the handler
    // already cleans up after the request.
    EXPECT_FALSE(fs::exists(mCopy));
    EXPECT_TRUE(tmpEmpty());
}

INSTANTIATE_TEST_SUITE_P(Texts, RmanBackupUnfit,
                         ::testing::Values(UnfitCase{"DatafileWithQuote",
                                                     [](QEL_RMANIncrementalBackupMessage&, const std::string& list) {
                                                         // The names stand in single quotes in the command,
                                                         // so the quote after x would end the name and the
                                                         // semicolon the backup statement. The three good
                                                         // names stay in the list, so one bad name refuses
                                                         // the whole request.
                                                         std::ofstream(list, std::ios::app) << "/ora/x'; delete;\n";
                                                     }},
                                           UnfitCase{"DatafileWithDoubleQuote",
                                                     [](QEL_RMANIncrementalBackupMessage&, const std::string& list) {
                                                         std::ofstream(list, std::ios::app) << "/ora/x\".dbf\n";
                                                     }},
                                           UnfitCase{"ProfileWithComma",
                                                     [](QEL_RMANIncrementalBackupMessage& m, const std::string&) {
                                                         // The profile stands in the comma-separated ENV
                                                         // list, so this comma would put a second VORN_BID in
                                                         // front of the real one.
                                                         m.setProfilePath(QEL_CString("/sap/a,VORN_BID=X"));
                                                     }},
                                           UnfitCase{"ProfileWithParenthesis",
                                                     [](QEL_RMANIncrementalBackupMessage& m, const std::string&) {
                                                         // The parenthesis would close the ENV=( list before
                                                         // VORN_BID is given.
                                                         m.setProfilePath(QEL_CString("/sap/a)"));
                                                     }},
                                           UnfitCase{"OptionsWithSemicolon",
                                                     [](QEL_RMANIncrementalBackupMessage& m, const std::string&) {
                                                         // Options go into the command without quotes, so a
                                                         // semicolon would end the backup statement and the
                                                         // rest would be a statement of its own.
                                                         m.setBackupOptions(QEL_CString("x; delete noprompt backup"));
                                                     }},
                                           UnfitCase{"OptionsWithLineEnd",
                                                     [](QEL_RMANIncrementalBackupMessage& m, const std::string&) {
                                                         m.setBackupOptions(QEL_CString("x\ndelete noprompt backup"));
                                                     }},
                                           UnfitCase{"PasswordWithDoubleQuote",
                                                     [](QEL_RMANIncrementalBackupMessage& m, const std::string&) {
                                                         // The password stands in double quotes in the
                                                         // connect line, and this one would end it after
                                                         // "pw".
                                                         m.setCatalogPassword(QEL_CString("pw\"x"));
                                                     }},
                                           UnfitCase{"ConnectWithLineEnd",
                                                     [](QEL_RMANIncrementalBackupMessage& m, const std::string&) {
                                                         // The connect string ends its line in the command,
                                                         // so a line end inside it would turn "host" into a
                                                         // separate line that rman reads as input.
                                                         m.setCatalogConnectString(QEL_CString("RCAT\nhost"));
                                                     }}),
                         [](const ::testing::TestParamInfo<UnfitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace roadtest
