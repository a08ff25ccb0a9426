// A backup driven the way the daemon's handlers drive a planner: the
// configuration is acknowledged, each session gets a stream, each result is
// recorded and the session's next stream follows, over two servers. The
// script says which attempts of which files fail. The last case sets the
// servers up from a profile and probes them on stand-in servers first.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/profiles/qel-trevleprofile.h"
#include "tests/dravik/planner/planner-test-support.h"
#include "tests/dravik/planner/standin-test-support.h"

using namespace plannertest;

namespace {

// Opens the planner's own file count to the tests, which fill the file list directly and so have
// to state the total themselves.
class CountedPara : public Para {
public:
    using Para::Para;
    void setNumFiles(int32_t count) { mNumFiles = count; }
};

// A stream in flight: the session that carries it, the number under which setfiles records its
// result, and its files. startStream queues it only after the planner has handed over at least one
// file, so items[0] exists.
struct Stream {
    int32_t session;
    int32_t index;
    std::vector<Fileinfo> items;
};

// Holds the planner, the client that records its posts, and the helpers that stand in for the
// handlers. A test sets the caller and parameters, adds servers, then files, and calls run last.
class BackupRoadTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        mpcClient = std::make_shared<RecordingClient>(0);
        mpcPlanner = QEL_CountedPointer<CountedPara>(new CountedPara(mpcClient, QEL_WString("/p")));
        mpcPlanner->set_bi_function("backup");
        mpcPlanner->editParameters().database_type = QEL_Para::DB_TREVLE;
        mpcPlanner->set_bid(QEL_WString("C11___A0K1ABCDEF"));
        // Two sessions match the two servers of one session each that the tests add, so both
        // servers are busy while both streams run.
        mpcPlanner->editParameters().sessions = 2;
    }
    // Adds a server in the state a successful probe would leave: available, usable and with its
    // one session granted. Its single management class is named after it, SRV1_MC for SRV1, and
    // goes on the archive or the backup list according to the flag.
    void addServer(const char* pName, bool archive)
    {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(pName), 0);
        pServer->setSessions(1);
        pServer->setGrantedSessions(1);
        pServer->setAvailable(true);
        pServer->setUsableForBackup(true);
        pServer->setUsableForArchive(true);
        const std::string className = std::string(pName).append("_MC");
        if (archive) {
            pServer->addArchiveMgmtClass(QEL_CString(className.c_str()));
        } else {
            pServer->addBackupMgmtClass(QEL_CString(className.c_str()));
        }
        pServer->setMgmtClassAvailable(QEL_WString(className.c_str()));
        mpcPlanner->addBrevikserver(std::move(pServer));
    }
    // Each file is one byte smaller than the one before (1000, 999, 998), so no two sizes tie. The
    // running count returned by one call is passed to the next. The total set at the end counts
    // each name once; a test with several copies has to raise it afterwards.
    void addFiles(const std::vector<std::string>& names)
    {
        double total = 0;
        int32_t count = 0;
        int64_t size = 1000;
        for (const std::string& name : names) {
            count = mpcPlanner->addBackupFile(QEL_CString(name.c_str()), size--, true, count, total, false);
        }
        mpcPlanner->setNumFiles(static_cast<int32_t>(names.size()));
    }
    // One stream for the session, or false when nothing is left for it.
    bool startStream(int32_t session, int32_t index, std::vector<Stream>& running)
    {
        Stream stream{session, index, {}};
        if (mpcPlanner->getnextbackupfiles(stream.items, QEL_WString(), QEL_WString(), session, index) == 0) {
            return false;
        }
        // The copy number of the first file chooses the server and class for the whole stream. A
        // planner with files left but no server to give is a test failure, not a normal end.
        QEL_WString server;
        QEL_WString mgmtClass;
        if (!mpcPlanner->getServerAndMgmtclass(server, mgmtClass, stream.items[0].copy)) {
            ADD_FAILURE() << "no server for session " << session;
            return false;
        }
        mpcPlanner->setSessionForFiles(stream.items.data(), static_cast<int32_t>(stream.items.size()), session, server,
                                       mgmtClass);
        // An index of -1 asks for a new stream, which takes the planner's current number before
        // the counter moves on. A retry comes in with its old index and keeps it.
        if (index == -1) {
            stream.index = mpcPlanner->get_stream_index();
            mpcPlanner->nextStreamIndex();
        }
        running.push_back(std::move(stream));
        return true;
    }
    // Runs the backup: failures[name] is how many attempts of that file
    // fail. Returns calc_rc.
    int32_t run(std::map<std::string, int32_t> failures)
    {
        mpcPlanner->ResetServerAndMgmtReleased();
        std::vector<Stream> running;
        // With fewer streams than sessions the surplus sessions get nothing and never enter the
        // queue.
        for (int32_t session = 1; session <= mpcPlanner->getSessions(); ++session) {
            startStream(session, -1, running);
        }
        // The queue is first in, first out, so the sessions take turns and the order of the
        // messages is fixed. The guard ends the loop after 999 results should the planner hand out
        // streams for ever.
        int32_t guard = 0;
        while (!running.empty() && !mpcPlanner->isStopSent() && ++guard < 1000) {
            Stream stream = running.front();
            running.erase(running.begin());
            bool failed = false;
            for (const Fileinfo& item : stream.items) {
                // A name missing from the map is inserted with 0 and so never fails. The map is
                // run's own copy, so counting down leaves the caller's script alone.
                int32_t& left = failures[str(item.name)];
                if (left > 0) {
                    --left;
                    // One failing file fails the whole stream. The loop still goes on, so every
                    // scripted file in the stream uses up one of its failures.
                    failed = true;
                }
            }
            QEL_WString server;
            QEL_WString mgmtClass;
            int32_t session = 0;
            // Records the result for all files of the stream at once and hands back the server and
            // class they ran on, which the two calls below release.
            mpcPlanner->setfiles(stream.index, failed ? Fileinfo::READY : Fileinfo::SAVED, server, mgmtClass, session);
            // After a stop no further stream is started, and streams still in the queue get no
            // result.
            if (mpcPlanner->isStopSent()) {
                break;
            }
            // Released before the session asks again: each server has a single session, and the
            // next stream needs a free one.
            mpcPlanner->freeBrevikserver(server);
            mpcPlanner->freeMgmtclass(server, mgmtClass);
            // A failed stream is asked for again under its own index; a saved one makes room for a
            // new stream. When nothing comes back, the session drops out of the queue.
            startStream(stream.session, failed ? stream.index : -1, running);
        }
        return mpcPlanner->calc_rc();
    }
    std::vector<std::string> posted(const std::string& prefix) const { return mpcClient->postedWith(prefix); }
    // Counts the log texts that equal the whole saved line, line breaks and backup id included, so
    // a file reported twice gives 2.
    size_t savedLines(const std::string& name) const
    {
        size_t count = 0;
        for (const std::string& text : mpcLog->infoTexts()) {
            count += text == "\n#SAVED C11___A0K1ABCDEF " + name + "\n" ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<RecordingClient> mpcClient;
    QEL_CountedPointer<CountedPara> mpcPlanner;
};

TEST_F(BackupRoadTest, RetriesThenSavedAndAFileThatFailsForGood)
{
    mpcPlanner->set_bi_caller("BRBACKUP");
    mpcPlanner->editParameters().multiplexing = 1;
    addServer("SRV1", false);
    addServer("SRV2", false);
    addFiles({"/db/a", "/db/b", "/db/c"});
    // Four attempts are allowed without setting file_retries. /db/a fails three times and is saved
    // on the fourth; /db/b fails all four and is given up, which makes the result 2. The two
    // sessions alternate, hence the interleaved messages below.
    EXPECT_EQ(run({{"/db/a", 3}, {"/db/b", 4}}), 2);
    EXPECT_EQ(mpcLog->texts(1208), (std::vector<std::string>{"VQM1208W: The file /db/a is tried again (attempt 2).",
                                                             "VQM1208W: The file /db/b is tried again (attempt 2).",
                                                             "VQM1208W: The file /db/a is tried again (attempt 3).",
                                                             "VQM1208W: The file /db/b is tried again (attempt 3).",
                                                             "VQM1208W: The file /db/a is tried again (attempt 4).",
                                                             "VQM1208W: The file /db/b is tried again (attempt 4)."}));
    EXPECT_EQ(mpcLog->count(1231), 1u);
    EXPECT_EQ(posted("log:1204:"), (std::vector<std::string>{"log:1204:/db/b"}));
    EXPECT_EQ(savedLines("/db/a"), 1u);
    EXPECT_EQ(savedLines("/db/c"), 1u);
    EXPECT_EQ(savedLines("/db/b"), 0u);
    // Every server session taken must be given back, also by the file that failed for good.
    for (const std::unique_ptr<Brevikserver>& pServer : mpcPlanner->getBrevikservers()) {
        EXPECT_EQ(pServer->getSessionUseCount(), 0) << str(pServer->getBREVIKServername());
    }
}

TEST_F(BackupRoadTest, EveryFileSavedGivesZero)
{
    mpcPlanner->set_bi_caller("BRBACKUP");
    // Five files with a multiplexing of 2 do not divide evenly, so the streams cannot all be
    // equally full.
    mpcPlanner->editParameters().multiplexing = 2;
    addServer("SRV1", false);
    addServer("SRV2", false);
    addFiles({"/db/a", "/db/b", "/db/c", "/db/d", "/db/e"});
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(mpcPlanner->getnumfiles(Fileinfo::SAVED), 5);
    EXPECT_TRUE(posted("stop").empty());
}

TEST_F(BackupRoadTest, BrarchiveStopsAtFirstPermanentFailure)
{
    mpcPlanner->set_bi_caller("BRARCHIVE");
    // Without retries the first failure is already final.
    mpcPlanner->editParameters().file_retries = 0;
    addServer("SRV1", true);
    addServer("SRV2", true);
    addFiles({"/arch/1", "/arch/2", "/arch/3", "/arch/4"});
    EXPECT_EQ(run({{"/arch/2", 1}}), 2);
    EXPECT_EQ(posted("stop").size(), 1u);
    // /arch/1 is recorded as saved before /arch/2 fails; the stop then ends the run before any
    // later stream gets a result.
    EXPECT_EQ(mpcPlanner->getnumfiles(Fileinfo::SAVED), 1);
}

TEST_F(BackupRoadTest, SavedOnceAfterBothCopies)
{
    mpcPlanner->set_bi_caller("BRARCHIVE");
    mpcPlanner->editParameters().redologs = 2;
    addServer("SRV1", true);
    addServer("SRV2", true);
    // Each server's class holds one copy, as the check numbers them.
    mpcPlanner->getBrevikservers()[0]->getArchiveMgmtClasses()[0].copy = 1;
    mpcPlanner->getBrevikservers()[1]->getArchiveMgmtClasses()[0].copy = 2;
    addFiles({"/arch/1", "/arch/2"});
    // Two files in two copies make four entries, replacing the 2 that addFiles has set.
    mpcPlanner->setNumFiles(4);
    // One attempt at one copy of /arch/1 fails and is repeated. The saved line must still appear
    // once per file, not once per copy.
    EXPECT_EQ(run({{"/arch/1", 1}}), 0);
    EXPECT_EQ(savedLines("/arch/1"), 1u);
    EXPECT_EQ(savedLines("/arch/2"), 1u);
}

// The whole road before the handlers: the profile read (two server
// sections, their passwords from the server-entry file), both stand-in
// servers probed, the checks passed, then the streams.
class StandinRoadTest : public BackupRoadTest {
protected:
    void SetUp() override
    {
        BackupRoadTest::SetUp();
        registerVqmFileClasses();
        mpStandin = std::make_unique<StandinServers>(mDirectory);
        mpStandin->add("SRVA", {{"BACK", true, -1}}, "NODEA", "pw-a");
        mpStandin->add("SRVB", {{"BACK", true, -1}}, "NODEA", "pw-b");
        const std::string vqmFile = path("servers.vqm");
        QEL_VqmFile::storeEntries(QEL_CString(vqmFile.c_str()), {{"SRVA", "pw-a"}, {"SRVB", "pw-b"}}, false);
        const std::string profileFile =
            writeFile("initC11.vqm", "CONFIG_FILE " + vqmFile +
                                         "\nMAX_SESSIONS 2\n"
                                         "SERVER srva\nBREVIKNODE NODEA\nSESSIONS 1\nBRBACKUPMGTCLASS back\n"
                                         "BRARCHIVEMGTCLASS back\n"
                                         "SERVER srvb\nBREVIKNODE NODEA\nSESSIONS 1\nBRBACKUPMGTCLASS back\n"
                                         "BRARCHIVEMGTCLASS back\n");
        mpcPlanner->set_bi_caller("BRBACKUP");
        mpcPlanner->set_brvi_config(QEL_WString(mpStandin->config().c_str()));
        mpcPlanner->set_brvi_log(QEL_WString(mpStandin->logDirectory().c_str()));
        QEL_TrevleProfile profile(QEL_TrevleProfile::FILE_MODE, QEL_CString());
        QEL_Profile::StandardParser parser(QEL_CString(profileFile.c_str()));
        parser.parse(profile);
        ASSERT_EQ(mpcPlanner->parse(profile), 0) << ::testing::PrintToString(mpcClient->posted);
        ASSERT_EQ(mpcPlanner->brevik_init(), 0);
        ASSERT_EQ(mpcPlanner->check_setup(), 0) << ::testing::PrintToString(mpcClient->posted);
    }
    std::unique_ptr<StandinServers> mpStandin;
};

TEST_F(StandinRoadTest, ProbedServersCarryTheStreams)
{
    EXPECT_EQ(mpcPlanner->getNumAvailServers(), 2);
    EXPECT_EQ(mpcPlanner->getSessions(), 2);
    addFiles({"/db/a", "/db/b", "/db/c", "/db/d"});

    EXPECT_EQ(run({{"/db/b", 1}}), 0);

    EXPECT_EQ(mpcLog->texts(1208), (std::vector<std::string>{"VQM1208W: The file /db/b is tried again (attempt 2)."}));
    EXPECT_EQ(mpcPlanner->getnumfiles(Fileinfo::SAVED), 4);
    std::map<std::string, int> byServer;
    for (const std::unique_ptr<Fileinfo>& pEntry : mpcPlanner->getBackupFileList()) {
        ++byServer[str(pEntry->server) + "/" + str(pEntry->mgmtClass)];
    }
    // Exactly two server and class pairs, so no file is left without a server; the next check says
    // which two they are. Both servers must have carried at least one file.
    EXPECT_EQ(byServer.size(), 2u) << ::testing::PrintToString(byServer);
    EXPECT_EQ(byServer.count("SRVA/BACK") + byServer.count("SRVB/BACK"), 2u) << ::testing::PrintToString(byServer);
    for (const std::unique_ptr<Brevikserver>& pServer : mpcPlanner->getBrevikservers()) {
        EXPECT_EQ(pServer->getSessionUseCount(), 0) << str(pServer->getBREVIKServername());
    }
}

}  // namespace
