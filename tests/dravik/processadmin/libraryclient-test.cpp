// A scripted library client over loopback against the daemon's connection
// as the listener makes it: init and the configuration exchange, the states
// an association reaches, session-state reports, the client's error replies,
// close notices, and where progress and version increments go.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/messages/numbered/backup-err-message.h"
#include "common/messages/numbered/errormessage.h"
#include "common/messages/qel-incrementversionmessage.h"
#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-servicedonemessage.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-zarnsessionstatemessage.h"
#include "dravik/acceptor/qel-ordexinitmessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "dravik/acceptor/qel-servicestartedmessage.h"
#include "dravik/acceptor/qel-sormiclosemessage.h"
#include "dravik/processadmin/qel-incrementversionhandler.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "dravik/processadmin/qel-progresshandler.h"
#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-number.h"
#include "library/communication/qel-returnchannel.h"
#include "library/communication/qel-serializablehandler.h"
#include "platform/korvane-pslayer.h"
#include "tests/dravik/handlers/handlers-test-support.h"
#include "tests/dravik/processadmin/libraryclient-support.h"

namespace {

using libtest::ConfigAnswer;
using libtest::narrow;

// Plays the library client against a daemon connection in the same process, so a test can check
// what the client is told as well as the state the daemon's association is left in. A typical test
// registers a ConfigAnswer, starts the connection, sends an init and compares its number, then
// sends further requests. Failures of a request are read from the exception it throws; failures
// that end the connection are read from the client's log. Handlers are registered before start(),
// and the helper for an unanswered configuration does both itself.
class LibraryClientTest : public handlerstest::DaemonConnectionTest {
protected:
    void SetUp() override
    {
        DaemonConnectionTest::SetUp();
        QEL_Serializable::registerClass(new QEL_SormiConfigMessage());
        QEL_LumoServiceControlerFactory::registerLibraryFactories();
    }
    // To be called before start(). With hold set, the handler keeps the configuration until the
    // test calls answer() on the returned reference, which is good for as long as mClient keeps
    // the handler.
    ConfigAnswer& answerConfigs(int32_t result, bool hold = false)
    {
        auto* pAnswer = new ConfigAnswer(mClient, result, hold);
        mClient->registerSerializableHandler(QEL_WString(u"QEL_SormiConfigMessage"), pAnswer);
        return *pAnswer;
    }
    // The init's answer: its number, or -1 for another answer.
    int32_t sendInit(QEL_InitMessage& init)
    {
        QEL_OnlyPointer<QEL_Serializable> pAnswer = mClient->sendSerializable(&init, 60);
        auto* pNumber = dynamic_cast<QEL_Number*>(pAnswer.get());
        // A reply of another class makes the cast null and gives -1, which no test here expects as
        // a result.
        return pNumber != nullptr ? pNumber->toInt() : -1;
    }
    // For requests that are meant to fail: gives the text of the failure, whose first eight
    // characters are the message number.
    std::string failureOf(QEL_Serializable& request)
    {
        return commtest::failureOf([&] { mClient->sendSerializable(&request, 60); }).message;
    }
    std::shared_ptr<QEL_SormiProcessServiceAssociation> association(const char16_t* name)
    {
        return std::dynamic_pointer_cast<QEL_SormiProcessServiceAssociation>(
            QEL_VornProcessServiceAssociation::from(mServer->getAssociation(QEL_WString(name))));
    }
    // Gives "none" when there is no association of that name and type, so a comparison fails with
    // a readable text instead of using a null pointer.
    std::string stateOf(const char16_t* name)
    {
        auto pcAssociation = association(name);
        return pcAssociation ? narrow(pcAssociation->getStateName()) : "none";
    }
    bool clientLogHas(const std::string& part)
    {
        // Waits for one more event each time round. With three events already logged, counts 1 to
        // 3 return at once and only count 4 really waits, so an entry that arrives late is still
        // scanned. The result is false once a wait gives up.
        for (size_t count = 1;; ++count) {
            for (const std::string& text : mClientLog->mEvents.get()) {
                if (text.find(part) != std::string::npos) {
                    return true;
                }
            }
            if (!mClientLog->mEvents.waitForCount(count)) {
                return false;
            }
        }
    }

