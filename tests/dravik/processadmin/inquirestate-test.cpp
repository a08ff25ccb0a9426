// The inquire and delete states against a scripted library client over
// loopback: each open has the client's own data mover look the object up
// first, and its result answers the open.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-number.h"
#include "library/communication/qel-serializablehandler.h"
#include "tests/dravik/handlers/handlers-test-support.h"
#include "tests/dravik/processadmin/libraryclient-support.h"

namespace {

using libtest::narrow;
using libtest::wide;

// The client's data mover: keeps every inquiry and answers each with the
// scripted data keys, as the data mover's inquire handler does (the
// request's key copied, no handle).
class InquiryAnswer : public QEL_SerializableHandler {
public:
    // The client holds this handler once it is registered, so the handler refers back to the
    // client weakly; a shared pointer would form a cycle that keeps both alive.
    InquiryAnswer(std::weak_ptr<QEL_PortalCommunicator> pcClient, std::vector<std::string> fileNames)
        : mpcClient(std::move(pcClient)),
          mFileNames(std::move(fileNames))
    {}
    // The empty return value means that no reply travels back this way: answer() posts the result
    // as a message of its own.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        const QEL_InquireMessage& inquiry = QEL_InquireMessage::asInquireMessage(*message);
        {
            // The block ends the lock before the answer is posted, so first() is not held up by
            // the sending. The inquiry is cloned because the message itself goes away with this
            // call.
            std::lock_guard<std::mutex> lock(mMutex);
            mInquiries.emplace_back(inquiry.clone());
        }
        // Turns an exception into a test failure here instead of letting it run on into the
        // communicator that called the handler.
        try {
            answer(inquiry);
        } catch (const QEL_Exception& exception) {
            ADD_FAILURE() << narrow(exception.getMessage().getText());
        }
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    void answer(const QEL_InquireMessage& inquiry)
    {
        QEL_InquiredMessage result(inquiry, 0);
        QEL_ServerInfo server;
        server.setServerName(QEL_WString(u"SRVA"));
        // With no scripted names the loop adds nothing and an empty result is still posted, so the
        // open is answered in the InquireOfNothing case too.
        for (const std::string& name : mFileNames) {
            const QEL_DataKey key(wide(name), QEL_WString(u"C11___A0K1Z0Y9X8"));
            result.addLocation(
                key, QEL_MuxKey(QEL_WString(u"C11___A0K1Z0Y9X8"), QEL_CString(name.c_str()), server, false, 0, 0),
                10.0);
        }
        mpcClient.lock()->postSerializable(&result);
    }
    // Hands out a copy, so the caller can examine it without the lock while later inquiries are
    // added. Null if no inquiry has arrived.
    std::unique_ptr<QEL_InquireMessage> first()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mInquiries.empty() ? nullptr : std::unique_ptr<QEL_InquireMessage>(mInquiries.front()->clone());
    }

private:
    std::weak_ptr<QEL_PortalCommunicator> mpcClient;
    // Set once in the constructor and const from then on, so answer() reads it without the mutex.
    const std::vector<std::string> mFileNames;
    std::mutex mMutex;
    std::vector<std::unique_ptr<QEL_InquireMessage>> mInquiries;  // under mMutex
};

// One row pairs a function word with the open mode that belongs to it. The word goes into the init
// message and later finds the association on the daemon's side; the mode goes into the open
// messages.
struct InquireCase {
    const char* name;
    const char* function;
    int32_t mode;
    std::vector<std::string> found;     // what the client's storage query finds for "piece_1"
    std::vector<std::string> answered;  // what the open's answer keeps
};

void PrintTo(const InquireCase& c, std::ostream* os)
{
    *os << c.name;
}

class InquireStateTest : public handlerstest::DaemonConnectionTest, public ::testing::WithParamInterface<InquireCase> {
protected:
    // The order matters: the base class makes the listener and the logs used here, the handlers
    // are made for the new mServer and so come after it is replaced, and nothing is started until
    // run() has added the client's own handlers.
    void SetUp() override
    {
        DaemonConnectionTest::SetUp();
        // A connection of its own, whose client plays the data mover's
        // inquire handler itself; the fixture's pair is never started.
        for (const std::shared_ptr<QEL_PortalCommunicator>& communicator :
             {std::static_pointer_cast<QEL_PortalCommunicator>(mServer), mClient}) {
            communicator->shutdown();
            communicator->join();
        }
        socktest::Connection connection = socktest::connectLoopback(mListener);
        mClient = std::make_shared<commtest::RecordingCommunicator>(connection.client);
        mClient->setLogWriter(mClientLog);
        mServer = std::make_shared<QEL_VornProcessConnection>(connection.server, 0);
        mServer->setLogWriter(mServerLog);
        // The handlers are moved out of the list that make() returns; the loop keeps that
        // temporary list alive until its end.
        for (QEL_Dravik::InitialHandler& handler : QEL_InitialHandlers::make(mServer, mLogWriter)) {
            mServer->registerSerializableHandler(handler.className, std::move(handler.pHandler));
        }
        // Both ends of the connection live in this process, so one registration serves the daemon
        // and the client.
        QEL_Serializable::registerClass(new QEL_SormiConfigMessage());
        QEL_Serializable::registerClass(new QEL_InquireMessage());
        QEL_Serializable::registerClass(new QEL_InquiredMessage());
        QEL_Serializable::registerClass(new QEL_DataKey());
        QEL_Serializable::registerClass(new QEL_MuxKey());
        QEL_Serializable::registerClass(new QEL_ServerInfo());
        QEL_LumoServiceControlerFactory::registerLibraryFactories();
    }

    void run(const InquireCase& e);

    libtest::Scratch mScratch;
};

