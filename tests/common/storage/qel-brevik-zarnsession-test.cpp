#include "common/storage/qel-brevik-zarnsession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/session-description.h"
#include "library/base/qel-system.h"
#include "tests/common/storage/zarn-test-support.h"

using namespace zarntest;

namespace {

class ZarnSessionTest : public ZarnTest {};

// The search resumes one character after a hit, so overlapping matches count too: "aa" is found
// twice in "aaa". An empty word would match at each position and give text.size() + 1.
size_t count(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(ZarnSessionTest, OpensAtFirstUseAndReportsTheSessionInformation)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    // Has to be read before the first getHandle() below, because that call is what opens the API
    // session.
    EXPECT_EQ(count(standinLog(), "opened for node"), 0u) << "creating a session opens nothing";

    EXPECT_NE(pcSession->getHandle(), 0u);
    EXPECT_EQ(count(standinLog(), "opened for node ALPHA"), 1u);
    EXPECT_EQ(str(pcSession->getServerName()), kServer);
    EXPECT_EQ(str(pcSession->getNodeId()), kNode);
    EXPECT_EQ(pcSession->getMaxObjPerTxn(), 256);
    EXPECT_EQ(pcSession->getHLDelimiter(), '\\');
    EXPECT_EQ(str(pcSession->server()), kServer);

    pcSession->getHandle();
    EXPECT_EQ(count(standinLog(), "opened for node"), 1u) << "later uses keep the API session";
}

// The session description's option string reaches the API: the stand-in
// reports the address it was given as the server's host.
TEST_F(ZarnSessionTest, OptionStringCarriesTheServerAddressOfTheKey)
{
    // The part of the key before the @ becomes -se and the part after it -tcpserveraddress. Both
    // are appended behind the options the description was given, whose leading blank is kept.
    const QEL_ZarnServerKey key(QEL_WString("TESTSRV@10.1.2.3"));
    const Session_Description description(QEL_WString(kNode), QEL_Brevik::nullString(), QEL_WString(kPassword),
                                          QEL_WString("LUMO SAP WINDOWS"), QEL_WString(), QEL_WString(" -asnode=BETA"),
                                          key);
    EXPECT_EQ(str(description.options()), " -asnode=BETA -se=TESTSRV -tcpserveraddress=10.1.2.3");

    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session("TESTSRV@10.1.2.3");
    EXPECT_EQ(str(pcSession->getServerHost()), "10.1.2.3");
    // The same query on a session made without this key gives another host, so the address above
    // did come from the key.
    EXPECT_EQ(str(session()->getServerHost()), "localhost");
}

// One scripted opening. In faults, the number or range after brvInitEx selects the calls that fail
// and the last number is the code they answer: "1-3 3015" lets calls 1 to 3 fail with 3015.
struct InitCase {
    const char* name;
    const char* faults;   // option-file lines
    int16_t rc;           // raised; 0 for none
    const char* text;     // part of the exception's text
    bool secondUseOpens;  // the next use opens (the failing calls were all there were)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InitCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const InitCase& c, std::ostream* os)
{
    *os << c.name;
}

class InitFailureTest : public ZarnTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitFailureTest, RaisesWithTheCodeAndItsText)
{
    const InitCase& c = GetParam();
    // The faults must be in place before getHandle(), where the API is first called.
    writeOptionFile(kServer, c.faults);
    // The expected text for 610 quotes the current value of BRVI_DIR, so a recognisable path is
    // set before the failing call.
    if (std::string(c.name) == "message file") {
        QEL_System::setenv("BRVI_DIR", "/no/such/brvi");
    }
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    if (c.rc == 0) {
        EXPECT_NE(pcSession->getHandle(), 0u);
        return;
    }
    auto e = thrown<QEL_Brevik::Exception>([&] { pcSession->getHandle(); });
    // The environment belongs to the whole process. It is reset ahead of the ASSERT, which leaves
    // the function on failure and would otherwise hand the path on to later tests.
    QEL_System::setenv("BRVI_DIR", "");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), c.rc);
    EXPECT_NE(str(e->what()).find(c.text), std::string::npos) << str(e->what());
    EXPECT_EQ(str(e->getMessage().getText()), str(e->what()));
    // The faults are used up by the first use. If the failed attempts were still counted against
    // the session, this second use could not be relied on to open.
    if (c.secondUseOpens) {
        EXPECT_NE(pcSession->getHandle(), 0u) << "a fresh implementation with a fresh count of attempts";
    }
}

