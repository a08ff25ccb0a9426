/*
 * Checks how a QEL_SerializableProxyHandler finds the handler for an incoming object and what
 * happens to that handler's answer. Handlers are registered under class names, and an object goes
 * to the one registered for its own class or, failing that, for its nearest base. The first cases
 * call dispatchObject directly and need no communicator. The later ones write a proxy message to a
 * memory portal and let a QEL_MessageDispatcher receive it; for these the return channel has to be
 * in the communicator before receive is called.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/communication/qel-messagedispatcher.h"
#include "library/communication/qel-missinghandlerexception.h"
#include "library/communication/qel-responsemessage.h"
#include "library/communication/qel-returnchannel.h"
#include "library/communication/qel-serializablehandler.h"
#include "library/communication/qel-serializableproxyhandler.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// Notes the name it is known by for every object it gets; answers with a
// copy of the object when asked to.
class Noting : public QEL_SerializableHandler {
public:
    // The log is borrowed and shared by several handlers, so its order shows which handler was
    // called when.
    Noting(std::string name, std::vector<std::string>* pLog, bool answer = false)
        : mName(std::move(name)),
          mpLog(pLog),
          mAnswer(answer)
    {}
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        mpLog->push_back(mName + ":" + narrow(message->getClassName()));
        if (mAnswer) {
            // The incoming object is destroyed after the call, so the answer has to be a copy and
            // not the object itself.
            return QEL_OnlyPointer<QEL_Serializable>(message->clone());
        }
        // An empty pointer means that there is no object to answer with; the proxy handler turns
        // it into an empty answer.
        return QEL_OnlyPointer<QEL_Serializable>();
    }

private:
    std::string mName;
    std::vector<std::string>* mpLog;
    bool mAnswer;
};

// Fails for every object, so that an error starts inside a handler.
class Throwing : public QEL_SerializableHandler {
public:
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> /*message*/) override
    {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
};

// Takes over the pointer, which lets the cases below pass a new object in one expression.
QEL_OnlyPointer<QEL_Serializable> object(QEL_Serializable* pObject)
{
    return QEL_OnlyPointer<QEL_Serializable>(pObject);
}

TEST_F(CommunicationTest, TheNearestRegisteredBaseClassHandles)
{
    std::vector<std::string> log;
    // A null communicator is enough here, since dispatchObject is called directly and no return
    // channel is involved.
    QEL_SerializableProxyHandler handler(nullptr);
    handler.registerHandler(QEL_WString(u"TestAccount"), new Noting("account", &log));
    handler.registerHandler(QEL_WString(u"QEL_Serializable"), new Noting("any", &log));

    // An admin account is both a TestAccount and a QEL_Serializable, and both names are
    // registered. TestAccount is nearer, so "account" has to get it.
    handler.dispatchObject(object(new sertest::AdminAccount(u"a", u"b", 1)));
    // This object reports the class name QEL_StatusCheckMessage and is no account, so only the
    // handler for QEL_Serializable fits.
    handler.dispatchObject(object(new sertest::Empty()));
    handler.dispatchObject(object(new sertest::Account(u"a", u"b", 1)));
    // Cached now: the same answers again.
    handler.dispatchObject(object(new sertest::AdminAccount(u"a", u"b", 1)));
    handler.dispatchObject(object(new sertest::Empty()));
    EXPECT_EQ(log,
              (std::vector<std::string>{"account:TestAdminAccount", "any:QEL_StatusCheckMessage", "account:TestAccount",
                                        "account:TestAdminAccount", "any:QEL_StatusCheckMessage"}));
}

TEST_F(CommunicationTest, ALaterCloserRegistrationTakesOverAtOnce)
{
    std::vector<std::string> log;
    QEL_SerializableProxyHandler handler(nullptr);
    handler.registerHandler(QEL_WString(u"QEL_Serializable"), new Noting("any", &log));
    // Settles the admin class on "any". The registration that follows has to undo this remembered
    // choice, or the next object would still go to the old handler.
    handler.dispatchObject(object(new sertest::AdminAccount()));
    handler.registerHandler(QEL_WString(u"TestAccount"), new Noting("account", &log));
    handler.dispatchObject(object(new sertest::AdminAccount()));
    handler.registerHandler(QEL_WString(u"TestAdminAccount"), new Noting("admin", &log));
    handler.dispatchObject(object(new sertest::AdminAccount()));
    // The handler for the derived class must not draw in plain accounts; these stay with
    // "account".
    handler.dispatchObject(object(new sertest::Account()));
    EXPECT_EQ(log, (std::vector<std::string>{"any:TestAdminAccount", "account:TestAdminAccount",
                                             "admin:TestAdminAccount", "account:TestAccount"}));
}

