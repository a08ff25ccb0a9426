// The backup-interface init message through the daemon's own handler, with
// a profile of two stand-in servers: the configuration and the file
// information reach the data mover, the backup runs, and the init is
// answered at the stop reply. A profile that cannot be read, and a HANA SID
// that would leave its directory, end the run with the stop message instead
// of the configuration.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "common/profiles/qel-trevleforhanainitmessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "dravik/planner/qel-para.h"
#include "library/base/qel-time.h"
#include "tests/dravik/handlers/handlers-test-support.h"
#include "tests/dravik/planner/standin-test-support.h"

namespace {

class TrevleInit : public handlerstest::DaemonConnectionTest {
protected:
    void SetUp() override
    {
        DaemonConnectionTest::SetUp();
        plannertest::registerVqmFileClasses();
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-init-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
        mpStandin = std::make_unique<plannertest::StandinServers>(mDirectory);
        mpStandin->add("SRVA", {{"BACK", true, -1}}, "NODEA", "pw-a");
        mpStandin->add("SRVB", {{"BACK", true, -1}}, "NODEA", "pw-b");
        const std::string vqmFile = mDirectory + "/servers.vqm";
        QEL_VqmFile::storeEntries(QEL_CString(vqmFile.c_str()), {{"SRVA", "pw-a"}, {"SRVB", "pw-b"}}, false);
        mProfile = write("initC11.vqm", "CONFIG_FILE " + vqmFile +
                                            "\nMAX_SESSIONS 2\n"
                                            "SERVER srva\nBREVIKNODE NODEA\nSESSIONS 1\nBRBACKUPMGTCLASS back\n"
                                            "BRARCHIVEMGTCLASS back\n"
                                            "SERVER srvb\nBREVIKNODE NODEA\nSESSIONS 1\nBRBACKUPMGTCLASS back\n"
                                            "BRARCHIVEMGTCLASS back\n");
        mFiles = {write("a", "first"), write("b", "second")};
    }
    void TearDown() override
    {
        DaemonConnectionTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(mDirectory, ignored);
    }
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string path = mDirectory + "/" + name;
        std::ofstream(path) << content;
        return path;
    }
    void fill(QEL_TrevleInitMessage& init, const std::string& profilePath)
    {
        init.setFunction(QEL_WString(u"backup"));
        init.setSid(QEL_WString(u"C11"));
        init.setType(QEL_WString(u"file"));
        init.setCaller(QEL_WString(u"BRBACKUP"));
        init.setBiBackup(QEL_WString(u"FULL"));
        init.setBiRequest(QEL_WString(u"NEW"));
        init.setBrviConfig(QEL_WString(mpStandin->config().c_str()));
        init.setBrviLog(QEL_WString(mpStandin->logDirectory().c_str()));
        QEL_OnlyPointer<QEL_Profile> profile(new QEL_TrevleProfile(QEL_TrevleProfile::FILE_MODE, QEL_CString()));
        try {
            QEL_Profile::StandardParser parser(QEL_CString(profilePath.c_str()));
            parser.parse(*profile);
        } catch (const QEL_Exception&) {
            // The daemon reads what the profile holds; here nothing.
        }
        init.setProfile(QEL_WString(profilePath.c_str()), std::move(profile));
        std::string list;
        for (const std::string& file : mFiles) {
            list += file + "\n";
        }
        init.setInputFileContent(QEL_CString(list.c_str()));
    }
    // Sends the init on a thread of its own; the future gives the run's code.
    std::future<int32_t> send(QEL_TrevleInitMessage& init)
    {
        return std::async(std::launch::async, [this, &init]() -> int32_t {
            try {
                QEL_OnlyPointer<QEL_Serializable> answer = mClient->sendSerializable(&init, 60);
                return answer.get() == nullptr
                           ? -100
                           : QEL_TrevleInitMessage::Response::asTrevleInitMessageResponse(*answer).getReturnCode();
            } catch (const QEL_Exception& exception) {
                ADD_FAILURE() << socktest::messageOf(exception);
                return -200;
            }
        });
    }
    // Starts both ends and sends the init of a backup of the fixture's
    // profile, with the library factory a new BRBACKUP backup ends.
    std::future<int32_t> startBackup(handlerstest::RecordingFactory& rman, QEL_TrevleInitMessage& init)
    {
        QEL_LumoServiceControlerFactory::registerFactory(QEL_WString(u"QEL_RmanInitMessage"), &rman);
        start();
        fill(init, mProfile);
        return send(init);
    }
    std::vector<std::string> waitForLines(size_t count)
    {
        EXPECT_TRUE(mMover->mLines.waitForCount(count)) << testing::PrintToString(mMover->mLines.get());
        return mMover->mLines.get();
    }