// The two 3015 cases together pin the number of attempts at four: faults on calls 1 to 4 use them
// all up and raise, while faults on calls 1 to 3 leave the fourth to succeed. The codes 52, 137,
// 409 and 610 raise after a single failing call, so they are not retried.
INSTANTIATE_TEST_SUITE_P(
    Codes, InitFailureTest,
    ::testing::Values(
        InitCase{"four tries", "FAULT brvInitEx 1-4 3015\n", 3015, "BRV3015E", true},
        InitCase{"three failures then success", "FAULT brvInitEx 1-3 3015\n", 0, "", false},
        InitCase{"expired", "FAULT brvInitEx 1 52\n", 52, "BRV0052E", true},
        InitCase{"refused", "FAULT brvInitEx 1 137\n", 137, "BRV0137E", true},
        InitCase{"not found", "FAULT brvInitEx 1 409\n", 409, "Server not found in configuration file.", true},
        InitCase{"message file", "FAULT brvInitEx 1 610\n", 610,
                 "Maybe BRVI_DIR is not set correctly? \n  Current value of BRVI_DIR is: /no/such/brvi", true}),
    [](const ::testing::TestParamInfo<InitCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "four tries"
        // becomes "four_tries".
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == ' ') {
                ch = '_';
            }
        }
        return name;
    });

TEST_F(ZarnSessionTest, WrongPasswordIsRefusedWith137)
{
    auto e = thrown<QEL_Brevik::Exception>([&] { session(kServer, "wrong")->getHandle(); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 137);
}

// The API session of an expired password is open: it must be terminated
// although the opening failed.
TEST_F(ZarnSessionTest, ExpiredPasswordRaises52AndTerminatesTheApiSession)
{
    BRV_Admin::NodeSettings settings;
    settings.expired = true;
    // The node is marked expired before the session is used, since the password is judged during
    // the opening.
    admin().setNode(kNode, settings);
    auto e = thrown<QEL_Brevik::Exception>([&] { session()->getHandle(); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getReturnCode(), 52);
    const std::string log = standinLog();
    EXPECT_EQ(count(log, "(password expired)"), 1u);
    // Exactly one is required: none would mean the open API session was left behind, two that the
    // failure path and the destruction of the session both terminated it.
    EXPECT_EQ(count(log, "terminated"), 1u) << log;
}

TEST_F(ZarnSessionTest, UnlinkDetachesAndTheNextUseOpensAFreshApiSession)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint32_t first = pcSession->getHandle();
    {
        // The block limits the life of pcDetached. Unlinking hands over the implementation without
        // terminating it; the termination follows when this last pointer goes at the closing
        // brace.
        QEL_CountedPointer<QEL_Brevik::Session::SessionImpl> pcDetached = pcSession->unlinkSessionImpl();
        ASSERT_NE(pcDetached.get(), nullptr);
        EXPECT_EQ(pcDetached->getHandle(), first);
        EXPECT_EQ(count(standinLog(), "terminated"), 0u) << "still held";
    }
    // The handle is part of the searched text, so the termination of another API session could not
    // satisfy this check.
    EXPECT_EQ(count(standinLog(), "session " + std::to_string(first) + " terminated"), 1u);
    EXPECT_NE(pcSession->getHandle(), first);
}

TEST_F(ZarnSessionTest, UnlinkWithoutOpenedSessionLeavesNothingToWaitFor)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session(kServer, "wrong");
    EXPECT_THROW(pcSession->getHandle(), QEL_Brevik::Exception);
    // The failed opening left no implementation behind, so there is nothing to detach and the
    // result is null. The repeated call shows that a null result leaves no termination pending
    // either.
    EXPECT_EQ(pcSession->unlinkSessionImpl().get(), nullptr);
    EXPECT_EQ(pcSession->unlinkSessionImpl().get(), nullptr) << "returns at once";
}

// The second unlink waits until the API session detached by the first one
// has terminated, so that one session never runs two API sessions.
TEST_F(ZarnSessionTest, SecondUnlinkWaitsForTheTerminationOfTheFirst)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    const uint32_t first = pcSession->getHandle();
    QEL_CountedPointer<QEL_Brevik::Session::SessionImpl> pcHeld = pcSession->unlinkSessionImpl();
    // Opens a second API session while the first is still held by pcHeld, so that the unlink in
    // the thread has something to detach.
    pcSession->getHandle();

    // The thread passes on the log as it stood right after its unlink returned. Reading the log
    // later in the main thread would not prove that the termination came first.
    std::promise<std::string> logAfterUnlink;
    std::future<std::string> done = logAfterUnlink.get_future();
    std::thread unlinker([&] {
        pcSession->unlinkSessionImpl();
        logAfterUnlink.set_value(standinLog());
    });
    // A timeout is the expected outcome here. This is an EXPECT because an ASSERT would return
    // while the thread is still joinable, and destroying a joinable std::thread ends the process.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the unlink did not wait for the held API session";
    // Releases the last pointer to the first API session, which terminates it and lets the unlink
    // go on. It must come before done.get(), which would otherwise wait for ever.
    pcHeld = nullptr;
    const std::string log = done.get();
    unlinker.join();
    EXPECT_EQ(count(log, "session " + std::to_string(first) + " terminated"), 1u);
}

