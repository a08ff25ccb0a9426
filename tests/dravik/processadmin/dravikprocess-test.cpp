// The dravik program in console mode serves library clients: a scripted RMAN
// client on a free loopback port gets its configuration and its init
// answered, and an init message of a class without factory is refused.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/messages/qel-sormiconfigmessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "dravik/acceptor/serverrun.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-number.h"
#include "library/communication/qel-portalcommunicator.h"
#include "platform/korvane-process.h"
#include "tests/dravik/acceptor/daemon-test-support.h"
#include "tests/dravik/processadmin/libraryclient-support.h"
#include "tests/library/base/catalogue-test-support.h"
#include "tests/library/communication/qel-portalcommunicator-test-support.h"

namespace {

// Starts the real dravik executable as a child process and talks to it over TCP from a client
// inside the test process. SetUp spawns the child, waits for its start line and connects; each
// test then registers what it needs and starts the client itself. TearDown closes the client
// before it interrupts the child, and expects an exit code of 0. The child's output gathers in
// mOutput, which serves both to wait for the start line and to explain a failure.
class DravikProcess : public testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
    void SetUp() override
    {
        // These registrations serve the client end in this process; the child is a separate
        // program and makes its own.
        registerDaemonClasses();
        QEL_Serializable::registerClass(new QEL_SormiConfigMessage());
        const char* bin = std::getenv("KORVANE_TEST_BIN");
        // A failed assertion here leaves SetUp early, yet gtest still runs TearDown, which
        // therefore checks mClient and mStarted.
        ASSERT_NE(bin, nullptr);
        const std::vector<std::string> environment{std::string("VORN_NLS_CATALOG_PATH=") + bin,
                                                   "KORVANE_REGISTRY_DIR=" + mScratch.path("registry")};
        mPort = daemontest::freePort();
        const std::vector<std::string> argv{"dravik", "-console", "-p", std::to_string(mPort)};
        ASSERT_EQ(korvane::platform::spawnReader(std::string(bin) + "/dravik", argv, environment, mChild), 0);
        // Set only after the spawn succeeded, so TearDown signals and waits for a process that
        // exists.
        mStarted = true;
        readUntil("Debugging Dravik Service.\n");
        // The program opens its port after that line and says nothing more:
        // like any client, the test tries again while it is refused. The
        // deadline only bounds a failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            try {
                // If the connection is refused, the exception comes before the assignment and
                // mClient stays null for the next try.
                mClient = std::make_shared<QEL_PortalCommunicator>(daemontest::connectTo(mPort));
                break;
            } catch (const QEL_Exception& exception) {
                if (std::chrono::steady_clock::now() > deadline) {
                    FAIL() << libtest::narrow(exception.getMessage().getText()) << "\n" << mOutput;
                }
            }
            std::this_thread::yield();
        }
    }
    void TearDown() override
    {
        if (mClient) {
            mClient->shutdown();
            mClient->join();
        }
        if (mStarted) {
            ::kill(mChild.pid, SIGINT);
            // With an empty text this reads to the end of the stream, so the child cannot block on
            // a full pipe while it shuts down.
            readUntil(std::string());
            korvane::platform::closeDescriptor(mChild.outputFd);
            // Starts at -1 so that a wait that sets nothing is not taken for exit code 0.
            int32_t exitCode = -1;
            EXPECT_EQ(korvane::platform::waitForChild(mChild.pid, exitCode), 0);
            EXPECT_EQ(exitCode, 0) << mOutput;
        }
    }
    // Searches all output so far, so a text split over two reads is still found. It also returns
    // at the end of the stream or on a read error, without reporting either.
    void readUntil(const std::string& until)
    {
        while (until.empty() || mOutput.find(until) == std::string::npos) {
            char buffer[256];
            int error = 0;
            const int64_t got = korvane::platform::readSome(mChild.outputFd, buffer, sizeof buffer, error);
            if (got <= 0) {
                break;
            }
            mOutput.append(buffer, static_cast<size_t>(got));
        }
    }

    libtest::Scratch mScratch;
    uint16_t mPort = 0;
    bool mStarted = false;
    korvane::platform::ChildProcess mChild;
    std::string mOutput;
    std::shared_ptr<QEL_PortalCommunicator> mClient;
};

TEST_F(DravikProcess, AnRmanClientGetsItsConfigurationAndItsInitAnswered)
{
    libtest::ReadyService service(mScratch);
    // Registered before start(), because the configuration arrives while the init below is still
    // waiting for its answer.
    auto* pConfigs = new libtest::ConfigAnswer(mClient, 0, false);
    mClient->registerSerializableHandler(QEL_WString(u"QEL_SormiConfigMessage"), pConfigs);
    mClient->start();
    QEL_RmanInitMessage init;
    service.prepare(init, "backup");
    QEL_OnlyPointer<QEL_Serializable> pAnswer = mClient->sendSerializable(&init, 60);
    auto* pNumber = dynamic_cast<QEL_Number*>(pAnswer.get());
    ASSERT_NE(pNumber, nullptr);
    EXPECT_EQ(pNumber->toInt(), 0);
    const std::string traceFile = pConfigs->traceFile();
    // A name ending in "_4711" gives "4711". Without an underscore, rfind returns npos, adding 1
    // wraps to 0, and the whole name goes through the digit check.
    const std::string threadId = traceFile.substr(traceFile.rfind('_') + 1);
    EXPECT_FALSE(threadId.empty()) << traceFile;
    EXPECT_EQ(threadId.find_first_not_of("0123456789"), std::string::npos) << traceFile;
}

TEST_F(DravikProcess, AnInitMessageOfItsOwnClassIsRefusedWithVqm9205e)
{
    mClient->start();
    // The base class itself, not one derived from it. The function word is the one that the test
    // above uses with success, so the refusal comes from the class.
    QEL_InitMessage init;
    init.setFunction(QEL_WString(u"backup"));
    const std::string failure = commtest::failureOf([&] { mClient->sendSerializable(&init, 60); }).message;
    EXPECT_EQ(failure.substr(0, 8), "VQM9205E") << failure;
    EXPECT_NE(failure.find("QEL_InitMessage"), std::string::npos) << failure;
}

}  // namespace
