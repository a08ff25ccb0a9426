/*
 * Checks how a dispatcher turns a frame into a call of the handler registered for its type. The
 * tests feed byte strings through a memory portal, call receive() once for each frame and compare
 * the handler's result, the state and the current type. Recording answers a fixed result and notes
 * what it was given, while Failing throws. Handlers must be registered before receive(), since a
 * type without one is an error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/communication/qel-messagedispatcher.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/communication/qel-missinghandlerexception.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// Reads the message parts again, as every handler does, and answers a
// result of its choosing; remembers what it saw.
class Recording : public QEL_MessageHandler {
public:
    Recording(int32_t key, int32_t result, std::string* pSeen = nullptr)
        : QEL_MessageHandler(key),
          mResult(result),
          mpSeen(pSeen)
    {}
    int32_t handle(QEL_MessageBlock& block) override
    {
        // Noted before readNested() moves the position. The 9 characters are just :version{, the
        // first part inside the message, which shows that the dispatcher left the block at the
        // start of the parts.
        if (mpSeen != nullptr) {
            *mpSeen = narrow(block.getWholeText().subString(block.getPosition(), 9));
        }
        QEL_Message message;
        block.readNested(message);
        if (mpSeen != nullptr) {
            // Appended piece by piece: g++ 12 warns falsely about ";" + string in Release builds.
            mpSeen->append(";").append(std::to_string(message.getHeader().getType()));
            *mpSeen += getPortal() != nullptr ? ";portal" : ";none";
        }
        return mResult;
    }

    int32_t mResult;
    std::string* mpSeen;
};

class Failing : public QEL_MessageHandler {
public:
    Failing() : QEL_MessageHandler(230) {}
    int32_t handle(QEL_MessageBlock& /*block*/) override
    {
        throw QEL_IllegalParameterException(QEL_CString("x"), QEL_CString("y"), __FILE__, __LINE__);
    }
};

TEST_F(CommunicationTest, ASecondHandlerForATypeIsRefused)
{
    QEL_MessageDispatcher dispatcher;
    dispatcher.registerHandler(new Recording(111, 1));
    try {
        dispatcher.registerHandler(new Recording(111, 2));
        FAIL() << "no exception";
    } catch (const QEL_IllegalStateException& exception) {
        EXPECT_NE(messageOf(exception).find("handler with key 111 allready registered"), std::string::npos);
    }
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal(frame(messageText(111)));
    EXPECT_EQ(dispatcher.receive(portal), 1) << "the first handler stays";
}

TEST_F(CommunicationTest, TheHandlerSeesTheWholeMessageAndItsResultComesBack)
{
    QEL_MessageDispatcher dispatcher;
    std::string seen;
    dispatcher.registerHandler(new Recording(221, 7, &seen));
    EXPECT_EQ(dispatcher.getState(), QEL_MessageDispatcher::WAITING);
    EXPECT_EQ(dispatcher.getCurrentType(), -1);
    // Two frames in one portal: the second receive() starts where the first stopped, and from
    // HANDLED instead of WAITING.
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal(frame(messageText(221)) + frame(messageText(221)));
    EXPECT_EQ(dispatcher.receive(portal), 7);
    EXPECT_EQ(dispatcher.getState(), QEL_MessageDispatcher::HANDLED);
    EXPECT_EQ(dispatcher.getCurrentType(), 221);
    EXPECT_EQ(seen, ":version{;221;portal");
    EXPECT_EQ(dispatcher.receive(portal), 7);
}

TEST_F(CommunicationTest, DispatchFailuresLeaveTheStateWhereTheyHappened)
{
    struct Case {
        const char* name;
        std::string bytes;
        int32_t state;
        int32_t type;
    };
    // 225 is read from the header before the lookup fails, so the type is set though the state is
    // still READING_HEADER. Without a header the type stays -1, and a misspelt frame start fails
    // before WAITING is left.
    for (const Case& c :
         {Case{"NoHandler", frame(messageText(225)), QEL_MessageDispatcher::READING_HEADER, 225},
          Case{"HandlerFails", frame(messageText(230)), QEL_MessageDispatcher::HANDLING, 230},
          Case{"NoHeader", frame(":message{:version{:int{1}}}"), QEL_MessageDispatcher::READING_HEADER, -1},
          Case{"BrokenFrame", utf16(":lenght{"), QEL_MessageDispatcher::WAITING, -1}}) {
        // A fresh dispatcher for each case, as a failure leaves its state behind.
        QEL_MessageDispatcher dispatcher;
        dispatcher.registerHandler(new Failing());
        QEL_CountedPointer<QEL_Portal> portal = memoryPortal(c.bytes);
        try {
            dispatcher.receive(portal);
            FAIL() << c.name;
        } catch (const QEL_MissingHandlerException& exception) {
            EXPECT_EQ(exception.getType(), c.type);
            EXPECT_NE(messageOf(exception).find("VQM9209E"), std::string::npos);
            EXPECT_NE(messageOf(exception).find("225"), std::string::npos);
        } catch (const QEL_IllegalParameterException&) {
            // HandlerFails and NoHeader both arrive here: the handler's own exception passes
            // through the dispatcher unchanged.
            EXPECT_STRNE(c.name, "NoHandler");
        } catch (const QEL_MessageStreamException&) {
            EXPECT_STREQ(c.name, "BrokenFrame");
        }
        EXPECT_EQ(dispatcher.getState(), c.state) << c.name;
        EXPECT_EQ(dispatcher.getCurrentType(), c.type) << c.name;
    }
}

}  // namespace