    std::string mDirectory;
    std::unique_ptr<plannertest::StandinServers> mpStandin;
    std::string mProfile;
    std::vector<std::string> mFiles;
};

TEST_F(TrevleInit, ABackupFromInitToStop)
{
    // A new BRBACKUP backup ends what an earlier library service of its
    // profile left.
    handlerstest::RecordingFactory rman;
    QEL_TrevleInitMessage init;
    std::future<int32_t> answer = startBackup(rman, init);
    const std::vector<std::string> started = waitForLines(2);
    ASSERT_EQ(started[0].substr(0, 7), "config ")
        << testing::PrintToString(mMover->mNotices.get()) << testing::PrintToString(mClientLog->mEvents.get());
    EXPECT_EQ(started[1], "file information");
    mMover->configOk();
    const std::vector<std::string> lines = waitForLines(5);
    EXPECT_EQ(lines.back(), "stop") << testing::PrintToString(lines);
    ASSERT_EQ(answer.wait_for(commtest::kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), 0) << testing::PrintToString(mClientLog->mEvents.get());
    QEL_LumoServiceControlerFactory::registerFactory(QEL_WString(u"QEL_RmanInitMessage"), nullptr);
    EXPECT_EQ(rman.terminations, 1);
}

// Each server the probe found usable reaches the data mover as a server
// entry before the configuration, so that the client logs on to it while
// the backup id is still being made; a server whose logon the probe refused
// is not sent.
struct AheadCase {
    const char* name;
    std::string passwordOfB;  // what the server-entry file stores for SRVB
    std::vector<std::string> ahead;
};

