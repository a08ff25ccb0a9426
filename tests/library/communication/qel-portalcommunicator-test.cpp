// Requests and answers between two communicators over loopback: pairing by
// handle, time-outs, error answers, concurrency and the ending of waits.

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-timeoutexception.h"
#include "library/base/qel-unknownexception.h"
#include "library/communication/qel-responsemessage.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "tests/library/communication/qel-portalcommunicator-test-support.h"

using namespace commtest;

namespace {

using Admin = sertest::AdminAccount;
using Account = sertest::Account;

// The reference form of dynamic_cast throws std::bad_cast when the object is of an unrelated
// class, so a wrong answer fails here instead of being misread. Admin accounts pass as accounts
// too. The object must not be null, and the returned reference is good just as long as the pointer
// that owns the object, which for a temporary is the end of the full expression.
const sertest::Account& accountOf(const QEL_OnlyPointer<QEL_Serializable>& object)
{
    return dynamic_cast<const sertest::Account&>(*object);
}

class PortalCommunicatorTest : public CommunicatorTest {};

// The request is an Account and the answer an admin account with the port raised by one (10
// becomes 11). The changed class name and port show that the object was built by the peer's
// handler and is not the request handed back.
TEST_F(PortalCommunicatorTest, ARequestGetsTheAnswerObjectOfThePeersHandler)
{
    mServer->registerSerializableHandler(QEL_WString(u"TestAccount"), new FunctionHandler(echo));
    start();
    Account account(u"anna", u"pw", 10);
    QEL_OnlyPointer<QEL_Serializable> answer = mClient->sendSerializable(&account);
    ASSERT_NE(answer.get(), nullptr);
    EXPECT_EQ(narrow(answer->getClassName()), "TestAdminAccount");
    EXPECT_EQ(narrow(accountOf(answer).mUser), "anna");
    EXPECT_EQ(accountOf(answer).mPort, 11);
}

TEST_F(PortalCommunicatorTest, AnswersWithoutObjectsComeBackAsNothingOrAsTheResponse)
{
    // The handler below captures a plain pointer. A shared_ptr kept inside a handler that the
    // communicator itself holds would form a cycle, and the communicator would not be destroyed.
    RecordingCommunicator* pServer = mServer.get();
    mServer->registerSerializableHandler(
        QEL_WString(u"TestAccount"),
        new FunctionHandler([](QEL_OnlyPointer<QEL_Serializable>) { return QEL_OnlyPointer<QEL_Serializable>(); }));
    mServer->registerSerializableHandler(QEL_WString(u"TestAdminAccount"),
                                         new FunctionHandler([pServer](QEL_OnlyPointer<QEL_Serializable>) {
                                             // Taking the return channel makes the handler
                                             // responsible for the answer. The empty pointer it
                                             // returns afterwards is then not sent as a second
                                             // answer, and the caller sees the 42.
                                             pServer->takeReturnChannel()->sendInt(42);
                                             return QEL_OnlyPointer<QEL_Serializable>();
                                         }));
    // The result is the length of the text, so "seven.." with its five letters and two dots must
    // come back as 7. That shows that the text reached the handler and that the handler's return
    // value reached the caller.
    mServer->registerMessageHandler(new NoteHandler(230, [](Note& note) { return int32_t(note.mText.length()); }));
    start();

    Account account(u"anna", u"pw", 10);
    // An empty pointer from the handler is a successful answer without an object: the caller gets
    // null, neither an exception nor a response object.
    EXPECT_EQ(mClient->sendSerializable(&account).get(), nullptr);

    // Answered with a return code, a request for an object hands back the
    // response, from which the caller reads the code.
    Admin admin(u"anna", u"pw", 10);
    QEL_OnlyPointer<QEL_Serializable> answer = mClient->sendSerializable(&admin);
    ASSERT_NE(answer.get(), nullptr);
    ASSERT_EQ(narrow(answer->getClassName()), "QEL_ResponseMessage");
    EXPECT_EQ(static_cast<QEL_ResponseMessage&>(*answer).getResult(), 42);

    // A numbered request is answered with its handler's result.
    Note note(230, QEL_WString(u"seven.."));
    QEL_OnlyPointer<QEL_ResponseMessage> response = mClient->sendMessage(note);
    EXPECT_FALSE(response->isError());
    EXPECT_EQ(response->getResult(), 7);
}

// Both handler calls park their channel and return nothing, which leaves the two requests open.
// The second call then answers both in reverse order of arrival. If answers were matched by order
// instead of by handle, each sender would receive the other's user name.
TEST_F(PortalCommunicatorTest, EachRequestFindsItsOwnAnswerWhenThePeerAnswersInTheOtherOrder)
{
    // Keeps the channels of the first two requests and answers the second first.
    std::vector<std::pair<QEL_OnlyPointer<QEL_ReturnChannel>, std::u16string>> parked;
    std::vector<uint32_t> handles;
    RecordingCommunicator* pServer = mServer.get();
    mServer->registerSerializableHandler(
        QEL_WString(u"TestAccount"), new FunctionHandler([&](QEL_OnlyPointer<QEL_Serializable> message) {
            QEL_OnlyPointer<QEL_ReturnChannel> channel = pServer->takeReturnChannel();
            handles.push_back(channel->getHandle());
            // The name is copied out because the message belongs to this call and is destroyed
            // when the handler returns, while the answer to the first request is built in the
            // second call.
            parked.emplace_back(std::move(channel), sertest::ustr(accountOf(message).mUser));
            if (parked.size() == 2) {
                // Off the test's locals before the first answer goes: once the
                // last one is out, the test body may return.
                auto answering = std::move(parked);
                // Walking backwards sends the later request's answer first, which is the crossing
                // the test needs. Both answers go out from the service thread, inside the handler
                // call of the second request.
                for (auto it = answering.rbegin(); it != answering.rend(); ++it) {
                    Admin answer(it->second.c_str(), u"", 0);
                    it->first->sendSerializable(&answer);
                }
            }
            return QEL_OnlyPointer<QEL_Serializable>();
        }));
    start();

    std::string answers[2];
    std::vector<std::thread> senders;
    for (int i = 0; i < 2; ++i) {
        senders.emplace_back([&, i] {
            const std::u16string user = i == 0 ? u"first" : u"second";
            Account account(user.c_str(), u"pw", i);
            answers[i] = narrow(accountOf(mClient->sendSerializable(&account)).mUser);
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(answers[0], "first");
    EXPECT_EQ(answers[1], "second");
    // Either thread may send first, so which of them gets handle 1 is open. Sorting removes that,
    // and the check then says that the handles are distinct and count up from 1.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles, (std::vector<uint32_t>{1, 2}));
}

// Every request carries a port of its own, so an answer delivered to the wrong thread shows up as
// a wrong port, and a request handled twice or not at all shows up in the map of served ports.
TEST_F(PortalCommunicatorTest, ManyThreadsRequestingAtOnceAreEachAnsweredOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRequests = 10;
    std::map<int32_t, int32_t> served;  // port -> times handled; service thread only
    mServer->registerSerializableHandler(QEL_WString(u"TestAccount"),
                                         new FunctionHandler([&](QEL_OnlyPointer<QEL_Serializable> message) {
                                             ++served[accountOf(message).mPort];
                                             return echo(std::move(message));
                                         }));
    start();

    std::atomic<int32_t> wrong{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int r = 0; r < kRequests; ++r) {
                // Since r stays below 1000 the ports of different threads cannot overlap: thread 3
                // in round 4 sends 3004 and expects 3005.
                const int32_t port = t * 1000 + r;
                Account account(u"user", u"pw", port);
                QEL_OnlyPointer<QEL_Serializable> answer = mClient->sendSerializable(&account, 30);
                if (accountOf(answer).mPort != port + 1) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // The map has no lock. This round trip is answered by the server's service thread after the
    // requests before it, so that thread is done with the map when the test starts to read it.
    mClient->sync();
    // Eight threads with ten requests each make 80 distinct ports. A lost request would leave
    // fewer entries, and the loop below finds one that was handled more than once.
    ASSERT_EQ(served.size(), size_t(kThreads * kRequests));
    for (const auto& [port, times] : served) {
        EXPECT_EQ(times, 1) << "port " << port;
    }
}

// While one thread of each side writes requests too large for the socket
// buffers, another keeps receiving answers: neither side's reader may be held
// up by a writer.
TEST_F(PortalCommunicatorTest, BothPeersWritingLargeRequestsAtOnceDoNotBlockEachOther)
{
    // This is 3,145,728 UTF-16 units, sent in each direction at the same time. A side that stopped
    // reading while it writes would leave the other side's writer stuck as well.
    const std::u16string large(3 * 1024 * 1024, u'x');
    for (const auto& side : {mClient, mServer}) {
        side->registerSerializableHandler(QEL_WString(u"TestAccount"), new FunctionHandler(echo));
        side->registerSerializableHandler(QEL_WString(u"TestAdminAccount"),
                                          new FunctionHandler([](QEL_OnlyPointer<QEL_Serializable> message) {
                                              // The answer carries just the length of the received
                                              // text as its port. It proves that the whole text
                                              // arrived while staying small itself, so that the
                                              // large transfers in this test are the requests.
                                              return QEL_OnlyPointer<QEL_Serializable>(
                                                  new Account(u"", u"", int32_t(accountOf(message).mUser.length())));
                                          }));
    }
    start();

    std::atomic<int32_t> failures{0};
    std::vector<std::thread> threads;
    for (const auto& side : {mClient, mServer}) {
        // The side is captured by value. The loop variable refers to an element of a temporary
        // list that is gone when the loop ends, while the threads still run.
        threads.emplace_back([&, side] {
            for (int i = 0; i < 2; ++i) {
                Admin request(large.c_str(), u"pw", i);
                try {
                    if (accountOf(side->sendSerializable(&request, 60)).mPort != int32_t(large.size())) {
                        ++failures;
                    }
                } catch (const QEL_Exception& exception) {
                    // The exception is caught inside the thread because one that leaves a thread
                    // function ends the whole process. Here it becomes a test failure that carries
                    // its message.
                    ADD_FAILURE() << messageOf(exception);
                    ++failures;
                }
            }
        });
        // These small requests run beside the large ones on the same communicator. Their answers
        // have to be read while the other thread may still be in the middle of its write.
        threads.emplace_back([&, side] {
            for (int i = 0; i < 20; ++i) {
                Account request(u"small", u"pw", i);
                try {
                    if (accountOf(side->sendSerializable(&request, 60)).mPort != i + 1) {
                        ++failures;
                    }
                } catch (const QEL_Exception& exception) {
                    ADD_FAILURE() << messageOf(exception);
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// A portal in front of another that, once armed, holds its next write until
// released: a request stays half written for as long as a test needs.
class HoldingPortal : public QEL_Portal {
public:
    explicit HoldingPortal(const QEL_CountedPointer<QEL_Portal>& inner) : mInner(inner) {}
    void read(void* pBuffer, size_t size, int32_t timeout) override { mInner->read(pBuffer, size, timeout); }
    void write(const void* pBuffer, size_t size, int32_t timeout) override
    {
        // The exchange tests and clears the flag in one step, so arming holds a single write even
        // if several threads come here, and later writes pass straight through.
        if (mArmed.exchange(false)) {
            // The order matters: the server's handler waits for mHeld before it gives the answer
            // that leads to the release. Waiting first would leave both sides waiting until the
            // latches' time bound runs out.
            mHeld.countDown();
            EXPECT_TRUE(mRelease.wait());
        }
        // The held bytes are passed on after the release, or after the latch's bound with a test
        // failure. None of them reaches the inner portal before that.
        mInner->write(pBuffer, size, timeout);
    }
    void stop(int32_t how) override { mInner->stop(how); }

    QEL_CountedPointer<QEL_Portal> mInner;
    std::atomic<bool> mArmed{false};
    Latch mHeld{1};
    Latch mRelease{1};
};

// The first request is sent and left unanswered, then the second is caught inside its write. That
// lets the server answer the first, whose arrival at the client releases the second. If the client
// could not deliver answers during a write, the first request would run into its 10 second limit.
TEST_F(CommunicationTest, ARequestBeingWrittenDoesNotHoldUpTheAnswersToOthers)
{
    Listener listener;
    Connection connection = connectLoopback(listener);
    // The counted pointer given to the client owns the portal. The plain pointer is kept to arm
    // and release it and is good while the client lives, which here is until the end of the test.
    auto* pHolding = new HoldingPortal(connection.client);
    auto client = std::make_shared<RecordingCommunicator>(QEL_CountedPointer<QEL_Portal>(pHolding));
    auto server = std::make_shared<RecordingCommunicator>(connection.server);
    Latch firstArrived(1);
    server->registerSerializableHandler(QEL_WString(u"TestAccount"),
                                        new FunctionHandler([&](QEL_OnlyPointer<QEL_Serializable> message) {
                                            firstArrived.countDown();
                                            // Answers only while the second request is being written.
                                            EXPECT_TRUE(pHolding->mHeld.wait());
                                            return echo(std::move(message));
                                        }));
    server->registerSerializableHandler(QEL_WString(u"TestAdminAccount"), new FunctionHandler(echo));
    client->start();
    server->start();

    std::string first;
    std::thread waiting([&] {
        Account account(u"first", u"pw", 1);
        try {
            first = narrow(accountOf(client->sendSerializable(&account, 10)).mUser);
        } catch (const QEL_Exception& exception) {
            first = messageOf(exception);
        }
        // The release comes after success and failure alike. If the first request times out, the
        // second write still goes on, and the test fails on the text in first instead of hanging.
        pHolding->mRelease.countDown();
    });
    ASSERT_TRUE(firstArrived.wait());
    // Arming has to wait until the first request has reached the server. Armed earlier, the portal
    // would hold the first request's own write, and the server would have nothing to answer.
    pHolding->mArmed = true;
    Admin second(u"second", u"pw", 2);
    EXPECT_EQ(narrow(accountOf(client->sendSerializable(&second, 30)).mUser), "second");
    waiting.join();
    EXPECT_EQ(first, "first");
    for (const auto& communicator : {client, server}) {
        communicator->shutdown();
        communicator->join();
    }
}

TEST_F(PortalCommunicatorTest, ARequestTimesOutAndItsLateAnswerIsDropped)
{
    Latch release(1);
    Latch arrived(1);
    mServer->registerSerializableHandler(QEL_WString(u"TestAccount"),
                                         new FunctionHandler([&](QEL_OnlyPointer<QEL_Serializable> message) {
                                             arrived.countDown();
                                             // The slow request alone, marked by port 1, blocks
                                             // the server's service thread. The later request with
                                             // port 5 is served by the same handler without
                                             // waiting.
                                             if (accountOf(message).mPort == 1) {
                                                 release.wait();
                                             }
                                             return echo(std::move(message));
                                         }));
    start();

    Account slow(u"slow", u"pw", 1);
    try {
        // The limit is in seconds, and the name given with it must appear in the error text, as
        // the check for "1 seconds (TIMEOUT_BACKUP)" shows.
        mClient->sendSerializable(&slow, 1, QEL_CString("TIMEOUT_BACKUP"));
        FAIL() << "no time-out";
    } catch (const QEL_TimeoutException& exception) {
        const std::string text = messageOf(exception);
        EXPECT_NE(text.find("VQM9011E"), std::string::npos) << text;
        EXPECT_NE(text.find("1 seconds (TIMEOUT_BACKUP)"), std::string::npos) << text;
    }
    // This shows that the request did reach the handler, so what timed out was the wait for its
    // answer and not the sending.
    EXPECT_TRUE(arrived.wait());
    release.countDown();
    // The late answer comes before the answer to sync, and finds nobody.
    mClient->sync();
    Account next(u"next", u"pw", 5);
    EXPECT_EQ(accountOf(mClient->sendSerializable(&next)).mPort, 6);
    // The dropped answer is not reported as an error either: none of the client's recorded hooks
    // was called.
    EXPECT_EQ(mClient->mEvents.get(), std::vector<std::string>{});
}

// No handler is registered on either side, so the communicators answer a sync by themselves, in
// both directions.
TEST_F(PortalCommunicatorTest, SyncOnAnIdleConnectionReturns)
{
    start();
    mClient->sync();
    mServer->sync();
}

struct ErrorCase {
    const char* name;
    std::function<void(QEL_PortalCommunicator&)> request;
    // Compared with Failure::kind. That one stays at -1 when the request succeeds or fails with
    // something other than a response exception, so neither can match an expected kind.
    int32_t kind;
    const char* message;      // part of the error text
    const char* serverEvent;  // the start of what the server's hook was told
};

// GoogleTest finds this function through the type's namespace and uses it to print the parameter.
// Without it, a failure message would show the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RequestErrors : public CommunicatorTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RequestErrors, ComeBackAsResponseExceptionsOfTheirKind)
{
    RecordingCommunicator* pServer = mServer.get();
    mServer->registerSerializableHandler(
        QEL_WString(u"TestAdminAccount"), new FunctionHandler([](QEL_OnlyPointer<QEL_Serializable>) {
            throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", "handler", int32_t(1), "boom"));
            // Control does not get here, but the statement gives the lambda its return type. With
            // the throw alone it would return void and could not be stored in
            // FunctionHandler::Function.
            return QEL_OnlyPointer<QEL_Serializable>();
        }));
    mServer->registerMessageHandler(new NoteHandler(232, [pServer](Note&) {
        // The returned channel is a temporary and is destroyed at the end of this statement
        // without having answered. The sender then gets an error of kind 1, and the 0 returned
        // below does not count as an answer.
        pServer->takeReturnChannel();  // dropped unanswered
        return 0;
    }));
    start();

    const Failure failure = failureOf([&] { GetParam().request(*mClient); });
    EXPECT_EQ(failure.kind, GetParam().kind) << failure.message;
    EXPECT_NE(failure.message.find(GetParam().message), std::string::npos) << failure.message;
    // The failed request may be answered before the server's hook has run. The same service thread
    // answers this sync afterwards, so the events are complete when they are read.
    mClient->sync();
    const std::vector<std::string> events = mServer->mEvents.get();
    if (GetParam().serverEvent[0] == '\0') {
        EXPECT_EQ(events, std::vector<std::string>{});
    } else {
        ASSERT_EQ(events.size(), 1u);
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a test for a prefix.
        EXPECT_EQ(events[0].rfind(GetParam().serverEvent, 0), 0u) << events[0];
    }
}

// The last argument turns each row's name into part of the test's name, so the names must be
// unique and may hold letters and digits but no spaces.
INSTANTIATE_TEST_SUITE_P(Requests, RequestErrors,
                         ::testing::Values(ErrorCase{"HandlerThrows",
                                                     [](QEL_PortalCommunicator& c) {
                                                         Admin admin(u"a", u"b", 1);
                                                         c.sendSerializable(&admin);
                                                     },
                                                     0, "boom", "error in handler: "},
                                           ErrorCase{"NoHandlerForTheClass",
                                                     [](QEL_PortalCommunicator& c) {
                                                         sertest::Empty status;
                                                         c.sendSerializable(&status);
                                                     },
                                                     0, "VQM9212E", "error: "},
                                           ErrorCase{"NoHandlerForTheInnerType",
                                                     [](QEL_PortalCommunicator& c) {
                                                         // The server registers type 232 alone for this
                                                         // suite, so 231 has no handler. A missing handler
                                                         // for a message type comes back as kind 2, while a
                                                         // missing handler for a class comes back as kind 0.
                                                         Note note(231);
                                                         c.sendMessage(note);
                                                     },
                                                     2, "VQM9209E", "error: "},
                                           ErrorCase{"ChannelDroppedUnanswered",
                                                     [](QEL_PortalCommunicator& c) {
                                                         Note note(232);
                                                         c.sendMessage(note);
                                                     },
                                                     1, "VQM9302E", ""}),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Hooks that fail themselves.
class FailingHooks : public QEL_PortalCommunicator {
public:
    explicit FailingHooks(const QEL_CountedPointer<QEL_Portal>& portal) : QEL_PortalCommunicator(portal) {}
    void handleError(const QEL_Exception&, bool) override
    {
        // The hook throws while the server is still dealing with the first error. The base class
        // is not called, so the answer to the client cannot depend on the hook having finished.
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", "hook", int32_t(1), "hook failed"));
    }
};

// Type 231 has no handler, which leads the server into the failing hook. The client must still be
// told the original error, VQM9209E with kind 2, and not the hook's own.
TEST_F(CommunicationTest, AFailingHookDoesNotKeepTheRequestFromItsAnswer)
{
    Listener listener;
    Connection connection = connectLoopback(listener);
    auto client = std::make_shared<QEL_PortalCommunicator>(connection.client);
    auto server = std::make_shared<FailingHooks>(connection.server);
    client->start();
    server->start();
    Note note(231);
    const Failure failure = failureOf([&] { client->sendMessage(note); });
    EXPECT_EQ(failure.kind, 2) << failure.message;
    EXPECT_NE(failure.message.find("VQM9209E"), std::string::npos) << failure.message;
    // The vector type is spelled out because client and server are shared pointers to different
    // classes, and a plain braced list of them would have no common type to deduce.
    for (const auto& communicator : std::vector<std::shared_ptr<QEL_PortalCommunicator>>{client, server}) {
        communicator->shutdown();
        communicator->join();
    }
}

struct OneWayCase {
    const char* name;
    std::function<void(QEL_PortalCommunicator&)> post;
    const char* serverEvent;
};

void PrintTo(const OneWayCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneWayErrors : public CommunicatorTest, public ::testing::WithParamInterface<OneWayCase> {};

// A posted message has no one waiting for an answer, so its failure can show up in the server's
// hook alone. The request that follows on the same connection is handled by the same service
// thread, so its answer proves both that the service goes on and that the post has already been
// dealt with.
TEST_P(OneWayErrors, GoToTheHookAndTheServiceGoesOn)
{
    mServer->registerSerializableHandler(
        QEL_WString(u"TestAdminAccount"), new FunctionHandler([](QEL_OnlyPointer<QEL_Serializable>) {
            throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", "handler", int32_t(1), "boom"));
            return QEL_OnlyPointer<QEL_Serializable>();
        }));
    mServer->registerMessageHandler(new NoteHandler(230, [](Note&) { return 0; }));
    start();

    GetParam().post(*mClient);
    Note note(230);
    QEL_OnlyPointer<QEL_ResponseMessage> response = mClient->sendMessage(note);
    EXPECT_FALSE(response->isError());
    const std::vector<std::string> events = mServer->mEvents.get();
    // Exactly one event is expected: the failed post is reported once, and the successful request
    // adds nothing.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind(GetParam().serverEvent, 0), 0u) << events[0];
}

INSTANTIATE_TEST_SUITE_P(Posts, OneWayErrors,
                         ::testing::Values(OneWayCase{"TypeWithoutHandler",
                                                      [](QEL_PortalCommunicator& c) {
                                                          Note note(231);
                                                          c.postMessage(note);
                                                      },
                                                      "error: VQM9209E"},
                                           OneWayCase{"ObjectHandlerThrows",
                                                      [](QEL_PortalCommunicator& c) {
                                                          Admin admin(u"a", u"b", 1);
                                                          c.postSerializable(&admin);
                                                      },
                                                      "error in handler: VQM9211E"},
                                           OneWayCase{"ClassWithoutHandler",
                                                      [](QEL_PortalCommunicator& c) {
                                                          sertest::Empty status;
                                                          c.postSerializable(&status);
                                                      },
                                                      "error: VQM9212E"}),
                         [](const ::testing::TestParamInfo<OneWayCase>& info) { return info.param.name; });

struct StopCase {
    const char* name;
    // When false, the client has no service thread. Its requests still go out, but nothing reads
    // the connection, so shutdown itself has to wake the senders that wait.
    bool startClient;
    // Ends the connection once every request has reached the server.
    std::function<void(RecordingCommunicator& client, RecordingCommunicator& server)> end;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopWhileWaiting : public CommunicatorTest, public ::testing::WithParamInterface<StopCase> {};

// Three requests are parked on the server so that they cannot be answered, then the connection is
// ended in the way the row says. Every waiting sender must fail with kind 3, and so must a request
// made after the end.
TEST_P(StopWhileWaiting, EndsEveryWaitingRequestAndEveryLaterOne)
{
    constexpr int kWaiting = 3;
    std::vector<QEL_OnlyPointer<QEL_ReturnChannel>> parked;  // service thread only
    Latch arrived(kWaiting);
    RecordingCommunicator* pServer = mServer.get();
    mServer->registerSerializableHandler(QEL_WString(u"TestAccount"),
                                         new FunctionHandler([&, pServer](QEL_OnlyPointer<QEL_Serializable>) {
                                             parked.push_back(pServer->takeReturnChannel());
                                             arrived.countDown();
                                             return QEL_OnlyPointer<QEL_Serializable>();
                                         }));
    mServer->start();
    if (GetParam().startClient) {
        mClient->start();
    }

    // Sized beforehand so that each thread writes to an element of its own. No lock is needed, and
    // the joins below come before the results are read.
    std::vector<Failure> failures(kWaiting);
    std::vector<std::thread> senders;
    for (int i = 0; i < kWaiting; ++i) {
        senders.emplace_back([&, i] {
            failures[i] = failureOf([&] {
                Account account(u"waiting", u"pw", i);
                mClient->sendSerializable(&account);
            });
        });
    }
    // All three requests must be on the server before the end comes. Otherwise a sender might fail
    // as a later request, and the wake-up of a waiting one would go untested.
    ASSERT_TRUE(arrived.wait());
    GetParam().end(*mClient, *mServer);
    for (std::thread& sender : senders) {
        sender.join();
    }
    for (const Failure& failure : failures) {
        EXPECT_EQ(failure.kind, 3) << failure.message;
        EXPECT_NE(failure.message.find("VQM9300E"), std::string::npos) << failure.message;
    }

    // Makes sure that the client's service loop is over before the later request is made. In the
    // row that never starts the client, join has to return as well.
    mClient->join();
    const Failure later = failureOf([&] {
        Account account(u"later", u"pw", 9);
        mClient->sendSerializable(&account);
    });
    EXPECT_EQ(later.kind, 3) << later.message;
    mServer->shutdown();
    mServer->join();
    // A channel that is dropped unanswered answers with an error of kind 1. Emptied before the
    // connection ended, the vector would have finished the waits with that kind instead of 3.
    parked.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StopWhileWaiting,
    ::testing::Values(StopCase{"LocalShutdown", true,
                               [](RecordingCommunicator& client, RecordingCommunicator&) { client.shutdown(); }},
                      StopCase{"PeerClosesTheConnection", true,
                               [](RecordingCommunicator&, RecordingCommunicator& server) { server.shutdown(); }},
                      StopCase{"ShutdownOfANeverStartedCommunicator", false,
                               [](RecordingCommunicator& client, RecordingCommunicator&) { client.shutdown(); }}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST_F(PortalCommunicatorTest, APeerClosingTheConnectionIsAConnectionFailure)
{
    start();
    mServer->shutdown();
    mServer->join();
    // The client is not told to shut down: its loop must end by itself when the peer closes. After
    // the join its events are complete and can be read without waiting.
    mClient->join();
    const std::vector<std::string> events = mClient->mEvents.get();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].rfind("connection failure: VQM9204E", 0), 0u) << events[0];
}

TEST_F(PortalCommunicatorTest, ShutdownTwiceOrAfterTheEndDoesNotFail)
{
    start();
    mClient->shutdown();
    mClient->shutdown();
    mClient->join();
    mClient->shutdown();
    // The server was not shut down here. It ends because its peer closed the connection, so the
    // shutdown below meets a communicator that has already finished. TearDown then shuts down and
    // joins both once more, which must do no harm either.
    mServer->join();
    mServer->shutdown();
}

class CountingCallback : public QEL_PortalCommunicator::ShutdownCallback {
public:
    // The counter belongs to the test and must outlive the callback's call. It is atomic because
    // the call may come from a service thread or from the test's own.
    explicit CountingCallback(std::atomic<int32_t>* pCount) : mpCount(pCount) {}
    void onShutdown() override { ++*mpCount; }

private:
    std::atomic<int32_t>* mpCount;
};

TEST_F(PortalCommunicatorTest, TheShutdownCallbackIsToldOnce)
{
    std::atomic<int32_t> calls{0};
    mClient->setShutdownCallback(new CountingCallback(&calls));
    std::atomic<int32_t> serverCalls{0};
    mServer->setShutdownCallback(new CountingCallback(&serverCalls));
    start();

    // The owner may run it early; the end of the loop then finds none.
    EXPECT_TRUE(mServer->invokeShutdownCallback());
    // The first call has used up the callback, so the second finds none and says so. The final
    // count of 1 shows that the end of the server's loop did not run it again.
    EXPECT_FALSE(mServer->invokeShutdownCallback());
    mClient->shutdown();
    mClient->join();
    mServer->join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(serverCalls.load(), 1);
}

class Flag : public QEL_PortalCommunicator::Attachment {
public:
    explicit Flag(bool* pDestroyed) : mpDestroyed(pDestroyed) {}
    // Writes through the pointer on destruction, so the flag must live longer than the
    // communicator that holds the attachment. The test declares it outside the inner scope for
    // that reason.
    ~Flag() override { *mpDestroyed = true; }

private:
    bool* mpDestroyed;
};

TEST_F(CommunicationTest, TheAttachmentGoesWithTheCommunicator)
{
    bool destroyed = false;
    {
        auto communicator = std::make_shared<QEL_PortalCommunicator>(memoryPortal());
        communicator->setAttachment(new Flag(&destroyed));
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

// Built without a portal, the communicator can still be constructed, but a post must throw an
// exception with VQM9203E instead of dropping the message silently.
TEST_F(CommunicationTest, ACommunicatorWithoutPortalRefusesEveryPost)
{
    auto communicator = std::make_shared<QEL_PortalCommunicator>();
    Note note;
    try {
        communicator->postMessage(note);
        FAIL() << "posted";
    } catch (const QEL_Exception& exception) {
        EXPECT_NE(messageOf(exception).find("VQM9203E"), std::string::npos) << messageOf(exception);
    }
}

// Shuts its communicator down from inside a write: the request is then on
// the wire and waiting, and nothing will ever read its answer.
class ShuttingPortal : public MemoryPortal {
public:
    void write(const void* pBuffer, size_t size, int32_t timeout) override
    {
        MemoryPortal::write(pBuffer, size, timeout);
        if (mpCommunicator != nullptr) {
            // Runs after the bytes have been recorded, so the request is complete in the output
            // when its wait is ended.
            mpCommunicator->shutdown();
        }
    }
    // Not owned. While it is null the portal just records, which lets the test post a plain
    // message before it switches the shutdown on.
    QEL_PortalCommunicator* mpCommunicator = nullptr;
};

TEST_F(CommunicationTest, RequestsGoOnTheWireWithTheirHandleAroundTheMessage)
{
    auto* pPortal = new ShuttingPortal();
    auto communicator = std::make_shared<QEL_PortalCommunicator>(QEL_CountedPointer<QEL_Portal>(pPortal));
    Note note(230, QEL_WString(u"hi"));
    communicator->postMessage(note);
    pPortal->mpCommunicator = communicator.get();
    // The communicator was not started, so no thread could read an answer. The shutdown from
    // inside the write ends the wait, hence kind 3.
    const Failure failure = failureOf([&] { communicator->sendMessage(note); });
    EXPECT_EQ(failure.kind, 3) << failure.message;
    const std::string plain = messageText(230, ":text{hi}:tend{}");
    // The output is the posted frame as it is, followed by the same message wrapped in type 50
    // behind its handle. The handle is 1 although a post went before, so posts use up no handles.
    EXPECT_EQ(ascii(pPortal->mOutput), ascii(frame(plain) + frame(messageText(50, ":uint{1}" + plain))));
}

}  // namespace

namespace {

// A handler runs on the only thread that reads the connection: a request it
// sent on its own communicator could never be answered, so it must fail at
// once rather than hang the connection (and its peer) for ever.
TEST_F(PortalCommunicatorTest, ARequestFromAHandlerOnItsOwnCommunicatorFailsAtOnce)
{
    RecordingCommunicator* pServer = mServer.get();
    std::atomic<bool> refused{false};
    mServer->registerSerializableHandler(
        QEL_WString(u"TestAccount"), new FunctionHandler([pServer, &refused](QEL_OnlyPointer<QEL_Serializable> object) {
            Account nested(u"nested", u"pw", 1);
            try {
                // A request made on the service thread must throw at once. If it waited, the
                // thread that has to read the answer would be the one that is waiting for it.
                pServer->sendSerializable(&nested);
            } catch (const QEL_IllegalStateException&) {
                refused = true;
            }
            // Handing the request object back gives the client a non-null answer, so the outer
            // request succeeds even though the nested one was refused. The flag is set before that
            // answer leaves, so the test can read it as soon as the answer is there.
            return object;
        }));
    start();
    Account account(u"anna", u"pw", 10);
    QEL_OnlyPointer<QEL_Serializable> answer = mClient->sendSerializable(&account);
    ASSERT_NE(answer.get(), nullptr);
    EXPECT_TRUE(refused.load());
    // The connection still serves requests afterwards.
    EXPECT_NE(mClient->sendSerializable(&account).get(), nullptr);
}

}  // namespace
