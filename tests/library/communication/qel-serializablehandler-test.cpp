// Handlers of incoming serialisable objects: what the base does, and that a
// handler owns what it is handed.

#include <gtest/gtest.h>

#include <string>

#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-serializablehandler.h"
#include "tests/library/communication/serialization-test-support.h"

namespace {

// Counts its destruction.
class Message : public sertest::Empty {
public:
    explicit Message(int* pDeleted) : mpDeleted(pDeleted) {}
    // The counter lives outside the message, so the test can still read it after the message is
    // gone.
    ~Message() override { ++*mpDeleted; }

private:
    int* mpDeleted;
};

// Answers with a new object and lets the incoming one go when it returns.
class Answering : public QEL_SerializableHandler {
public:
    explicit Answering(int* pAnswerDeleted) : mpAnswerDeleted(pAnswerDeleted) {}
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        // Kept only to compare addresses. The message is destroyed once the call is over, so this
        // pointer must not be followed later.
        mpSeen = message.get();
        return QEL_OnlyPointer<QEL_Serializable>(new Message(mpAnswerDeleted));
    }
    QEL_Serializable* mpSeen = nullptr;

private:
    int* mpAnswerDeleted;
};

class SerializableHandlerTest : public sertest::SerializationTest {};

TEST_F(SerializableHandlerTest, BaseRefusesEveryMessageAndTakesIt)
{
    int deleted = 0;
    QEL_SerializableHandler handler;
    try {
        // The raw pointer turns into a QEL_OnlyPointer argument, so the message belongs to the
        // call even though the handler throws.
        handler.handleMessage(new Message(&deleted));
        ADD_FAILURE() << "no exception";
    } catch (const QEL_IllegalAccessException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9201);
        EXPECT_NE(cattest::text(e.getMsgString()).find("qel-serializablehandler"), std::string::npos);
    }
    // The message was deleted exactly once while the exception left the call.
    EXPECT_EQ(deleted, 1);
}

TEST_F(SerializableHandlerTest, HandlerOwnsTheMessageAndTheCallerTheAnswer)
{
    int messageDeleted = 0;
    int answerDeleted = 0;
    Answering handler(&answerDeleted);
    QEL_OnlyPointer<QEL_Serializable> pMessage(new Message(&messageDeleted));
    QEL_Serializable* const pSent = pMessage.get();
    {
        QEL_OnlyPointer<QEL_Serializable> pAnswer = handler.handleMessage(std::move(pMessage));
        EXPECT_EQ(handler.mpSeen, pSent);
        // Moving empties the caller's pointer, so it cannot delete the message a second time.
        EXPECT_EQ(pMessage.get(), nullptr);
        // The message is already gone while the answer is still alive, so an answer must not refer
        // to the message it replies to.
        EXPECT_EQ(messageDeleted, 1);
        EXPECT_NE(pAnswer.get(), nullptr);
        EXPECT_EQ(answerDeleted, 0);
    }
    EXPECT_EQ(answerDeleted, 1);
}

TEST_F(SerializableHandlerTest, HandlersAreNotAssigned)
{
    int deleted = 0;
    Answering first(&deleted);
    Answering second(&deleted);
    // Assigning through a base reference reaches the operator of QEL_SerializableHandler. It
    // accepts an object assigned to itself and refuses any other.
    QEL_SerializableHandler& base = first;
    EXPECT_NO_THROW(base = first);
    EXPECT_THROW(base = second, QEL_IllegalAccessException);
}

}  // namespace
