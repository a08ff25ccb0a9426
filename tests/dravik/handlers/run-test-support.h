#pragma once

// A backup-interface run over loopback without the profile: the test sets
// its planner up, the daemon registers the run's handlers when the scripted
// data mover's init message arrives, and the init waits for its answer on a
// thread of its own until the stop reply.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/profiles/qel-briinitmessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "dravik/handlers/qel-statuscheckmessagehandler.h"
#include "dravik/handlers/qel-trevleinitmessagehandler.h"
#include "dravik/planner/brevikserver.h"
#include "dravik/planner/para.h"
#include "dravik/handlers/qel-runclient.h"
#include "library/communication/qel-serializablehandler.h"
#include "tests/dravik/handlers/handlers-test-support.h"

namespace handlerstest {

class TestPara : public Para {
public:
    using Para::Para;
    void setNumFiles(int32_t count) { mNumFiles = count; }
    void useProfile(QEL_Profile* pProfile) { mProfile = QEL_OnlyPointer<QEL_Profile>(pProfile); }
};

// Stands in for the init handler: the test's planner and the run's handlers.
class RunStarter : public QEL_SerializableHandler {
public:
    using Setup = std::function<void(TestPara&)>;
    RunStarter(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
               const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter, Setup setup, commtest::Latch& started)
        : mpcConnection(pcConnection),
          mpcLogWriter(pcLogWriter),
          mSetup(std::move(setup)),
          mStarted(started)
    {}
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> /*message*/) override
    {
        std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
        // As the init handler does: the run's log lines reach the client.
        QEL_StatusCheckMessageHandler::routeThreadLogTo(pcConnection, mpcLogWriter);
        QEL_CountedPointer<TestPara> pcPlanner(
            new TestPara(std::make_shared<QEL_RunClient>(pcConnection), QEL_WString(u"/p")));
        mSetup(*pcPlanner);
        QEL_TrevleInitMessageHandler::registerRunHandlers(QEL_CountedPointer<Para>(pcPlanner.get()), pcConnection,
                                                          pcConnection->takeReturnChannel());
        mStarted.countDown();
        return QEL_OnlyPointer<QEL_Serializable>();
    }

private:
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
    std::shared_ptr<QEL_TlsLogWriter> mpcLogWriter;
    Setup mSetup;
    commtest::Latch& mStarted;
};

class RunTest : public DaemonConnectionTest {
protected:
    // Starts the connection with the planner the setup makes, sends the init
    // and returns once the run's handlers are there.
    void startRun(RunStarter::Setup setup)
    {
        try {
            // Under a class of its own: the daemon's init handler stays.
            mServer->registerSerializableHandler(QEL_WString(QEL_BriInitMessage::kClassName),
                                                 new RunStarter(mServer, mLogWriter, std::move(setup), mStarted));
            start();
        } catch (const QEL_Exception& exception) {
            FAIL() << socktest::messageOf(exception);
        }
        mAnswer = std::async(std::launch::async, [this]() -> int32_t {
            QEL_BriInitMessage init;
            try {
                QEL_OnlyPointer<QEL_Serializable> answer = mClient->sendSerializable(&init, 60);
                if (answer.get() == nullptr) {
                    return -100;
                }
                auto& response = QEL_TrevleInitMessage::Response::asTrevleInitMessageResponse(*answer);
                mAnswerHadAttachment = response.getAttachment() != nullptr;
                return response.getReturnCode();
            } catch (const QEL_Exception& exception) {
                mAnswerFailure = socktest::messageOf(exception);
                return kNoAnswer;
            }
        });
        ASSERT_TRUE(mStarted.wait());
    }
    // The init's answer: the run's return code, or kNoAnswer when the
    // request failed (mAnswerFailure says why).
    static constexpr int32_t kNoAnswer = -200;
    int32_t answer()
    {
        if (mAnswer.wait_for(commtest::kPatience) != std::future_status::ready) {
            ADD_FAILURE() << "the init was not answered";
            return -300;
        }
        const int32_t code = mAnswer.get();
        if (code == kNoAnswer) {
            std::cout << "init not answered: " << mAnswerFailure << std::endl;
        }
        return code;
    }
    // What the data mover was sent, once the stop came.
    std::vector<std::string> linesUntilStop()
    {
        for (size_t count = 1;; ++count) {
            if (!mMover->mLines.waitForCount(count)) {
                ADD_FAILURE() << "no stop";
                return mMover->mLines.get();
            }
            const std::vector<std::string> lines = mMover->mLines.get();
            if (lines.back() == "stop") {
                return lines;
            }
        }
    }

    // The result lines the daemon wrote to the client's log.
    std::vector<std::string> resultLines()
    {
        std::vector<std::string> lines;
        for (const std::string& line : mClientLog->mEvents.get()) {
            if (line.rfind("\n#", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    static std::unique_ptr<Brevikserver> server(const char* pName, int32_t sessions, bool archive = false,
                                                const char* pAsNode = nullptr)
    {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(pName), 0);
        pServer->setSessions(sessions);
        pServer->setGrantedSessions(sessions);
        pServer->setAvailable(true);
        pServer->setUsableForBackup(true);
        pServer->setUsableForArchive(true);
        pServer->setNodeName(QEL_CString("NODE"));
        if (pAsNode != nullptr) {
            pServer->setAsNode(QEL_CString(pAsNode));
        }
        const std::string className = std::string(pName).append("_MC");
        if (archive) {
            pServer->addArchiveMgmtClass(QEL_CString(className.c_str()));
        } else {
            pServer->addBackupMgmtClass(QEL_CString(className.c_str()));
        }
        pServer->setMgmtClassAvailable(QEL_WString(className.c_str()));
        return pServer;
    }
    static void addFiles(TestPara& planner, const std::vector<std::string>& names)
    {
        double total = 0;
        int32_t count = 0;
        int64_t size = 1000;
        for (const std::string& name : names) {
            count = planner.addBackupFile(QEL_CString(name.c_str()), size--, true, count, total, false);
        }
        planner.setNumFiles(static_cast<int32_t>(names.size()));
    }

    commtest::Latch mStarted{1};
    // Both written by the request's thread before the future is ready.
    std::string mAnswerFailure;
    bool mAnswerHadAttachment = false;
    std::future<int32_t> mAnswer;
};

}  // namespace handlerstest