TEST_F(CommunicationTest, AnObjectWithoutHandlerIsRefusedAndDestroyed)
{
    std::vector<std::string> log;
    QEL_SerializableProxyHandler handler(nullptr);
    // Only the derived class has a handler. An object of the base class is not an instance of it,
    // so the search finds nothing.
    handler.registerHandler(QEL_WString(u"TestAdminAccount"), new Noting("admin", &log));
    try {
        handler.dispatchObject(object(new sertest::Account()));
        FAIL() << "no exception";
    } catch (const QEL_MissingHandlerException& exception) {
        EXPECT_EQ(exception.getType(), 52);
        EXPECT_NE(messageOf(exception).find("VQM9212E"), std::string::npos);
        EXPECT_NE(messageOf(exception).find("52"), std::string::npos);
        EXPECT_NE(messageOf(exception).find("TestAccount"), std::string::npos);
    }
    // A null object is refused with the same exception as one without a handler.
    EXPECT_THROW(handler.dispatchObject(QEL_OnlyPointer<QEL_Serializable>()), QEL_MissingHandlerException);
    EXPECT_TRUE(log.empty());
}

TEST_F(CommunicationTest, ACandidateOutsideTheClassRegistryCannotBeTested)
{
    std::vector<std::string> log;
    QEL_SerializableProxyHandler handler(nullptr);
    // An unknown class name is accepted at registration; the error appears only when an object
    // makes the search look at this candidate.
    handler.registerHandler(QEL_WString(u"NotRegistered"), new Noting("x", &log));
    // The object claims to be one, so the search has to create the candidate.
    class Claims : public sertest::Empty {
    public:
        QEL_WString getClassName() const override { return QEL_WString(u"TestClaims"); }
        Claims* clone() const override { return new Claims(*this); }
        bool isInstanceOf(const QEL_WString& name) const override
        {
            // Without this claim the name would not fit the object, and the candidate would never
            // have to be created.
            return name == u"NotRegistered" || sertest::Empty::isInstanceOf(name);
        }
    };
    EXPECT_THROW(handler.dispatchObject(object(new Claims())), QEL_InstantiationException);
}

TEST_F(CommunicationTest, ASecondHandlerForAClassIsRefused)
{
    std::vector<std::string> log;
    QEL_SerializableProxyHandler handler(nullptr);
    handler.registerHandler(QEL_WString(u"TestAccount"), new Noting("first", &log));
    try {
        handler.registerHandler(QEL_WString(u"TestAccount"), new Noting("second", &log));
        FAIL() << "no exception";
    } catch (const QEL_IllegalStateException& exception) {
        EXPECT_NE(messageOf(exception).find("handler for TestAccount already registered"), std::string::npos);
    }
    // The refused registration leaves the first handler in place and working.
    handler.dispatchObject(object(new sertest::Account()));
    EXPECT_EQ(log, std::vector<std::string>{"first:TestAccount"});
    QEL_SerializableProxyHandler other(nullptr);
    EXPECT_THROW(other = handler, QEL_IllegalAccessException);
}

