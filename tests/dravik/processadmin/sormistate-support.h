/*
 * Test fixture that runs a client and the daemon's connection over a fresh loopback pair, so a
 * test can drive a service the way a library client would. SetUp swaps the inherited pair for its
 * own, then registers the handlers and message types. A test calls startService once to get an
 * answered init and the association behind it. After that it calls open as often as it likes and
 * compares the controller's sessions through sessionStates. The order matters, because open sends
 * over the connection that startService has started.
 */
#pragma once

// A library client over loopback against the daemon's connection, for the
// tests of the association's function states: the init is answered, then
// the test opens objects and looks at the controller's sessions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-incrementversionmessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-serviceresponsemessage.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "dravik/acceptor/qel-ordexlfminitmessage.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "library/base/qel-number.h"
#include "tests/dravik/handlers/handlers-test-support.h"
#include "tests/dravik/processadmin/libraryclient-support.h"

namespace libtest {

class SormiStateTest : public handlerstest::DaemonConnectionTest {
protected:
    void SetUp() override
    {
        // The base class builds a pair of its own first. The loop below shuts both ends down and
        // joins them before the pointers are reassigned, so nothing of the old pair still runs
        // when the new one takes its place.
        DaemonConnectionTest::SetUp();
        // The cast gives both elements the type of mClient. A braced list in a range-based for
        // needs one common element type, or it can't be deduced.
        for (const std::shared_ptr<QEL_PortalCommunicator>& communicator :
             {std::static_pointer_cast<QEL_PortalCommunicator>(mServer), mClient}) {
            communicator->shutdown();
            communicator->join();
        }
        socktest::Connection connection = socktest::connectLoopback(mListener);
        // The recording communicator takes the client end and the daemon's connection takes the
        // server end of the same loopback connection.
        mClient = std::make_shared<commtest::RecordingCommunicator>(connection.client);
        mClient->setLogWriter(mClientLog);
        mServer = std::make_shared<QEL_VornProcessConnection>(connection.server, 0);
        mServer->setLogWriter(mServerLog);
        // The handlers are moved out of the list that make returns, so after the loop mServer has
        // them and the list is spent.
        for (QEL_Dravik::InitialHandler& handler : QEL_InitialHandlers::make(mServer, mLogWriter)) {
            mServer->registerSerializableHandler(handler.className, std::move(handler.pHandler));
        }
        // One instance per message class that these tests exchange, registered before start() so
        // that the types are known before the first message arrives. The constructor arguments are
        // fillers for classes without a default constructor.
        QEL_Serializable::registerClass(new QEL_SormiConfigMessage());
        QEL_Serializable::registerClass(new QEL_SormiOpenMessage(QEL_WString(), 0, false, 0));
        QEL_Serializable::registerClass(new QEL_SormiOpenResponseMessage(QEL_Number(int32_t(0))));
        QEL_Serializable::registerClass(new QEL_BackupMessage());
        QEL_Serializable::registerClass(new QEL_DataKey());
        QEL_Serializable::registerClass(new QEL_ServerInfo());
        QEL_Serializable::registerClass(new QEL_IncrementVersionMessage());
        QEL_Serializable::registerClass(new QEL_ServiceResponseMessage(0));
        QEL_Serializable::registerClass(new QEL_VersionDeleteMessage());
        QEL_Serializable::registerClass(new QEL_VersionDeleteMessage::ZarnInfo());
        QEL_Serializable::registerClass(new QEL_InquireMessage());
        QEL_Serializable::registerClass(new QEL_InquiredMessage());
        QEL_Serializable::registerClass(new QEL_MuxKey());
        QEL_Serializable::registerClass(new QEL_RestoreMessage());
        QEL_Serializable::registerClass(new QEL_OrdexLfmInitMessage());
        QEL_LumoServiceControlerFactory::registerLibraryFactories();
    }

    // Starts the service of the function; the init is answered 0.
    template <class Init = QEL_RmanInitMessage>
    std::shared_ptr<QEL_SormiProcessServiceAssociation> startService(const std::string& function)
    {
        // The handler has to be in place before start(), because the daemon's side may ask for its
        // configuration while the init below is still waiting for its answer.
        mClient->registerSerializableHandler(QEL_WString(u"QEL_SormiConfigMessage"),
                                             new libtest::ConfigAnswer(mClient, 0, false));
        start();
        Init init;
        // prepare fills the init for the function, and the association is later looked up under
        // that same function name.
        mService.prepare(init, function);
        QEL_OnlyPointer<QEL_Serializable> pAnswer = mClient->sendSerializable(&init, 60);
        auto* pNumber = dynamic_cast<QEL_Number*>(pAnswer.get());
        // EXPECT is used because the ASSERT macros can't be used in a function that returns a
        // value. A refused init is therefore recorded as a failure and the function still goes on
        // to the lookup.
        EXPECT_TRUE(pNumber != nullptr && pNumber->toInt() == 0);
        // The result is null when the association isn't of this type, so a test should check it
        // before use.
        return std::dynamic_pointer_cast<QEL_SormiProcessServiceAssociation>(
            QEL_VornProcessServiceAssociation::from(mServer->getAssociation(wide(function))));
    }

    // Sends one open request and hands the caller its own copy of the response. The result is null
    // when the answer is missing or of another type.
    std::unique_ptr<QEL_SormiOpenResponseMessage> open(const std::string& name, int32_t mode, bool flag = false)
    {
        QEL_SormiOpenMessage message(wide(name), mode, flag, 0);
        QEL_OnlyPointer<QEL_Serializable> pAnswer = mClient->sendSerializable(&message, 60);
        auto* pResponse = dynamic_cast<QEL_SormiOpenResponseMessage*>(pAnswer.get());
        // pAnswer goes out of scope on return, so the response is cloned rather than passed out as
        // a pointer into it.
        return std::unique_ptr<QEL_SormiOpenResponseMessage>(pResponse != nullptr ? pResponse->clone() : nullptr);
    }

    // Index and state of every session, in the controller's order.
    static std::vector<std::pair<int32_t, int32_t>> sessionStates(QEL_LumoServiceControler& controler)
    {
        // The numbers are copied, so the result is a snapshot that later state changes don't
        // touch.
        std::vector<std::pair<int32_t, int32_t>> states;
        for (const auto& pcSession : controler.getSessions()) {
            states.emplace_back(pcSession->getIndex(), pcSession->getState());
        }
        return states;
    }

    // mService is built from mScratch, and members are initialised in declaration order, so
    // mScratch must stay first. It is also destroyed last.
    libtest::Scratch mScratch;
    libtest::ReadyService mService{mScratch};
};

}  // namespace libtest