TEST_F(ZarnSessionTest, SetFilespaceRegistersOnceAndAnswersZeroWhenRegistered)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    EXPECT_EQ(pcSession->set_filespace(QEL_CString("lumo"), QEL_CString("VORNV3"), QEL_CString("rr")), 0);
    EXPECT_EQ(pcSession->set_filespace(QEL_CString("lumo"), QEL_CString("VORNV3"), QEL_CString("rr")), 0)
        << "2062 becomes 0";
    EXPECT_EQ(str(pcSession->getFilespaceName()), "lumo");
    // With the name as its single argument the call changes what getFilespaceName() answers but
    // registers no file space, as the count of one below confirms.
    EXPECT_EQ(pcSession->set_filespace(QEL_CString("other")), 0);
    EXPECT_EQ(str(pcSession->getFilespaceName()), "other");
    ASSERT_EQ(admin().filespaces(kNode).size(), 1u) << "the name alone registers nothing";
}

// One event and its outcome. When the event is held back, rc is the severity itself and nothing
// reaches the activity log.
struct EventCase {
    int32_t severity;
    int32_t minimumLevel;
    int16_t rc;
    bool sent;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << "severity " << c.severity << " at minimum level " << c.minimumLevel;
}

class LogEventTest : public ZarnTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(LogEventTest, SendsOnlyFromTheMinimumLevel)
{
    const EventCase& c = GetParam();
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    // The severity is part of the text, so the search in the activity log finds the event of this
    // case.
    const std::string text = "event of severity " + std::to_string(c.severity);
    EXPECT_EQ(pcSession->logEvent(QEL_CString(text.c_str()), 0, c.minimumLevel, c.severity, QEL_CString("P")), c.rc);
    EXPECT_EQ(admin().activityLog().find(text) != std::string::npos, c.sent);
}

// Severities are not ordered by their number: 25 still passes at minimum level 3, where 35 is held
// back. 35 passes from level 2 down and 10 at level 1, so 35 and 10 are tried on both sides of
// their limit.
INSTANTIATE_TEST_SUITE_P(Levels, LogEventTest,
                         ::testing::Values(EventCase{25, 3, 0, true}, EventCase{35, 3, 35, false},
                                           EventCase{35, 2, 0, true}, EventCase{10, 2, 10, false},
                                           EventCase{10, 1, 0, true}));

}  // namespace

namespace {

// Texts the API cannot give because its message file is missing, or for a
// null buffer, raise; other failures of brvRCMsg leave what it gave.
TEST_F(ZarnSessionTest, MsgTextRaisesWhenTheApiHasNoTexts)
{
    // The faults are numbered by calls of brvRCMsg, so the order of the MsgText calls below
    // matters: the first two raise, the third gives an empty text and the fourth is the first to
    // be answered normally.
    writeOptionFile("FAULTY", "FAULT brvRCMsg 1 610\nFAULT brvRCMsg 2 2002\nFAULT brvRCMsg 3 2014\n");
    const uint32_t handle = session("FAULTY")->getHandle();
    auto e = thrown<QEL_Exception>([&] { QEL_Brevik::MsgText(handle, 137); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getMsgString().getNumber(), 9213);
    e = thrown<QEL_Exception>([&] { QEL_Brevik::MsgText(handle, 137); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getMsgString().getNumber(), 9213);
    EXPECT_EQ(str(QEL_Brevik::MsgText(handle, 137)), "");
    EXPECT_NE(str(QEL_Brevik::MsgText(handle, 137)).find("BRV0137E"), std::string::npos);
    EXPECT_NE(str(QEL_Brevik::MsgText(handle, 2302, 157)).find("BRV0157E"), std::string::npos) << "the reason's text";
    // A reason of 0 counts as no reason, so the text is that of 2302 itself and not of the reason
    // as in the call before.
    EXPECT_NE(str(QEL_Brevik::MsgText(handle, 2302, 0)).find("BRV2302E"), std::string::npos);
}

}  // namespace