// A request's object arrives; the proxy handler answers its return channel
// with the handler's answer, or with an empty answer when there is none.
TEST_F(CommunicationTest, TheAnswerGoesBackOnTheRequestsChannel)
{
    for (const bool answer : {true, false}) {
        std::vector<std::string> log;
        // Declared before the dispatcher and therefore destroyed after it: the proxy handler gets
        // only a raw pointer to the communicator. The portal passed in receives the object
        // answers.
        const auto communicator = std::make_shared<TestCommunicator>(memoryPortal());
        QEL_MessageDispatcher dispatcher;
        auto* pProxy = new QEL_SerializableProxyHandler(communicator.get());
        // The dispatcher takes over the proxy handler, so pProxy may be used only as long as the
        // dispatcher lives.
        dispatcher.registerHandler(pProxy);
        pProxy->registerHandler(QEL_WString(u"TestAccount"), new Noting("account", &log, answer));

        sertest::Account account(u"user", u"pw", 8);
        // The request gets the address of a local object, which has to stay alive until the
        // request has been written.
        QEL_SerializableProxyMessage request(&account);
        QEL_CountedPointer<QEL_Portal> wire = memoryPortal();
        request.write(wire, 0);

        // Stands in for an arrived request with handle 42. It has to be set before receive,
        // because the proxy handler takes the channel from the communicator when it answers.
        communicator->mChannel = new QEL_ReturnChannel(42, communicator);
        // What was written to one portal becomes the input of another, since a memory portal keeps
        // its output apart from its input.
        QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(wire).mOutput);
        EXPECT_EQ(dispatcher.receive(input), 0);
        EXPECT_EQ(log, std::vector<std::string>{"account:TestAccount"});
        EXPECT_EQ(communicator->mChannel.get(), nullptr) << "taken and answered";

        // The answer is read from the communicator's own portal, where the channel wrote it, and
        // not from the one that carried the request.
        QEL_CountedPointer<QEL_Portal> answers = memoryPortal(memoryOf(communicator->mPortal).mOutput);
        QEL_ResponseMessage response;
        response.readAtLeast(answers);
        EXPECT_EQ(response.getHandle(), 42u);
        // The kind is 52 with and without an object, so the branches below look at the object
        // itself.
        EXPECT_EQ(response.getAnswerKind(), 52);
        std::unique_ptr<QEL_Serializable> back(response.getSerializable());
        if (answer) {
            ASSERT_NE(back.get(), nullptr);
            // The object crossed the portal twice and was cloned in between, and still has to
            // equal the original.
            EXPECT_TRUE(back->equals(account));
        } else {
            EXPECT_EQ(back.get(), nullptr);
        }
    }
}

TEST_F(CommunicationTest, AHandlersFailureReachesTheDispatchersCaller)
{
    // No portal is given here, as the only answer sent is an error, which is posted as text.
    const auto communicator = std::make_shared<TestCommunicator>();
    QEL_MessageDispatcher dispatcher;
    auto* pProxy = new QEL_SerializableProxyHandler(communicator.get());
    dispatcher.registerHandler(pProxy);
    pProxy->registerHandler(QEL_WString(u"QEL_Serializable"), new Throwing());
    sertest::Empty empty;
    QEL_SerializableProxyMessage message(&empty);
    QEL_CountedPointer<QEL_Portal> wire = memoryPortal();
    message.write(wire, 0);
    communicator->mChannel = new QEL_ReturnChannel(1, communicator);
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(wire).mOutput);
    // The handler's exception passes through the proxy handler and the dispatcher unchanged.
    EXPECT_THROW(dispatcher.receive(input), QEL_IllegalAccessException);
    // The state still names the step that failed, so the caller can tell that the message had been
    // read and was being handled.
    EXPECT_EQ(dispatcher.getState(), QEL_MessageDispatcher::HANDLING);
    // The channel stays for the caller to answer with the error.
    EXPECT_NE(communicator->mChannel.get(), nullptr);
    // Answering here keeps the channel's destructor from sending its own error for an unanswered
    // request.
    communicator->mChannel->sendError(QEL_MsgString(9201, "VQM9201E", "x", int32_t(1)));
}

TEST_F(CommunicationTest, AProxyMessageWithoutObjectIsAPlainFrame)
{
    QEL_SerializableProxyMessage message;
    QEL_CountedPointer<QEL_Portal> wire = memoryPortal();
    message.write(wire, 0);
    // With no object the frame holds the bare message text, and no object data follows it.
    EXPECT_EQ(memoryOf(wire).mOutput, frame(messageText(52)));
    QEL_SerializableProxyMessage other;
    EXPECT_THROW(other = message, QEL_IllegalAccessException);
}

}  // namespace