    // Sends a backup init of a ready service on another thread and runs the
    // requests while the client holds the configuration's answer; then
    // answers it. The init's answer, -2 when the connection ended without one.
    int32_t whileTheConfigurationIsUnanswered(QEL_InitMessage& init, const std::function<void()>& requests,
                                              int32_t answerHandle = -1)
    {
        libtest::ReadyService service(mScratch);
        ConfigAnswer& configs = answerConfigs(0, true);
        start();
        service.prepare(init, "backup");
        // Written by the other thread and read only after the block below has joined it, so it
        // needs no lock.
        int32_t answer = -1;
        {
            std::thread initThread([&] {
                try {
                    answer = sendInit(init);
                } catch (const QEL_Exception&) {
                    answer = -2;
                }
            });
            // Joined however the requests end.
            struct Join {
                // Declared after the thread, so its destructor runs first and joins; a std::thread
                // destroyed while still joinable would end the whole program.
                std::thread& thread;
                ~Join() { thread.join(); }
            } join{initThread};
            // Once the configuration is here, the init is known to be under way and unanswered,
            // which is the moment the requests are meant to meet.
            if (configs.waitForConfig()) {
                requests();
            } else {
                ADD_FAILURE() << "no configuration";
            }
            // Must stay inside this block: the join at its end waits for the init, and the init
            // waits for this answer.
            try {
                configs.answer(answerHandle);
            } catch (const QEL_Exception&) {
                // The requests ended the connection; the init hears it so.
            }
        }
        return answer;
    }

