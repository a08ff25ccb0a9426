// The handlers a connection starts with, over loopback: the version check,
// the status report, and the library init message through the factory
// directory.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-statuscheckmessage.h"
#include "common/messages/qel-versionresponsemessage.h"
#include "common/profiles/qel-initmessage.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "library/base/qel-system.h"
#include "library/base/qel-version.h"
#include "library/thread/qel-defaultlog.h"
#include "tests/dravik/handlers/handlers-test-support.h"

namespace {

using handlerstest::DaemonConnectionTest;
using socktest::narrow;

// Sends single requests from the client end of a loopback connection and checks what comes back,
// either in the answer, in the client's log or as an exception. The version cases compare the
// daemon's verdict on a given product and fix level, the status test reads the log, and the init
// tests switch between an empty factory directory and a recording factory. Each test calls start()
// before its first request. The factory directory is reached through static calls rather than the
// fixture, so a registration has to be taken back by the test that made it.
struct VersionCase {
    const char* name;
    const char16_t* product;
    uint16_t fix;
    bool compatible;
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionCheck : public DaemonConnectionTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, AnswersWithTheDaemonsVersion)
{
    const VersionCase& c = GetParam();
    start();
    QEL_Version version(QEL_WString(c.product), 8, 1, 9, c.fix);
    QEL_OnlyPointer<QEL_Serializable> answer;
    try {
        answer = mClient->sendSerializable(&version, 30);
    } catch (const QEL_Exception& exception) {
        // Reports the exception's own text and leaves the test, so the checks below run only when
        // the request came back.
        FAIL() << socktest::messageOf(exception);
    }
    ASSERT_NE(answer.get(), nullptr);
    const QEL_VersionResponseMessage& response = QEL_VersionResponseMessage::asVersionResponseMessage(*answer);
    EXPECT_EQ(response.isCompatible(), c.compatible);
    // The version is held by a pointer of its own from here on, apart from the response it came
    // in.
    QEL_OnlyPointer<QEL_Version> own(response.takeVersion());
    ASSERT_NE(own.get(), nullptr);
    EXPECT_EQ(narrow(own->getName()), "QEL_Dravik");
    EXPECT_EQ(std::string(own->toString().data()), "8.1.9.1");
}

// The second case shows that the product name plays no part in the verdict: an unknown name with
// fix 1 is still compatible.
INSTANTIATE_TEST_SUITE_P(Versions, VersionCheck,
                         testing::Values(VersionCase{"SameVersion", u"QEL_DataMover", 1, true},
                                         VersionCase{"OtherProductSameVersion", u"QEL_Anything", 1, true},
                                         VersionCase{"OlderFix", u"QEL_DataMover", 0, false}),
                         [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

class StatusCheck : public DaemonConnectionTest {};

TEST_F(StatusCheck, IdleDaemonReportsExactlyFiveLines)
{
    start();
    QEL_StatusCheckMessage request;
    // The request is answered with null; the report itself travels as log lines.
    EXPECT_EQ(mClient->sendSerializable(&request, 30).get(), nullptr);
    const std::string host = QEL_System::getHostName().data();
    // Compares the whole list, so an extra, missing or reordered line fails as well. The host name
    // is asked for at run time because it differs between machines.
    EXPECT_EQ(mClientLog->mEvents.get(),
              (std::vector<std::string>{
                  "\n*** status check ***\n", "  dravik 8.1.9.1 build 759A\n", "  running at host '" + host + "'\n",
                  "  currently no operations are in progress\n", "\n*** check complete ***\n\n"}));
}

// ---- library init messages ---------------------------------------------------

using handlerstest::RecordingFactory;

TEST_F(DaemonConnectionTest, AnInitMessageWithoutFactoryIsRefusedWithVqm9205e)
{
    start();
    QEL_InitMessage init;
    init.setFunction(QEL_WString(u"backup"));
    // The refusal reaches the client as an exception from sendSerializable, which failureOf turns
    // into a value to check.
    const commtest::Failure failure = commtest::failureOf([&] { mClient->sendSerializable(&init, 30); });
    // Compares just the eight characters of the message number, leaving the wording after it free;
    // the next check wants the refused class named in it.
    EXPECT_EQ(failure.message.substr(0, 8), "VQM9205E") << failure.message;
    EXPECT_NE(failure.message.find("QEL_InitMessage"), std::string::npos) << failure.message;
}

TEST_F(DaemonConnectionTest, EachLibraryInitGetsAnAssociationAndTheHandlersComeOnce)
{
    RecordingFactory factory;
    QEL_LumoServiceControlerFactory::registerFactory(QEL_WString(QEL_InitMessage::kClassName), &factory);
    start();
    // Both inits use the same connection and differ only in their function, which is also the key
    // their association is looked up by below.
    for (const char16_t* function : {u"backup", u"restore"}) {
        QEL_InitMessage init;
        init.setFunction(QEL_WString(function));
        QEL_OnlyPointer<QEL_Serializable> answer = mClient->sendSerializable(&init, 30);
        ASSERT_NE(answer.get(), nullptr);
        EXPECT_EQ(static_cast<QEL_ResponseMessage*>(answer.get())->getResult(), 42);
    }
    // Null replaces the address of the local factory, whose counters are then read directly.
    QEL_LumoServiceControlerFactory::registerFactory(QEL_WString(QEL_InitMessage::kClassName), nullptr);
    // Two inits create two services, but the second finds the handlers already registered, hence 2
    // and 1.
    EXPECT_EQ(factory.created, 2);
    EXPECT_EQ(factory.registrations, 1);
    // Looked up on the daemon's end after both inits, so the second association must not have
    // displaced the first.
    EXPECT_NE(mServer->getAssociation(QEL_WString(u"backup")), nullptr);
    EXPECT_NE(mServer->getAssociation(QEL_WString(u"restore")), nullptr);
}

}  // namespace
