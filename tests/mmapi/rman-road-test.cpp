// The RMAN application's own road through the data mover's library mode,
// against the stand-in daemon over a stand-in storage root: the init
// message, the open requests and their answers, and a piece written through
// the storage-object file.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serializable.h"
#include "mmapi/qel-rmanapplication.h"
#include "mmapi/rmancontext.h"
#include "platform/korvane-environment.h"
#include "standin-dravik/standin-dravik.h"
#include "tests/common/storage/zarn-test-support.h"

namespace kp = korvane::platform;

namespace {

const char* const kBid = "KV20261227032000";

class RmanRoad : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        standin::StandinDravik::registerClasses();
        // The init message carries the profile; the stand-in shares this
        // process's class registry.
        QEL_Serializable::registerClass(new QEL_TrevleProfile(QEL_TrevleProfile::FILE_MODE, QEL_CString()));
        QEL_Serializable::registerClass(new QEL_Profile::ParameterDescriptor());
        standin::Settings settings;
        settings.server = zarntest::kServer;
        settings.node = zarntest::kNode;
        settings.password = zarntest::kPassword;
        settings.blockSize = 4096;
        settings.sormiConfig = true;
        mpStandin = std::make_unique<standin::StandinDravik>(settings);
        mpStandin->library().setBackupId(kBid);
        // Opening the stream creates the file; it stays empty but has to exist, because the
        // profile names it.
        std::ofstream(mDir + "/init.bki") << "";
        mProfile = mDir + "/initKV.utl";
        std::ofstream(mProfile) << "CONFIG_FILE " << mDir << "/init.bki\n";
        kp::setVariable("DRAVIK_PORT", std::to_string(mpStandin->port()).c_str());
        kp::setVariable("BRVI_CONFIG", mConfig.c_str());
        kp::setVariable("BRVI_LOG", mLogDir.c_str());
        // A value inherited from the shell could turn the backups into archives, mode 4 instead of
        // 3.
        kp::unsetVariable("BR_CALLER");
        mpContext = std::make_unique<RMANContext>();
        mpContext->setProfileName(QEL_CString(mProfile.c_str()));
    }
    // Taken down in reverse: the context goes while the daemon it talks to still runs, and the
    // base class's part comes last.
    void TearDown() override
    {
        mpContext.reset();
        mpStandin.reset();
        kp::unsetVariable("DRAVIK_PORT");
        kp::unsetVariable("BR_CALLER");
        zarntest::ZarnTest::TearDown();
    }

    // Waits for the line instead of looking once, because the daemon works alongside the test.
    bool heard(const std::string& line) { return mpStandin->waitFor(line); }

    std::unique_ptr<standin::StandinDravik> mpStandin;
    std::unique_ptr<RMANContext> mpContext;
    std::string mProfile;
};

TEST_F(RmanRoad, BackupOpensThroughTheDaemonAndStoresThePiece)
{
    QEL_SbtApplication& application = mpContext->getApplication(QEL_SbtApplication::Backup);
    // Fatal, because getZarnFile() below relies on the open having succeeded.
    ASSERT_EQ(application.backup(*mpContext, "piece_1", 4096, 1048576), 0);
    EXPECT_TRUE(heard("QEL_RmanInitMessage function=backup"));
    // The mode in the open request matches the function word of the init message: 3 goes with
    // backup, 4 with archive, 2 with restore, 6 with inquire.
    EXPECT_TRUE(heard("QEL_SormiOpenMessage piece_1 mode=3"));
    std::vector<char> block(4096, 'k');
    // Three full blocks of the size announced in the open, 12288 bytes together.
    for (int i = 0; i < 3; ++i) {
        mpContext->getZarnFile()->write(block.data(), block.size());
    }
    mpContext->getZarnFile()->close();
    // Closing the piece does not reset the context's mode.
    EXPECT_EQ(mpContext->getMode(), RMANContext::kModeBackup);
}

TEST_F(RmanRoad, ArchiveCallerOpensWithModeFour)
{
    // The context already exists, so this also shows that the caller is not fixed when the context
    // is built.
    kp::setVariable("BR_CALLER", "BRARCHIVE");
    QEL_SbtApplication& application = mpContext->getApplication(QEL_SbtApplication::Backup);
    ASSERT_EQ(application.backup(*mpContext, "arch_1", 4096, 1), 0);
    EXPECT_TRUE(heard("QEL_RmanInitMessage function=archive"));
    EXPECT_TRUE(heard("QEL_SormiOpenMessage arch_1 mode=4"));
    mpContext->getZarnFile()->close();
}