    libtest::Scratch mScratch;
};

TEST_F(LibraryClientTest, AProfileWithoutServerAnswersTwoAndEveryOpenNamesThePlainState)
{
    start();
    QEL_RmanInitMessage init;
    // A profile with no SERVER line. No configuration handler is registered either, as the init is
    // answered with 2 without that exchange.
    libtest::prepare(init, "backup", mScratch.write("initC11.vqm", "MAX_SESSIONS 1\n"));
    EXPECT_EQ(sendInit(init), 2);
    QEL_SormiOpenMessage open(QEL_WString(u"piece_1"), QEL_SormiOpenMessage::BACKUP, false, 0);
    // The second round shows that a refused open leaves both the connection and the association's
    // state as they were.
    for (int i = 0; i < 2; ++i) {
        const std::string failure = failureOf(open);
        EXPECT_EQ(failure.substr(0, 8), "VQM9211E") << failure;
        EXPECT_NE(failure.find("QEL_SormiProcessServiceAssociation::State"), std::string::npos) << failure;
    }
    // A mode whose association the connection lacks, and one that is none.
    QEL_SormiOpenMessage restore(QEL_WString(u"piece_1"), QEL_SormiOpenMessage::RESTORE, false, 0);
    EXPECT_EQ(failureOf(restore).substr(0, 8), "VQM9203E");
    for (int32_t mode : {0, 8}) {
        QEL_SormiOpenMessage undefined(QEL_WString(u"piece_1"), mode, false, 0);
        const std::string failure = failureOf(undefined);
        EXPECT_EQ(failure.substr(0, 8), "VQM9206E") << failure;
        EXPECT_NE(failure.find("undefined"), std::string::npos) << failure;
    }
}

TEST_F(LibraryClientTest, TheConfigurationCarriesTheConnectionsTraceFileAndItsAnswerAnswersTheInit)
{
    libtest::ReadyService service(mScratch);
    // Answers at once with 0, and that number comes back as the init's answer.
    ConfigAnswer& configs = answerConfigs(0);
    start();
    QEL_RmanInitMessage init;
    service.prepare(init, "backup");
    EXPECT_EQ(sendInit(init), 0);
    const std::string traceFile = configs.traceFile();
    const size_t mark = traceFile.rfind('_');
    // Stops here if there is no underscore; otherwise npos + 1 would be 0 and the whole name would
    // pass for the thread ID.
    ASSERT_NE(mark, std::string::npos) << traceFile;
    const std::string threadId = traceFile.substr(mark + 1);
    EXPECT_FALSE(threadId.empty());
    EXPECT_EQ(threadId.find_first_not_of("0123456789"), std::string::npos) << traceFile;
    // Both ends share this process, so a name made on the test's own thread would carry this very
    // number.
    EXPECT_NE(threadId, std::to_string(pslayer::currentThreadId())) << "made on the connection's thread";
    EXPECT_EQ(stateOf(u"backup"), "QEL_SormiProcessServiceAssociation::BackupState");
}

TEST_F(LibraryClientTest, AConfigurationRefusedByTheClientAnswersTwoAndLeavesThePlainState)
{
    libtest::ReadyService service(mScratch);
    // The client's result is passed on as it is: 2 here becomes the init's answer, and the
    // association does not move on to a state for its function.
    answerConfigs(2);
    start();
    QEL_RmanInitMessage init;
    service.prepare(init, "archive");
    EXPECT_EQ(sendInit(init), 2);
    EXPECT_EQ(stateOf(u"archive"), "QEL_SormiProcessServiceAssociation::State");
}

TEST_F(LibraryClientTest, AFunctionWordOfNoStateAnswersTheResultThenEndsTheConnection)
{
    libtest::ReadyService service(mScratch);
    answerConfigs(0);
    start();
    QEL_RmanInitMessage init;
    service.prepare(init, "inquire_detail");
    // The configuration succeeded, so the init still gets its 0; the failure over the function
    // word comes after that.
    EXPECT_EQ(sendInit(init), 0);
    // The init has been answered and no other request is open, so no call can throw this failure;
    // it shows in the client's log.
    EXPECT_TRUE(clientLogHas("VQM9206E"));
    EXPECT_TRUE(clientLogHas("inquire_detail"));
    EXPECT_EQ(stateOf(u"inquire_detail"), "QEL_SormiProcessServiceAssociation::State");
}

TEST_F(LibraryClientTest, AnOpenBeforeTheConfigurationAnswerNamesTheEntryState)
{
    QEL_RmanInitMessage init;
    const int32_t answer = whileTheConfigurationIsUnanswered(init, [&] {
        QEL_SormiOpenMessage open(QEL_WString(u"piece_1"), QEL_SormiOpenMessage::BACKUP, false, 0);
        const std::string failure = failureOf(open);
        EXPECT_EQ(failure.substr(0, 8), "VQM9211E") << failure;
        // EntryState tells this case from the profile without a server, where the same message
        // number names the plain State.
        EXPECT_NE(failure.find("QEL_SormiProcessServiceAssociation::EntryState"), std::string::npos) << failure;
    });
    // The refused open has not disturbed the exchange: the held answer still completes the init.
    EXPECT_EQ(answer, 0);
}

TEST_F(LibraryClientTest, OnAnOrdexConnectionACloseNoticeFindsItsAssociationByHandle)
{
    QEL_ORDEXInitMessage init;
    init.setServiceSuffix(QEL_WString(u"ORD"));
    const int32_t answer = whileTheConfigurationIsUnanswered(init, [&] {
        // The configuration went out under the connection's first handle.
        QEL_SormiCloseMessage known(0);
        // The two numbers tell how far the notice got. VQM9211E means that handle 0 led to an
        // association whose state does not take a close; VQM9203E means that handle 5 led to none.
        EXPECT_EQ(failureOf(known).substr(0, 8), "VQM9211E");
        QEL_SormiCloseMessage unknown(5);
        EXPECT_EQ(failureOf(unknown).substr(0, 8), "VQM9203E");
    });
    EXPECT_EQ(answer, 0);
}

TEST_F(LibraryClientTest, ADoneNoticeWithTheRequestsHandleFindsItsAssociationByIt)
{
    QEL_RmanInitMessage init;
    // The configuration is the connection's first request: handle 0.
    EXPECT_EQ(whileTheConfigurationIsUnanswered(
                  init, [] {}, 0),
              0);
    EXPECT_EQ(stateOf(u"backup"), "QEL_SormiProcessServiceAssociation::BackupState");
}

TEST_F(LibraryClientTest, AStartedNoticeOfAnUnknownHandleEndsTheOrdexConnectionWithVqm9203e)
{
    libtest::ReadyService service(mScratch);
    // Held and not answered in this test, so the init is still open when the connection ends.
    ConfigAnswer& configs = answerConfigs(0, true);
    start();
    QEL_ORDEXInitMessage init;
    service.prepare(init, "backup");
    std::string initOutcome;
    // The outcome is kept as text, either the number or the first eight characters of the failure,
    // and is read only after the join.
    std::thread initThread([&] {
        try {
            initOutcome = std::to_string(sendInit(init));
        } catch (const QEL_Exception& exception) {
            initOutcome = narrow(exception.getMessage().getText()).substr(0, 8);
        }
    });
    ASSERT_TRUE(configs.waitForConfig());
    QEL_ServiceStartedMessage started(nullptr, QEL_WString(u"QEL_SormiConfigMessage"), 0);
    // Handle 5 has not been given out: the configuration, as the connection's first request, has
    // handle 0.
    started.setAttachment(new QEL_Number(int32_t(5)));
    mClient->postSerializable(&started);
    // A posted notice has no reply to wait for, so the log entry is the sign that the daemon has
    // dealt with it.
    EXPECT_TRUE(clientLogHas("VQM9203E"));
    // The connection ended with the init unanswered.
    initThread.join();
    // Accepts whatever the ended connection gives the init, as long as it is not the success that
    // an answered configuration would bring.
    EXPECT_NE(initOutcome, "0");
}

// The expected answer is text so that one column can hold both outcomes: the number of an accepted
// report, or the first eight characters of a refusal.
struct ReportCase {
    const char* name;
    uint32_t session;
    int32_t state;
    std::string answer;
};

TEST_F(LibraryClientTest, SessionStateReportsChangeOnlyWhatTheyMay)
{
    libtest::ReadyService service(mScratch);
    answerConfigs(0);
    start();
    QEL_RmanInitMessage init;
    service.prepare(init, "backup");
    ASSERT_EQ(sendInit(init), 0);
    // In this order: each row starts from the state the rows before left.
    const ReportCase cases[] = {
        {"InUse", 0, 1, "0"},
        {"InUseAgain", 0, 1, "VQM9202E"},
        {"Freed", 0, 0, "0"},
        {"FreedAgain", 0, 0, "0"},
        {"OtherSession", 1, 1, "0"},
        {"UnknownState", 1, 3, "VQM9202E"},
        {"UnknownSession", 7, 0, "VQM9202E"},
    };
    // Session 0 is taken with state 1, and taking it again is refused, while freeing it twice is
    // accepted both times. Session 1 is then taken, and the unknown state 3 leaves it so. Session
    // 7 is refused because the profile provides two sessions.
    for (const ReportCase& e : cases) {
        QEL_ZarnSessionStateMessage report(QEL_WString(u"backup"), e.session, e.state);
        std::string answer;
        try {
            QEL_OnlyPointer<QEL_Serializable> pAnswer = mClient->sendSerializable(&report, 60);
            auto* pNumber = dynamic_cast<QEL_Number*>(pAnswer.get());
            answer = pNumber != nullptr ? std::to_string(pNumber->toInt()) : "other";
        } catch (const QEL_Exception& exception) {
            answer = narrow(exception.getMessage().getText()).substr(0, 8);
        }
        EXPECT_EQ(answer, e.answer) << e.name;
    }
    int32_t inUse = 0;
    for (const auto& pcSession : association(u"backup")->getControler()->getSessions()) {
        // The controller counts states differently from the reports: a session reported with 1 has
        // state 2 here.
        inUse += pcSession->getState() == 2 ? 1 : 0;
    }
    // Only session 1 is left in use. A count of 0 or 2 would mean that a refused report had
    // changed something after all.
    EXPECT_EQ(inUse, 1);
}

TEST_F(LibraryClientTest, ABackupErrorOfNoKnownRequestEndsTheConnectionWithVqm1022e)
{
    start();
    QEL_RmanInitMessage init;
    // The profile without a server is enough here: the init is answered, so the association
    // exists, and no storage server has to be set up.
    libtest::prepare(init, "backup", mScratch.write("initC11.vqm", "MAX_SESSIONS 1\n"));
    ASSERT_EQ(sendInit(init), 2);
    Backup_Err_Message reply;
    // An index that belongs to no request of this connection.
    reply.setIdx(99);
    mClient->postMessage(reply);
    EXPECT_TRUE(clientLogHas("VQM1022E"));
}

TEST_F(LibraryClientTest, TheClientsErrorEndsTheConnectionWithVqm1021e)
{
    start();
    QEL_RmanInitMessage init;
    libtest::prepare(init, "backup", mScratch.write("initC11.vqm", "MAX_SESSIONS 1\n"));
    // Waits for the init's answer first, so the error below meets a connection with no request
    // open.
    ASSERT_EQ(sendInit(init), 2);
    ErrorMessage error;
    error.setErrorString(QEL_WString(u"the client gave up"));
    mClient->postMessage(error);
    EXPECT_TRUE(clientLogHas("VQM1021E"));
}

// ---- where progress and version increments go ---------------------------

class RecordingAssociation : public QEL_VornProcessServiceAssociation {
public:
    // Stands in for a real association and notes each call under its own name, which shows which
    // of the two a handler picked.
    RecordingAssociation(const char16_t* name, commtest::Events& events) : mName(name), mEvents(events) {}
    QEL_WString getName() override { return mName; }
    void progress(const QEL_PerformanceMessage& /*message*/) override { mEvents.add("progress " + narrow(mName)); }
    void incrementVersion(const QEL_IncrementVersionMessage& /*message*/,
                          QEL_OnlyPointer<QEL_ReturnChannel> channel) override
    {
        mEvents.add("increment " + narrow(mName));
        // The test sends the increment and waits for a reply, so the channel must be answered;
        // progress is only posted and needs none.
        channel->sendInt(0);
    }

private:
    QEL_WString mName;
    commtest::Events& mEvents;
};

TEST_F(LibraryClientTest, ProgressTakesRestoreOverBackupAndIncrementsAlwaysGoToBackup)
{
    commtest::Events events;
    // Backup is added before restore, so progress going to restore is not merely the first
    // association being taken.
    mServer->addAssociation(std::make_shared<RecordingAssociation>(u"backup", events));
    mServer->addAssociation(std::make_shared<RecordingAssociation>(u"restore", events));
    mServer->registerSerializableHandler(QEL_WString(u"QEL_PerformanceMessage"), new QEL_ProgressHandler(mServer));
    mServer->registerSerializableHandler(QEL_WString(u"QEL_IncrementVersionMessage"),
                                         new QEL_IncrementVersionHandler(mServer));
    start();
    QEL_PerformanceMessage sample;
    // Posted without waiting, whereas the increment below returns only when its reply is here. The
    // expected list also fixes the order: the sample sent first is handled first.
    mClient->postSerializable(&sample);
    QEL_IncrementVersionMessage increment;
    mClient->sendSerializable(&increment, 60);
    ASSERT_TRUE(events.waitForCount(2));
    EXPECT_EQ(events.get(), (std::vector<std::string>{"progress restore", "increment backup"}));
}

}  // namespace
