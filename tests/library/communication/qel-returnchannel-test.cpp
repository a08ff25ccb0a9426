/*
 * Sends answers through a QEL_ReturnChannel and reads them back through a QEL_ResponseMessage, so
 * both ends of the exchange are checked against each other. Int and error answers reach the
 * TestCommunicator as posted text, which the cases wrap in a frame and parse from a memory portal.
 * Object and empty answers are written to the communicator's portal instead and read from its
 * output. A channel takes one answer in its life, and its destructor supplies an error if none was
 * given, so many cases use an inner scope to end the channel before they look at the result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-portalserialization.h"
#include "library/communication/qel-responseexception.h"
#include "library/communication/qel-responsemessage.h"
#include "library/communication/qel-returnchannel.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

class ReturnChannelTest : public CommunicationTest {
protected:
    // The fixture's pointer is what keeps the communicator alive: a channel built from it does
    // not, as the case that resets it shows.
    std::shared_ptr<TestCommunicator> mCommunicator = std::make_shared<TestCommunicator>();
};

// The response that the framed bytes of an answer give.
std::unique_ptr<QEL_ResponseMessage> responseFrom(const std::string& bytes)
{
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(bytes);
    auto response = std::make_unique<QEL_ResponseMessage>();
    // mPosted holds bare message text while readAtLeast expects framed bytes, which is why callers
    // pass the posted text through frame first.
    response->readAtLeast(input);
    return response;
}

TEST_F(ReturnChannelTest, AnIntAnswerHoldsHandleKindAndResult)
{
    {
        // The inner scope ends the channel before the count is taken, so a second answer from the
        // destructor would show up in mPosted.
        QEL_ReturnChannel channel(7, mCommunicator);
        channel.sendInt(0);
    }
    ASSERT_EQ(mCommunicator->mPosted.size(), 1u) << "answered once, nothing more on destruction";
    // The fields stand in the order handle, answer kind, result; for an int answer the kind is 0.
    EXPECT_EQ(mCommunicator->mPosted[0], messageText(51, ":uint{7}:int{0}:int{0}"));

    const std::unique_ptr<QEL_ResponseMessage> response = responseFrom(frame(mCommunicator->mPosted[0]));
    EXPECT_EQ(response->getHandle(), 7u);
    EXPECT_EQ(response->getAnswerKind(), 0);
    EXPECT_EQ(response->getResult(), 0);
    EXPECT_FALSE(response->isError());
    EXPECT_EQ(response->getSerializable(), nullptr);
}

TEST_F(ReturnChannelTest, AnErrorAnswerCarriesKindTextAndNumber)
{
    // The largest 32-bit handle checks the sign change on the way: 4294967295 is written as -1 in
    // the text and has to come back as 4294967295.
    QEL_ReturnChannel channel(4294967295u, mCommunicator);
    channel.sendError(QEL_MsgString(9202, "VQM9202E", "qel-x", int32_t(12)), 2);
    ASSERT_EQ(mCommunicator->mPosted.size(), 1u);
    const std::string text = QEL_MsgString(9202, "VQM9202E", "qel-x", int32_t(12)).toAscii().data();
    // An error has 1 where an int answer has 0. The error kind 2 follows, then the text, closed by
    // its own end sequence, and last the message number 9202.
    EXPECT_EQ(mCommunicator->mPosted[0],
              messageText(51, ":uint{-1}:int{1}:int{2}:text{" + text + "}:tend{}:int{9202}"));

    const std::unique_ptr<QEL_ResponseMessage> response = responseFrom(frame(mCommunicator->mPosted[0]));
    EXPECT_EQ(response->getHandle(), 4294967295u);
    ASSERT_TRUE(response->isError());
    try {
        response->throwError();
        // Reached only if throwError returns, which would otherwise let the case pass without
        // checking anything.
        FAIL() << "no exception";
    } catch (const QEL_ResponseException& exception) {
        EXPECT_EQ(exception.getErrorKind(), 2);
        EXPECT_EQ(exception.getMsgString().getNumber(), 9202);
        EXPECT_EQ(messageOf(exception), text);
    }
}

TEST_F(ReturnChannelTest, AnErrorTextWithTheEndSequenceStillAnswers)
{
    QEL_ReturnChannel channel(1, mCommunicator);
    // The text contains the very sequence that closes a text field. The sender breaks it up with a
    // space, so "a}:tend{}b" arrives as "a}:tend{ }b"; unchanged, it would end the field after
    // "bad name a" and leave the rest to be read as further fields. The error kind is left out
    // here and arrives as 0.
    channel.sendError(QEL_MsgString(-1, QEL_WString(u"bad name a}:tend{}b"), nullptr));
    ASSERT_EQ(mCommunicator->mPosted.size(), 1u);
    const std::unique_ptr<QEL_ResponseMessage> response = responseFrom(frame(mCommunicator->mPosted[0]));
    EXPECT_EQ(narrow(response->getErrorMessage().getText()), "bad name a}:tend{ }b");
    EXPECT_EQ(response->getErrorKind(), 0);
}

TEST_F(ReturnChannelTest, OnlyTheFirstAnswerGoesOut)
{
    QEL_ReturnChannel channel(3, mCommunicator);
    // An error uses up the channel just as a result would, so the four later attempts below start
    // from an answered channel.
    channel.sendError(QEL_MsgString(9302, "VQM9302E"), 1);
    struct Case {
        const char* name;
        std::function<void(QEL_ReturnChannel&)> answer;
    };
    // The object is const, but sendSerializable takes a pointer to non-const, hence the cast in
    // the last case.
    const sertest::Empty object;
    for (const Case& c :
         {Case{"int", [](QEL_ReturnChannel& r) { r.sendInt(1); }},
          Case{"error", [](QEL_ReturnChannel& r) { r.sendError(QEL_MsgString(9302, "VQM9302E")); }},
          Case{"empty", [](QEL_ReturnChannel& r) { r.sendEmpty(); }},
          Case{"object", [&](QEL_ReturnChannel& r) { r.sendSerializable(const_cast<sertest::Empty*>(&object)); }}}) {
        // Each way of answering has to be refused by itself; FAIL leaves the test at the first one
        // that gets through.
        try {
            c.answer(channel);
            FAIL() << c.name;
        } catch (const QEL_IllegalStateException& exception) {
            EXPECT_NE(messageOf(exception).find("VQM9202E"), std::string::npos) << c.name;
        }
    }
    // The refused calls must not have posted anything before they threw.
    EXPECT_EQ(mCommunicator->mPosted.size(), 1u);
}

TEST_F(ReturnChannelTest, AChannelLeftUnansweredSaysSo)
{
    {
        // Nothing is sent here, so the destructor posts the answer itself: an error of kind 1 with
        // number 9302 under the channel's own handle, which lets the other side match it to its
        // request.
        QEL_ReturnChannel channel(9, mCommunicator);
    }
    ASSERT_EQ(mCommunicator->mPosted.size(), 1u);
    const std::unique_ptr<QEL_ResponseMessage> response = responseFrom(frame(mCommunicator->mPosted[0]));
    EXPECT_EQ(response->getHandle(), 9u);
    EXPECT_TRUE(response->isError());
    EXPECT_EQ(response->getErrorKind(), 1);
    EXPECT_EQ(response->getErrorMessage().getNumber(), 9302);
}

TEST_F(ReturnChannelTest, AFailedSendIsReportedAndPassedOn)
{
    // Stays set until the end of the test, so an attempt made by the destructor would fail and be
    // counted as well.
    mCommunicator->mFailPosts = true;
    {
        QEL_ReturnChannel channel(5, mCommunicator);
        EXPECT_THROW(channel.sendInt(1), QEL_ErrnoException);
        // A failed send uses up the channel too. The caller gets the exception but cannot send
        // another answer on it.
        EXPECT_TRUE(channel.isAnswered());
    }
    // The destructor does not try again.
    EXPECT_EQ(mCommunicator->mResponseFailures, 1);
}

TEST_F(ReturnChannelTest, AGoneCommunicatorCannotBeAnswered)
{
    QEL_ReturnChannel channel(5, mCommunicator);
    // Drops the last owning reference, so the channel finds no communicator when it sends and has
    // to throw instead of using a dead pointer. Its destructor then runs without a communicator as
    // well.
    mCommunicator.reset();
    EXPECT_THROW(channel.sendInt(1), QEL_NullPointerException);
}

TEST_F(ReturnChannelTest, ObjectAnswersTravelBehindTheFrame)
{
    // Object answers need a portal to be written to; the int and error cases do without one.
    mCommunicator->mPortal = memoryPortal();
    sertest::Account account(u"u", u"p", 3);
    {
        QEL_ReturnChannel channel(11, mCommunicator);
        channel.sendSerializable(&account);
    }
    {
        // The second answer goes to the same portal, directly behind the object of the first.
        QEL_ReturnChannel channel(12, mCommunicator);
        channel.sendEmpty();
    }
    const std::string bytes = memoryOf(mCommunicator->mPortal).mOutput;
    // The frame's characters take two bytes each, so the first 16 bytes give the 8 characters of
    // ":serial{".
    EXPECT_EQ(ascii(bytes.substr(0, 16)), ":serial{");
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(bytes);

    QEL_ResponseMessage withObject;
    // This read has to consume the frame and the object behind it exactly. A byte too few or too
    // many would make the second read below start in the wrong place.
    withObject.readAtLeast(input);
    EXPECT_EQ(withObject.getHandle(), 11u);
    EXPECT_EQ(withObject.getAnswerKind(), 52);
    // getSerializable hands the object over to the caller, who has to delete it. A second call
    // therefore gives null and not the same pointer again.
    std::unique_ptr<QEL_Serializable> object(withObject.getSerializable());
    ASSERT_NE(object.get(), nullptr);
    EXPECT_TRUE(object->equals(account));
    EXPECT_EQ(withObject.getSerializable(), nullptr) << "handed over once";

    QEL_ResponseMessage empty;
    empty.readAtLeast(input);
    EXPECT_EQ(empty.getHandle(), 12u);
    // An empty answer has the same kind as one with an object, so only the null object tells them
    // apart.
    EXPECT_EQ(empty.getAnswerKind(), 52);
    EXPECT_EQ(empty.getSerializable(), nullptr);
}

TEST_F(ReturnChannelTest, AnswersFromSeveralThreadsGoOutOnce)
{
    // All four threads share this channel, and the check for an earlier answer has to hold between
    // them: one send wins and the other three are refused. Which value of i wins is open, so only
    // the counts are checked.
    QEL_ReturnChannel channel(1, mCommunicator);
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&channel, &refused, i] {
            try {
                channel.sendInt(i);
            } catch (const QEL_IllegalStateException&) {
                ++refused;
            }
        });
    }
    // The counts are final, and the channel may be destroyed, only after all threads have ended.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(refused.load(), 3);
    EXPECT_EQ(mCommunicator->mPosted.size(), 1u);
}

TEST_F(CommunicationTest, AResponseNeverTravelsAsAnObject)
{
    QEL_ResponseMessage response;
    EXPECT_EQ(response.getClassName(), QEL_WString(u"QEL_ResponseMessage"));
    EXPECT_TRUE(response.isInstanceOf(QEL_WString(u"QEL_ResponseMessage")));
    EXPECT_TRUE(response.isInstanceOf(QEL_WString(u"QEL_Serializable")));
    EXPECT_FALSE(response.isInstanceOf(QEL_WString(u"QEL_Exception")));
    // A response still knows its class and bases, but cloning, assigning and both directions of
    // object serialisation are refused with the same exception.
    EXPECT_THROW(response.clone(), QEL_IllegalAccessException);
    QEL_ResponseMessage other;
    EXPECT_THROW(other = response, QEL_IllegalAccessException);
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    QEL_PortalSerialization serialization(portal);
    EXPECT_THROW(response.writeObject(serialization), QEL_IllegalAccessException);
    EXPECT_THROW(response.readObject(serialization), QEL_IllegalAccessException);
}

TEST_F(CommunicationTest, AResponseCanBeTurnedIntoAnError)
{
    QEL_ResponseMessage response;
    // Works on a response that was never read from a portal; throwError then behaves as it does
    // for an error that was received.
    response.setError(3, QEL_MsgString(9300, "VQM9300E"));
    EXPECT_TRUE(response.isError());
    try {
        response.throwError();
        FAIL() << "no exception";
    } catch (const QEL_ResponseException& exception) {
        EXPECT_EQ(exception.getErrorKind(), 3);
        EXPECT_EQ(exception.getMsgString().getNumber(), 9300);
        // The copy is held as a plain QEL_Exception. raise has to throw the real class, since a
        // throw of the dereferenced base pointer would cut the object down to QEL_Exception.
        const std::unique_ptr<QEL_Exception> copy(exception.clone());
        EXPECT_THROW(copy->raise(), QEL_ResponseException);
    }
}

}  // namespace
