// Message filters: the default filter's checks and serialised form, which
// check each kind of send meets, filters applied after a connection failure,
// and filters ordered or announced by the peer.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-unknownexception.h"
#include "library/communication/qel-remotelogwriter.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/library/communication/qel-portalcommunicator-test-support.h"
#include "tests/library/thread/trace-test-support.h"

using namespace commtest;

namespace {

using Filter = QEL_PortalCommunicator::AllowedMessageFilter;
using DefaultFilter = QEL_PortalCommunicator::DefaultAllowedMessageFilter;

// The message the filters here throw when they refuse; kRefused repeats its text, so the two must
// be changed together.
QEL_MsgString refusal()
{
    return QEL_MsgString(9300, QEL_WString(u"refused by the filter"), nullptr);
}

// What a check did: "allowed", or the text of the exception it threw up to
// an appended stack trace.
std::string outcome(const std::function<void()>& check)
{
    try {
        check();
        return "allowed";
    } catch (const QEL_Exception& exception) {
        const std::string text = messageOf(exception);
        // Without a line break find() gives npos and substr() takes the whole text. Exceptions of
        // other kinds are let through and fail the test.
        return "refused: " + text.substr(0, text.find('\n'));
    }
}

struct CheckCase {
    const char* name;
    std::vector<std::u16string> classNames;
    std::vector<int32_t> numbers;
    int32_t flags;
    std::function<void(DefaultFilter&)> check;
    const char* expected;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class DefaultFilterChecks : public CommunicationTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(DefaultFilterChecks, AllowOrRefuseWithTheFiltersMessage)
{
    std::vector<QEL_WString> names;
    for (const std::u16string& name : GetParam().classNames) {
        names.emplace_back(name.c_str());
    }
    DefaultFilter filter(refusal(), names, GetParam().numbers, GetParam().flags);
    EXPECT_EQ(outcome([&] { GetParam().check(filter); }), GetParam().expected);
}

const char kRefused[] = "refused: refused by the filter";

// The flags are bits. 4 lets empty responses pass and 2 errors; the refused cases set the
// neighbouring bits instead (3 is 1 + 2, 5 is 1 + 4), so a check that looked at the wrong bit
// would show. Return codes are refused even with all five bits set (31); 30 lacks bit 1, and then
// the exception carries no text. A listed class covers the classes derived from it, not its base:
// an admin account passes as a TestAccount, but not the other way round.
INSTANTIATE_TEST_SUITE_P(
    Checks, DefaultFilterChecks,
    ::testing::Values(
        CheckCase{"ClassListed",
                  {u"TestAccount"},
                  {},
                  0,
                  [](DefaultFilter& f) { f.checkClass(sertest::Account(), false); },
                  "allowed"},
        CheckCase{"BaseClassListed",
                  {u"TestAccount"},
                  {},
                  0,
                  [](DefaultFilter& f) { f.checkClass(sertest::AdminAccount(), true); },
                  "allowed"},
        CheckCase{"DerivedClassListedOnly",
                  {u"TestAdminAccount"},
                  {},
                  0,
                  [](DefaultFilter& f) { f.checkClass(sertest::Account(), false); },
                  kRefused},
        CheckCase{"NoticesPassEveryFilterButStopSending",
                  {},
                  {},
                  8,
                  [](DefaultFilter& f) { f.checkClass(Filter(), false); },
                  "allowed"},
        CheckCase{"NoticesRefusedUnderStopSending",
                  {},
                  {},
                  16,
                  [](DefaultFilter& f) { f.checkClass(Filter(), false); },
                  kRefused},
        CheckCase{
            "TypeListed", {}, {53, 230}, 0, [](DefaultFilter& f) { f.checkMessageType(Note(230), false); }, "allowed"},
        CheckCase{
            "TypeNotListed", {}, {53}, 0, [](DefaultFilter& f) { f.checkMessageType(Note(230), false); }, kRefused},
        CheckCase{"EmptyResponsesAllowed", {}, {}, 4, [](DefaultFilter& f) { f.checkNullPointer(); }, "allowed"},
        CheckCase{"EmptyResponsesRefused", {}, {}, 3, [](DefaultFilter& f) { f.checkNullPointer(); }, kRefused},
        CheckCase{"ErrorsAllowed", {}, {}, 2, [](DefaultFilter& f) { f.checkException(0); }, "allowed"},
        CheckCase{"ErrorsRefused", {}, {}, 5, [](DefaultFilter& f) { f.checkException(0); }, kRefused},
        CheckCase{
            "ReturnCodesRefusedWithTheMessage", {}, {}, 31, [](DefaultFilter& f) { f.checkReturnCode(0); }, kRefused},
        CheckCase{
            "ReturnCodesRefusedWithoutText", {}, {}, 30, [](DefaultFilter& f) { f.checkReturnCode(0); }, "refused: "}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST_F(CommunicationTest, OnlyTheReturnCodeFlagTracesTheRefusalOfReturnCodes)
{
    // Both values refuse the return code; bit 1 alone decides about the trace line. The capture is
    // made anew in each round, so a line from one cannot count for the other.
    for (const int32_t flags : {0, 1}) {
        tracetest::TraceCapture capture(COMM_MIN);
        DefaultFilter filter(refusal(), {}, {}, flags);
        EXPECT_THROW(filter.checkReturnCode(7), QEL_Exception);
        EXPECT_EQ(capture.text().find("Return codes not allowed to be returned to the peer") != std::string::npos,
                  flags == 1);
    }
}

TEST_F(CommunicationTest, TheDefaultFilterNeedsItsArgumentsAndFlagsSayWhatItStops)
{
    EXPECT_THROW(DefaultFilter(), QEL_Exception);
    // 24 is 8 + 16 and stops both directions; 7 is 1 + 2 + 4 and stops neither.
    const DefaultFilter both(refusal(), {}, {}, 24);
    EXPECT_TRUE(both.stopsDispatching());
    EXPECT_TRUE(both.stopsSending());
    const DefaultFilter neither(refusal(), {}, {}, 7);
    EXPECT_FALSE(neither.stopsDispatching());
    EXPECT_FALSE(neither.stopsSending());
    // The constructor adds the class name of filters to the list, so that a notice, itself a
    // filter, can pass. With 16 it stays out, since such a filter lets not even a notice out.
    EXPECT_EQ(neither.getClassNames(), std::vector<QEL_WString>{QEL_WString(Filter::kClassName)});
    EXPECT_TRUE(DefaultFilter(refusal(), {}, {}, 16).getClassNames().empty());
    EXPECT_FALSE(Filter().stopsDispatching());
}

TEST_F(CommunicationTest, AFilterRoundTripsThroughItsSerialisedForm)
{
    DefaultFilter filter(QEL_MsgString(9300, QEL_WString(u"gone"), nullptr), {QEL_WString(u"TestAccount")}, {53}, 8);
    // The notice mark is set after construction and must travel as well.
    filter.setNotice(true);
    QEL_StringSerialization writer;
    writer.writeObject(&filter);

    // Read into an object that has lists of its own: they are replaced.
    QEL_Serializable::registerClass(new DefaultFilter(refusal(), {QEL_WString(u"Stale")}, {1, 2, 3}, 16));
    // The registration above must come first: readObject() makes the object from the class
    // registered under the name in the stream.
    QEL_StringSerialization reader(writer.getString());
    QEL_OnlyPointer<QEL_Serializable> read(reader.readObject());
    ASSERT_NE(read.get(), nullptr);
    EXPECT_TRUE(read->equals(filter));
    const DefaultFilter& copy = DefaultFilter::asDefaultAllowedMessageFilter(*read);
    EXPECT_TRUE(copy.isNotice());
    EXPECT_EQ(copy.getFlags(), 8);
    EXPECT_EQ(copy.getMessage().getNumber(), 9300);
    EXPECT_EQ(narrow(copy.getMessage()), "gone");
    EXPECT_EQ(copy.getNumbers(), std::vector<int32_t>{53});
    // The constructor had already put the filter class name behind TestAccount before writing;
    // reading must take the list as it is and not add the name a second time.
    EXPECT_EQ(copy.getClassNames(),
              (std::vector<QEL_WString>{QEL_WString(u"TestAccount"), QEL_WString(Filter::kClassName)}));
}

TEST_F(CommunicationTest, TakingAnObjectAsAFilterChecksItsClass)
{
    QEL_OnlyPointer<QEL_Serializable> account(new sertest::Account());
    // A refused object stays with the caller; a successful conversion takes it over and leaves the
    // source empty, as the two pairs of lines show.
    EXPECT_THROW(Filter::toAllowedMessageFilter(account), QEL_IllegalParameterException);
    EXPECT_NE(account.get(), nullptr);
    QEL_OnlyPointer<QEL_Serializable> filter(new DefaultFilter(refusal(), {}, {}, 0));
    EXPECT_NE(Filter::toAllowedMessageFilter(filter).get(), nullptr);
    EXPECT_EQ(filter.get(), nullptr);
    QEL_OnlyPointer<QEL_Serializable> base(new Filter());
    // A plain filter is not a default one, so this direction fails, while an empty pointer is
    // passed through as empty without an exception.
    EXPECT_THROW(DefaultFilter::toDefaultAllowedMessageFilter(base), QEL_IllegalParameterException);
    QEL_OnlyPointer<QEL_Serializable> none;
    EXPECT_EQ(DefaultFilter::toDefaultAllowedMessageFilter(none).get(), nullptr);
}

// The sends of a communicator under a filter applied without a notice: what
// each one is judged by, and that a refused one writes nothing.
struct SendCase {
    const char* name;
    int32_t flags;
    std::vector<int32_t> numbers;
    std::function<void(const std::shared_ptr<QEL_PortalCommunicator>&)> send;
    bool allowed;
};

void PrintTo(const SendCase& c, std::ostream* os)
{
    *os << c.name;
}

class FilteredSends : public CommunicationTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(FilteredSends, AreJudgedByWhatTheyCarry)
{
    auto communicator = std::make_shared<RecordingCommunicator>(memoryPortal());
    MemoryPortal& portal = memoryOf(communicator->getPortal());
    // The filter is handed over to the communicator. As no notice is written, the output is still
    // empty here, and whatever it holds after the send came from the send.
    communicator->applyMessageFilter(
        new DefaultFilter(refusal(), {QEL_WString(u"TestAdminAccount")}, GetParam().numbers, GetParam().flags), true);
    const std::string result = outcome([&] { GetParam().send(communicator); });
    if (GetParam().allowed) {
        EXPECT_EQ(result, "allowed");
        EXPECT_FALSE(portal.mOutput.empty());
    } else {
        EXPECT_EQ(result, kRefused);
        EXPECT_TRUE(portal.mOutput.empty());
    }
}

// The answers go through a return channel made for the purpose; handle 1 belongs to no request,
// which does not matter as nobody reads the output.
void answerInt(const std::shared_ptr<QEL_PortalCommunicator>& c)
{
    QEL_ReturnChannel(1, c).sendInt(0);
}

void answerError(const std::shared_ptr<QEL_PortalCommunicator>& c)
{
    QEL_ReturnChannel(1, c).sendError(refusal(), 0);
}

void answerEmpty(const std::shared_ptr<QEL_PortalCommunicator>& c)
{
    QEL_ReturnChannel(1, c).sendEmpty();
}

void answerAdmin(const std::shared_ptr<QEL_PortalCommunicator>& c)
{
    sertest::AdminAccount admin(u"a", u"b", 1);
    QEL_ReturnChannel(1, c).sendSerializable(&admin);
}

void postAccount(const std::shared_ptr<QEL_PortalCommunicator>& c)
{
    sertest::Account account(u"a", u"b", 1);
    c->postSerializable(&account);
}

void postNote(const std::shared_ptr<QEL_PortalCommunicator>& c)
{
    Note note(230);
    c->postMessage(note);
}

// Used with a filter that refuses it, so nothing is written and no answer is awaited.
void requestNote(const std::shared_ptr<QEL_PortalCommunicator>& c)
{
    Note note(230);
    c->sendMessage(note);
}

// Objects are judged by class, other messages by number: AnswerObjectOfAListedClass passes with an
// empty number list. In RequestJudgedByItsMessage 50 and 53 are listed but the note's own 230 is
// not, so it is refused; likewise a listed 50 does not help an object whose class is not listed.
// ReturnCode is refused with 7, which has the bits for errors and empty responses set.
INSTANTIATE_TEST_SUITE_P(Sends, FilteredSends,
                         ::testing::Values(SendCase{"ReturnCode", 7, {}, answerInt, false},
                                           SendCase{"ErrorAllowed", 2, {}, answerError, true},
                                           SendCase{"ErrorRefused", 0, {}, answerError, false},
                                           SendCase{"EmptyAllowed", 4, {}, answerEmpty, true},
                                           SendCase{"EmptyRefused", 0, {}, answerEmpty, false},
                                           SendCase{"AnswerObjectOfAListedClass", 0, {}, answerAdmin, true},
                                           SendCase{"ObjectOfAnotherClass", 0, {}, postAccount, false},
                                           SendCase{"NumberListed", 0, {230}, postNote, true},
                                           SendCase{"NumberNotListed", 0, {53}, postNote, false},
                                           SendCase{"RequestJudgedByItsMessage", 0, {50, 53}, requestNote, false},
                                           SendCase{"RequestForAnObjectOfAnotherClass",
                                                    0,
                                                    {50},
                                                    [](const auto& c) {
                                                        sertest::Account account(u"a", u"b", 1);
                                                        c->sendSerializable(&account);
                                                    },
                                                    false}),
                         [](const ::testing::TestParamInfo<SendCase>& info) { return info.param.name; });

TEST_F(CommunicationTest, AResponseRefusedByTheFilterIsReportedAsAResponseFailure)
{
    auto communicator = std::make_shared<RecordingCommunicator>(memoryPortal());
    communicator->applyMessageFilter(new DefaultFilter(refusal(), {}, {}, 0), true);
    // The refusal reaches the caller as an exception and the communicator as a response failure;
    // comparing the whole list also shows that it is reported once.
    EXPECT_THROW(answerInt(communicator), QEL_Exception);
    EXPECT_EQ(communicator->mEvents.get(), std::vector<std::string>{"response failure"});
}

// A failed notice: the communicator shuts down and lets go of its portal;
// log records still pass the filter, but have nowhere to go.
TEST_F(CommunicationTest, AConnectionFailureWhoseNoticeFailsLetsGoOfThePortal)
{
    // Held here too: the communicator lets go of it.
    const QEL_CountedPointer<QEL_Portal> held = memoryPortal();
    auto communicator = std::make_shared<RecordingCommunicator>(held);
    MemoryPortal& portal = memoryOf(held);
    portal.mFailWrites = true;
    communicator->handleConnectionFailure(QEL_UnknownException(QEL_MsgString(9300, "VQM9300E")));
    EXPECT_EQ(communicator->getPortal().get(), nullptr);
    EXPECT_EQ(portal.mStopped, QEL_Portal::DUPLEX);
    EXPECT_TRUE(communicator->isInState(QEL_Service::STOPPED | QEL_Service::STOPPING));

    // The exception tells how far the record got: a refusal by the filter would carry VQM9300E,
    // the message of the failure, while VQM9203E comes from the missing portal, after the filter
    // has let the record pass.
    QEL_RemoteLogWriter::LogMessage record(QEL_WString(u"still allowed"), 1, 1);
    try {
        communicator->postMessage(record);
        FAIL() << "posted";
    } catch (const QEL_NullPointerException& exception) {
        EXPECT_NE(messageOf(exception).find("VQM9203E"), std::string::npos);
    }
    // rfind() with position 0 looks for the text at the very start, so this is a prefix test: the
    // note is stopped by the filter, not by the missing portal.
    EXPECT_EQ(outcome([&] { postNote(communicator); }).rfind("refused: VQM9300E", 0), 0u);
}

TEST_F(CommunicationTest, AFilterThatStopsSendingCannotAnnounceItself)
{
    // Held here too: the communicator lets go of it.
    const QEL_CountedPointer<QEL_Portal> held = memoryPortal();
    auto communicator = std::make_shared<RecordingCommunicator>(held);
    MemoryPortal& portal = memoryOf(held);
    // false asks for a notice to the peer, but 16 forbids sending it. The filter's own
    // announcement is refused, nothing is written, and the communicator closes down as after a
    // failed notice.
    communicator->applyMessageFilter(new DefaultFilter(refusal(), {}, {}, 16), false);
    EXPECT_TRUE(portal.mOutput.empty());
    EXPECT_EQ(portal.mStopped, QEL_Portal::DUPLEX);
    EXPECT_EQ(communicator->getPortal().get(), nullptr);
}

class PeerFilterTest : public CommunicatorTest {};

TEST_F(PeerFilterTest, AfterAConnectionFailureOnlyLogRecordsStillLeave)
{
    start();
    mClient->handleConnectionFailure(QEL_UnknownException(QEL_MsgString(9300, "VQM9300E")));
    // The notice reached the peer, which goes on reading.
    ASSERT_TRUE(mServer->mEvents.waitForCount(1));
    // Index 0 needs the wait above: before the notice arrives the list is empty.
    EXPECT_EQ(mServer->mEvents.get()[0], "peer applies QEL_PortalCommunicator::DefaultAllowedMessageFilter");
    // Waits for the client's service to end. The notice got out this time, so the portal is kept
    // and a log record can still be written after that.
    mClient->join();

    QEL_RemoteLogWriter::LogMessage record(QEL_WString(u"still allowed"), 1, 1);
    EXPECT_EQ(outcome([&] { mClient->postMessage(record); }), "allowed");
    EXPECT_EQ(outcome([&] { postNote(mClient); }).rfind("refused: VQM9300E", 0), 0u);
    EXPECT_EQ(outcome([&] { postAccount(mClient); }).rfind("refused: VQM9300E", 0), 0u);
}

TEST_F(PeerFilterTest, AFilterFromThePeerIsAppliedWithoutEcho)
{
    // Shared with the handler: the last post below reaches it again, perhaps
    // after this test body has ended.
    const auto answered = std::make_shared<Latch>(1);
    mClient->registerMessageHandler(new NoteHandler(230, [answered](Note&) {
        answered->countDown();
        return 0;
    }));
    // Told after the filter came: answers with the one type it lets pass.
    RecordingCommunicator* pServer = mServer.get();
    // A raw pointer, since a shared one kept by the server's own handler would keep the server
    // alive through itself.
    mServer->registerMessageHandler(new NoteHandler(232, [pServer](Note&) {
        Note answer(230);
        pServer->postMessage(answer);
        return 0;
    }));
    start();
    DefaultFilter order(refusal(), {}, {230}, 0);
    // The order goes first and the question second on the same connection, so the server already
    // has the filter in force when it answers with 230, the one listed number.
    mClient->postSerializable(&order);
    Note ask(232);
    mClient->postMessage(ask);
    ASSERT_TRUE(answered->wait());
    // A notice would have come before the answer.
    EXPECT_EQ(mClient->mEvents.get(), std::vector<std::string>{});
    // The filter the client ordered now judges the server's own sends: accounts are of no listed
    // class, 230 is listed.
    EXPECT_EQ(outcome([&] { postAccount(mServer); }), kRefused);
    EXPECT_EQ(outcome([&] { postNote(mServer); }), "allowed");
}

TEST_F(PeerFilterTest, ANoticeFromThePeerChangesNothingHere)
{
    const auto arrived = std::make_shared<Latch>(1);
    mClient->registerSerializableHandler(QEL_WString(u"TestAccount"),
                                         new FunctionHandler([arrived](QEL_OnlyPointer<QEL_Serializable>) {
                                             arrived->countDown();
                                             return QEL_OnlyPointer<QEL_Serializable>();
                                         }));
    start();
    DefaultFilter notice(refusal(), {}, {}, 8);
    // This mark makes the difference from an order: a marked filter tells what the peer does to
    // its own sends and is not applied here.
    notice.setNotice(true);
    mClient->postSerializable(&notice);
    // Once sync() returns the server has dealt with the notice, so the event can be read without
    // another wait.
    mClient->sync();
    EXPECT_EQ(mServer->mEvents.get(),
              std::vector<std::string>{"peer applies QEL_PortalCommunicator::DefaultAllowedMessageFilter"});
    // An applied filter with these empty lists would refuse the account.
    EXPECT_EQ(outcome([&] { postAccount(mServer); }), "allowed");
    EXPECT_TRUE(arrived->wait());
    EXPECT_TRUE(mServer->isInState(QEL_Service::READY | QEL_Service::RUNNING));
}

}  // namespace