TEST_F(RmanRoad, RestoreOfAPieceTheDaemonDoesNotKnowFails)
{
    QEL_SbtApplication& application = mpContext->getApplication(QEL_SbtApplication::Restore);
    try {
        application.restore(*mpContext, "unknown", 4096);
        FAIL() << "no exception";
    } catch (const QEL_Exception& exception) {
        EXPECT_NE(zarntest::str(exception.getMessage()).find("VQM7059E"), std::string::npos)
            << zarntest::str(exception.getMessage());
    }
    // The request did reach the daemon, so the failure is its answer and not a refusal on this
    // side.
    EXPECT_TRUE(heard("QEL_SormiOpenMessage unknown mode=2"));
}

TEST_F(RmanRoad, InfoTakesTheMediumFromTheFirstLocation)
{
    QEL_InquiredMessage inquiry;
    QEL_MuxKey location(QEL_WString(kBid), QEL_CString("piece"), serverInfo(), false, 0, 0);
    // 31 is the one nonzero number of the position and comes back as the volume in the label
    // ZARN_tape_31.
    location.setRestoreInfo(new QEL_RestoreInfo(0, 2, QEL_RestoreInfo::Position{31, 0, 0, 0, 0}));
    inquiry.addLocation(QEL_DataKey(QEL_WString(u"p"), QEL_WString(kBid)), location, 0);
    // The answer must be in place before info2 asks for it.
    mpStandin->library().setInquiry(inquiry);
    QEL_SbtApplication& application = mpContext->getApplication(QEL_SbtApplication::Info);
    // The names are passed as char*, so a writable array is needed and a literal would not do.
    char name[] = "p";
    // The list carries no count; the null pointer ends it.
    char* names[] = {name, nullptr};
    sbt_item* pItems = nullptr;
    ASSERT_EQ(application.info2(*mpContext, names, &pItems), 0);
    ASSERT_NE(pItems, nullptr);
    // One name yields five items in this order, and 9999 closes the list.
    const uint32_t types[] = {1, 2, 6, 7, 5, 9999};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pItems[i].type, types[i]) << i;
    }
    // Index 4 holds the item of type 5, whose value is the label text.
    EXPECT_STREQ(static_cast<const char*>(pItems[4].value), "ZARN_tape_31");
    EXPECT_TRUE(heard("QEL_RmanInitMessage function=inquire"));
    EXPECT_TRUE(heard("QEL_SormiOpenMessage p mode=6"));
}

// A piece written through the application lies on the server under the
// name RMAN gave it, padded to whole blocks; the log reports the stored
// object once.
TEST_F(RmanRoad, APieceWrittenIsStoredOnTheServer)
{
    const std::string name = "/rman/piece-9";
    const QEL_DataKey key(QEL_WString(name.c_str()), QEL_WString(kBid));
    QEL_SbtApplication& backup = mpContext->getApplication(QEL_SbtApplication::Backup);
    ASSERT_EQ(backup.backup(*mpContext, name.c_str(), 4096, 1), 0);
    std::vector<char> block(4096, 'r');
    for (int i = 0; i < 4; ++i) {
        mpContext->getZarnFile()->write(block.data(), block.size());
    }
    mpContext->getZarnFile()->close();
    // The session's end reaches the daemon after the close; waiting for it keeps the checks below
    // from running too early.
    ASSERT_TRUE(heard("QEL_ZarnSessionStateMessage backup state=0"));
    EXPECT_EQ(mpLog->texts(57).size(), 1u);
    QEL_InquireMessage request(1, 0);
    request.addDataKey(key);
    QEL_ServerInfo info = serverInfo();
    request.addServer(info);
    // The inquiry goes through the data mover the backup used. The cast to a reference throws
    // std::bad_cast if the application is of another class.
    QEL_OnlyPointer<QEL_InquiredMessage> found =
        dynamic_cast<QEL_RMANApplication&>(backup).getDataMover()->requireSessionFactory()->doInquire(request);
    // One server and one piece, so one location; the four writes do not count separately.
    EXPECT_EQ(found->getLocations(key).size(), 1);
}

}  // namespace