void PrintTo(const AheadCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleInitAhead : public TrevleInit, public ::testing::WithParamInterface<AheadCase> {};

TEST_P(TrevleInitAhead, TheUsableServersAreSentBeforeTheConfiguration)
{
    const AheadCase& c = GetParam();
    QEL_VqmFile::storeEntries(QEL_CString((mDirectory + "/servers.vqm").c_str()),
                              {{"SRVA", "pw-a"}, {"SRVB", c.passwordOfB.c_str()}}, false);
    handlerstest::RecordingFactory rman;
    QEL_TrevleInitMessage init;
    std::future<int32_t> answer = startBackup(rman, init);
    // Posted before the configuration (or the stop of a run the checks end)
    // on the same connection, so read before it.
    const std::vector<std::string> first = waitForLines(1);
    EXPECT_EQ(mMover->mAhead.get(), c.ahead);
    if (first[0].rfind("config ", 0) == 0) {
        mMover->configOk();
    }
    ASSERT_EQ(answer.wait_for(commtest::kPatience), std::future_status::ready);
    answer.get();
    EXPECT_EQ(mMover->mAhead.get(), c.ahead) << "nothing is sent ahead later";
    QEL_LumoServiceControlerFactory::registerFactory(QEL_WString(u"QEL_RmanInitMessage"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, TrevleInitAhead,
    ::testing::Values(AheadCase{"BothServersUsable", "pw-b", {"SRVA NODEA pw-a []", "SRVB NODEA pw-b []"}},
                      AheadCase{"SecondServerRefusesItsLogon", "not-its-password", {"SRVA NODEA pw-a []"}}),
    [](const ::testing::TestParamInfo<AheadCase>& info) { return std::string(info.param.name); });

// What the daemon sends from the end of the id's pause to the configuration
// (the echo of the effective parameters, the configuration, the file
// information), or to the stop of a run the checks end, leaves in one write;
// the server entries before the pause go out at once, one write each.
struct InitSendsCase {
    const char* name;
    bool withLibraryFactory;  // without, a new BRBACKUP backup ends with VQM9205E
    const char* firstLine;
    int32_t writes;  // the daemon's writes from the init to the configuration or the init's answer
};

void PrintTo(const InitSendsCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleInitSends : public TrevleInit, public ::testing::WithParamInterface<InitSendsCase> {};

TEST_P(TrevleInitSends, AfterThePauseAreOneWrite)
{
    const InitSendsCase& c = GetParam();
    handlerstest::RecordingFactory rman;
    QEL_LumoServiceControlerFactory::registerFactory(QEL_WString(u"QEL_RmanInitMessage"),
                                                     c.withLibraryFactory ? &rman : nullptr);
    start();
    const int32_t before = mpServerSocket->writes();
    QEL_TrevleInitMessage init;
    fill(init, mProfile);
    std::future<int32_t> answer = send(init);
    const std::vector<std::string> first = waitForLines(1);
    ASSERT_EQ(first[0].substr(0, std::string(c.firstLine).size()), c.firstLine) << testing::PrintToString(first);
    if (c.withLibraryFactory) {
        EXPECT_EQ(waitForLines(2)[1], "file information");
    } else {
        // The stop's reply makes the daemon answer the init.
        ASSERT_EQ(answer.wait_for(commtest::kPatience), std::future_status::ready);
    }
    // Everything the daemon sent before has been written once the answer of
    // a sync is back; that answer is one write more.
    mClient->sync();
    EXPECT_EQ(mpServerSocket->writes() - before - 1, c.writes);
    EXPECT_EQ(mMover->mAhead.get().size(), 2u);
    if (c.withLibraryFactory) {
        mMover->configOk();
        EXPECT_EQ(waitForLines(5).back(), "stop");
        ASSERT_EQ(answer.wait_for(commtest::kPatience), std::future_status::ready);
        EXPECT_EQ(answer.get(), 0);
    }
    QEL_LumoServiceControlerFactory::registerFactory(QEL_WString(u"QEL_RmanInitMessage"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, TrevleInitSends,
                         // Two server entries, then the held batch (33 writes before it was
                         // held). The run that VQM9205E ends sends the batch as the failure
                         // leaves the handler, then the failure's answer and the run's end in
                         // five more (36 before).
                         ::testing::Values(InitSendsCase{"ABackupToItsConfiguration", true, "config ", 3},
                                           InitSendsCase{"ANewBackupWithoutLibraryServiceToItsStop", false, "stop", 8}),
                         [](const ::testing::TestParamInfo<InitSendsCase>& info) {
                             return std::string(info.param.name);
                         });

// The average transmission rate and the performance records count the
// seconds from the run's start; a run that never had one divides its bytes
// by the seconds since 1970 and reports 0.000 GB/h.
TEST_F(TrevleInit, TheRunStartsWhenItsInitArrives)
{
    handlerstest::RecordingFactory rman;
    QEL_LumoServiceControlerFactory::registerFactory(QEL_WString(u"QEL_RmanInitMessage"), &rman);
    start();
    QEL_TrevleInitMessage init;
    fill(init, mProfile);
    const int64_t before = QEL_Time().getTime();
    std::future<int32_t> answer = send(init);
    ASSERT_EQ(waitForLines(2)[0].substr(0, 7), "config ");
    const int64_t after = QEL_Time().getTime();
    std::vector<int64_t> starts;
    QEL_Para::forEachRunningPlanner([&](QEL_Para& planner) {
        if (planner.getProfilePath() == QEL_CString(mProfile.c_str())) {
            starts.push_back(planner.getStartTime());
        }
    });
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_GE(starts[0], before);
    EXPECT_LE(starts[0], after);
    mMover->configOk();
    EXPECT_EQ(waitForLines(5).back(), "stop");
    ASSERT_EQ(answer.wait_for(commtest::kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), 0);
    QEL_LumoServiceControlerFactory::registerFactory(QEL_WString(u"QEL_RmanInitMessage"), nullptr);
}

TEST_F(TrevleInit, ANewBrbackupBackupWithoutRmanFactoryEndsWithVqm9205e)
{
    start();
    QEL_TrevleInitMessage init;
    fill(init, mProfile);
    std::future<int32_t> answer = send(init);
    EXPECT_EQ(waitForLines(1), (std::vector<std::string>{"stop"}));
    ASSERT_EQ(answer.wait_for(commtest::kPatience), std::future_status::ready);
    answer.get();
    const std::vector<std::string> log = mClientLog->mEvents.get();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(0, 8), "VQM9205E") << testing::PrintToString(log);
}

TEST_F(TrevleInit, AProfileThatCannotBeReadEndsWithTheStopInsteadOfTheConfiguration)
{
    start();
    QEL_TrevleInitMessage init;
    fill(init, write("broken.vqm", "CONFIG_FILE " + mDirectory + "/missing.vqm\n"));
    std::future<int32_t> answer = send(init);
    EXPECT_EQ(waitForLines(1), (std::vector<std::string>{"stop"}));
    ASSERT_EQ(answer.wait_for(commtest::kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), 2);
}

struct EmptyListCase {
    const char* name;
    std::vector<std::string> lines;
};

void PrintTo(const EmptyListCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleInitEmptyList : public TrevleInit, public ::testing::WithParamInterface<EmptyListCase> {};

// A list that names no file ends the run with code 2 and a line that says
// why, not with the code alone.
TEST_P(TrevleInitEmptyList, EndsWithVqm1213)
{
    start();
    mFiles = GetParam().lines;
    QEL_TrevleInitMessage init;
    fill(init, mProfile);
    std::future<int32_t> answer = send(init);
    EXPECT_EQ(waitForLines(1), (std::vector<std::string>{"stop"}));
    ASSERT_EQ(answer.wait_for(commtest::kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), 2);
    bool told = false;
    for (const std::string& line : mClientLog->mEvents.get()) {
        told = told || line.rfind("VQM1213E", 0) == 0;
    }
    EXPECT_TRUE(told) << testing::PrintToString(mClientLog->mEvents.get());
}

INSTANTIATE_TEST_SUITE_P(Lists, TrevleInitEmptyList,
                         ::testing::Values(EmptyListCase{"Empty", {}}, EmptyListCase{"BlankLines", {"", "  \t"}}),
                         [](const ::testing::TestParamInfo<EmptyListCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TrevleInit, AHanaSidLeavingItsDirectoryIsRefusedToTheClient)
{
    start();
    QEL_TrevleForHanaInitMessage init;
    fill(init, mProfile);
    init.setSid(QEL_WString(u"../x"));
    std::future<int32_t> answer = send(init);
    EXPECT_EQ(waitForLines(1), (std::vector<std::string>{"stop"}));
    ASSERT_EQ(answer.wait_for(commtest::kPatience), std::future_status::ready);
    answer.get();
    bool refused = false;
    for (const std::string& line : mClientLog->mEvents.get()) {
        refused = refused || (line.rfind("VQM9206E", 0) == 0 && line.find("SID") != std::string::npos);
    }
    EXPECT_TRUE(refused) << testing::PrintToString(mClientLog->mEvents.get());
}

}  // namespace