// The steps are in run() so that the exceptions they throw are caught in one place, where the
// events logged by both ends can be added to the failure text.
TEST_P(InquireStateTest, TheOpenIsAnsweredWithTheClientsOwnInquiryResult)
{
    try {
        run(GetParam());
    } catch (const QEL_Exception& exception) {
        std::string logs;
        for (const std::string& text : mServerLog->mEvents.get()) {
            logs += "daemon: " + text + "\n";
        }
        for (const std::string& text : mClientLog->mEvents.get()) {
            logs += "client: " + text + "\n";
        }
        FAIL() << narrow(exception.getMessage().getText()) << "\n" << logs;
    }
}

// One init, then two opens on the same association, then a look at the first inquiry the client
// received. The ASSERT macros return from this function only.
void InquireStateTest::run(const InquireCase& e)
{
    // Declared first and so destroyed last among the locals: its storage server has to answer
    // while the requests below run.
    libtest::ReadyService service(mScratch);
    mClient->registerSerializableHandler(QEL_WString(u"QEL_SormiConfigMessage"),
                                         new libtest::ConfigAnswer(mClient, 0, false));
    auto* pInquiries = new InquiryAnswer(mClient, e.found);
    mClient->registerSerializableHandler(QEL_WString(u"QEL_InquireMessage"), pInquiries);
    // Starts the connection only now that both client handlers are in place, since the init at
    // once brings a configuration that needs an answer.
    start();
    QEL_RmanInitMessage init;
    service.prepare(init, e.function);
    QEL_OnlyPointer<QEL_Serializable> pInitAnswer = mClient->sendSerializable(&init, 60);
    // This check is what permits the static_cast in the next line.
    ASSERT_NE(dynamic_cast<QEL_Number*>(pInitAnswer.get()), nullptr);
    ASSERT_EQ(static_cast<QEL_Number*>(pInitAnswer.get())->toInt(), 0);

    // Twice: the second open finds its own result, not the first one's.
    for (int round = 0; round < 2; ++round) {
        QEL_SormiOpenMessage open(QEL_WString(u"piece_1"), e.mode, false, 0);
        // While this call waits, the daemon sends its inquiry to the same client; InquiryAnswer
        // posts the result, and the daemon answers the open with what it keeps of it.
        QEL_OnlyPointer<QEL_Serializable> pAnswer = mClient->sendSerializable(&open, 60);
        auto* pResult = dynamic_cast<QEL_InquiredMessage*>(pAnswer.get());
        ASSERT_NE(pResult, nullptr) << round;
        std::vector<std::string> names;
        const QEL_List<QEL_DataKey> keys = pResult->getDataKeys();
        for (int32_t i = 0; i < keys.size(); ++i) {
            names.push_back(narrow(keys.get(i).getFileName()));
        }
        // Sorted so that the order of the keys does not matter; a row's expected names must
        // therefore be listed in sorted order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, e.answered) << round;
    }

    // Only the first round's inquiry is examined from here on; the answers of both rounds were
    // compared above.
    std::unique_ptr<QEL_InquireMessage> pInquiry = pInquiries->first();
    ASSERT_NE(pInquiry, nullptr);
    EXPECT_EQ(pInquiry->getInquiryKind(), 0);
    ASSERT_EQ(pInquiry->getDataKeys().size(), 1);
    const QEL_DataKey& asked = pInquiry->getDataKeys().getFirst();
    EXPECT_EQ(narrow(asked.getFileName()), "piece_1");
    // The daemon's end is an object in this process, so the test can ask it directly for the
    // association that the init created.
    auto pcAssociation = std::dynamic_pointer_cast<QEL_SormiProcessServiceAssociation>(
        QEL_VornProcessServiceAssociation::from(mServer->getAssociation(wide(e.function))));
    ASSERT_NE(pcAssociation, nullptr);
    // The backup ID asked for is a pattern: the controller's own prefix followed by an asterisk.
    EXPECT_EQ(narrow(asked.getBackupId()), narrow(pcAssociation->getControler()->getBackupIdPrefix()) + "*");
    ASSERT_EQ(pInquiry->getServers().size(), 1);
    const QEL_ServerInfo& server = pInquiry->getServers().getFirst();
    // The profile writes the server as "srva" and the inquiry carries SRVA. The node comes from
    // the profile's BREVIKNODE line.
    EXPECT_EQ(narrow(server.getServerName()), "SRVA");
    EXPECT_EQ(narrow(server.getNodeName()), "NODEA");
    EXPECT_EQ(narrow(server.getServerLabel()), "");
}

// Names that merely begin with the opened one are the telling rows: piece_10 and piece_1.old are
// found for piece_1 but must not reach the answer, so the last row finds two names and answers
// none.
INSTANTIATE_TEST_SUITE_P(
    Functions, InquireStateTest,
    // The storage query takes the name as a pattern; the open's answer keeps
    // only the name opened.
    ::testing::Values(
        InquireCase{"InquireKeepsTheNameOpened",
                    "inquire",
                    QEL_SormiOpenMessage::INQUIRE,
                    {"piece_1", "piece_10", "piece_2"},
                    {"piece_1"}},
        InquireCase{"InquireOfNothing", "inquire", QEL_SormiOpenMessage::INQUIRE, {}, {}},
        InquireCase{"DeleteOfOne", "delete", QEL_SormiOpenMessage::DELETE, {"piece_1"}, {"piece_1"}},
        InquireCase{"DeleteOfOtherNamesOnly", "delete", QEL_SormiOpenMessage::DELETE, {"piece_10", "piece_1.old"}, {}}),
    [](const ::testing::TestParamInfo<InquireCase>& info) { return std::string(info.param.name); });

}  // namespace
