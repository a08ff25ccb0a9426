// The library clients' own messages and the service request: what goes over
// the wire comes back as it was, keys tell the services apart, and a stream
// of a later class version is refused.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dravik/acceptor/qel-ordexinitmessage.h"
#include "dravik/acceptor/qel-ordexlfminitmessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "dravik/acceptor/qel-sormiclosemessage.h"
#include "dravik/acceptor/serverrun.h"
#include "dravik/processadmin/qel-servicerequest.h"
#include "library/base/qel-exception.h"
#include "tests/library/base/catalogue-test-support.h"
#include "library/base/qel-number.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-stringserialization.h"

namespace {

std::string text(const QEL_CString& value)
{
    return value.data();
}

// The result is the raw stream with its class headers still in it, which lets a test change a
// header before reading the object back.
std::string written(const QEL_Serializable& object)
{
    QEL_StringSerialization out;
    out.writeObject(&object);
    return text(out.getString());
}

// The raw pointer from readObject goes straight into an owning pointer, so the caller releases the
// object. The stream is passed without its length and is therefore taken up to its first zero
// byte.
QEL_OnlyPointer<QEL_Serializable> readBack(const std::string& stream)
{
    QEL_StringSerialization in(QEL_CString(stream.c_str()));
    return QEL_OnlyPointer<QEL_Serializable>(in.readObject());
}

// Gives the whole message text, not just its number, so callers cut off the first characters or
// search in it. An action that raises nothing yields the empty string, which fails the comparisons
// made with it. Exceptions of other types pass through to the test framework.
std::string raisedId(const std::function<void()>& action)
{
    try {
        action();
    } catch (const QEL_Exception& exception) {
        return exception.getMessage().getText().toAscii().data();
    }
    return "";
}

class LibraryMessagesTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, before its first test. The tests compare
    // finished message texts, so the catalogue has to be open by then.
    static void SetUpTestSuite() { cattest::openCatalogue(); }
    void SetUp() override
    {
        registerDaemonClasses();
        // Empty strings are enough for the registered object, because the fields of a request that
        // is read back come from its stream.
        QEL_Serializable::registerClass(new QEL_ServiceRequest(QEL_WString(), QEL_WString()));
    }
};

// The name serves twice: as the class name expected after reading and as the suffix of the test's
// name, so it must stay a plain identifier. What make returns belongs to the caller.
struct InitCase {
    std::string name;
    std::function<QEL_InitMessage*()> make;
    std::vector<std::string> instanceOf;
    std::string application;
};

// The test framework finds this overload through the argument's type. Without it, a failing case
// would be shown as the bytes of the structure.
void PrintTo(const InitCase& e, std::ostream* pOut)
{
    *pOut << e.name;
}

class InitMessageRoundTrip : public LibraryMessagesTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitMessageRoundTrip, KeepsItsClassAndEveryBase)
{
    const InitCase& e = GetParam();
    std::unique_ptr<QEL_InitMessage> pMessage(e.make());
    // Function, profile and suffix are set before writing because the service keys of both
    // messages are compared at the end.
    pMessage->setFunction(QEL_WString(u"backup"));
    pMessage->setProfile(QEL_WString(u"/oracle/C11/initC11.vqm"), QEL_OnlyPointer<QEL_Profile>());
    pMessage->setServiceSuffix(QEL_WString(u"DB2"));
    QEL_OnlyPointer<QEL_Serializable> pRead = readBack(written(*pMessage));
    ASSERT_NE(pRead.get(), nullptr);
    EXPECT_EQ(text(pRead->getClassName().toAscii()), e.name);
    for (const std::string& base : e.instanceOf) {
        EXPECT_TRUE(pRead->isInstanceOf(QEL_WString(QEL_CString(base.c_str())))) << base;
    }
    // The counterpart to the loop above: an isInstanceOf that agreed to every name would pass
    // there and fail here.
    EXPECT_FALSE(pRead->isInstanceOf(QEL_WString(u"QEL_TrevleInitMessage")));
    const QEL_InitMessage& read = QEL_InitMessage::asInitMessage(*pRead);
    EXPECT_EQ(text(read.getApplicationType().toAscii()), e.application);
    // Compares the keys instead of the single fields. An rman key is the same for different
    // suffixes, so in that case this line says nothing about the suffix.
    EXPECT_TRUE(read.getServiceKey()->equals(*pMessage->getServiceKey()));
}

INSTANTIATE_TEST_SUITE_P(Library, InitMessageRoundTrip,
                         ::testing::Values(InitCase{"QEL_RmanInitMessage",
                                                    [] { return new QEL_RmanInitMessage(); },
                                                    {"QEL_RmanInitMessage", "QEL_SormiInitMessage", "QEL_InitMessage"},
                                                    "rman"},
                                           InitCase{"QEL_ORDEXInitMessage",
                                                    [] { return new QEL_ORDEXInitMessage(); },
                                                    {"QEL_ORDEXInitMessage", "QEL_SormiInitMessage", "QEL_InitMessage"},
                                                    "ordex"},
                                           InitCase{"QEL_OrdexLfmInitMessage",
                                                    [] { return new QEL_OrdexLfmInitMessage(); },
                                                    {"QEL_OrdexLfmInitMessage", "QEL_ORDEXInitMessage",
                                                     "QEL_SormiInitMessage", "QEL_InitMessage"},
                                                    "ordexlfm"}),
                         [](const ::testing::TestParamInfo<InitCase>& info) { return info.param.name; });

TEST_F(LibraryMessagesTest, OrdexKeysTellSuffixesApartAndRmanKeysOfOneProfileAreEqual)
{
    // Fills the message and returns its key as text. The message stays changed afterwards, which
    // the last check of this test relies on.
    auto key = [](QEL_InitMessage& message, const char16_t* suffix) {
        message.setFunction(QEL_WString(u"backup"));
        message.setProfile(QEL_WString(u"/oracle/C11/initC11.vqm"), QEL_OnlyPointer<QEL_Profile>());
        message.setServiceSuffix(QEL_WString(suffix));
        return text(QEL_System::toString(*message.getServiceKey()));
    };
    QEL_ORDEXInitMessage first;
    QEL_ORDEXInitMessage second;
    EXPECT_NE(key(first, u"A"), key(second, u"B"));
    // Two rman messages with suffixes A and B but one profile must give the same key text, whereas
    // the ordex messages above must differ.
    QEL_RmanInitMessage channel1;
    QEL_RmanInitMessage channel2;
    EXPECT_EQ(key(channel1, u"A"), key(channel2, u"B"));
    QEL_ORDEXInitMessage ordex;
    // Called for what it sets in the message; the returned text is not needed.
    key(ordex, u"A");
    // The suffix becomes part of the key's profile path, joined by a hyphen:
    // "/oracle/C11/initC11.vqm" and "A" give "/oracle/C11/initC11.vqm-A".
    EXPECT_EQ(text(ordex.getServiceKey()->getProfilePath().toAscii()), "/oracle/C11/initC11.vqm-A");
}

TEST_F(LibraryMessagesTest, CloseNoticeCarriesItsHandleAsANumber)
{
    QEL_SormiCloseMessage notice(7);
    QEL_OnlyPointer<QEL_Serializable> pRead = readBack(written(notice));
    QEL_SormiCloseMessage& read = QEL_SormiCloseMessage::asSormiCloseMessage(*pRead);
    // The handle number is a pointer that may be null, so it is checked before the next line reads
    // through it.
    ASSERT_NE(read.getHandleNumber(), nullptr);
    EXPECT_EQ(read.getHandleNumber()->toUnsignedInt(), 7u);
    EXPECT_TRUE(read.isInstanceOf(QEL_WString(u"QEL_ServiceMessage")));
    // A notice made without a handle answers with a null pointer and not with the number 0, so
    // callers can tell the two apart.
    EXPECT_EQ(QEL_SormiCloseMessage(QEL_SormiCloseMessage()).getHandleNumber(), nullptr);
}

TEST_F(LibraryMessagesTest, CastOfAnotherClassNamesBoth)
{
    QEL_RmanInitMessage rman;
    // The failed cast raises an exception instead of returning. Its text must name the class that
    // came as well as the one that was wanted.
    const std::string failure = raisedId([&] { QEL_SormiCloseMessage::asSormiCloseMessage(rman); });
    EXPECT_NE(failure.find("QEL_RmanInitMessage"), std::string::npos) << failure;
    EXPECT_NE(failure.find("QEL_SormiCloseMessage"), std::string::npos) << failure;
}

// The name must be the class name exactly as it is written to the stream, since the test searches
// for it there.
struct VersionCase {
    std::string name;
    std::function<QEL_Serializable*()> make;
};

void PrintTo(const VersionCase& e, std::ostream* pOut)
{
    *pOut << e.name;
}

class LaterVersionRefused : public LibraryMessagesTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(LaterVersionRefused, WithVqm9206e)
{
    std::unique_ptr<QEL_Serializable> pObject(GetParam().make());
    std::string stream = written(*pObject);
    // The leading comma and the trailing version keep the search from matching part of a longer
    // class name. For example, ",QEL_RmanInitMessage,1" becomes ",QEL_RmanInitMessage,2" and the
    // rest of the stream stays as it was.
    const std::string header = "," + GetParam().name + ",1\n";
    const size_t at = stream.rfind(header);
    // Stops here when the header is missing, because replace would throw on a position past the
    // end.
    ASSERT_NE(at, std::string::npos) << stream;
    stream.replace(at, header.size(), "," + GetParam().name + ",2\n");
    // The first eight characters are the message's number. If reading raised nothing, the text is
    // empty, substr still works on it and the comparison fails.
    EXPECT_EQ(raisedId([&] { readBack(stream); }).substr(0, 8), "VQM9206E");
}

INSTANTIATE_TEST_SUITE_P(
    Library, LaterVersionRefused,
    ::testing::Values(VersionCase{"QEL_RmanInitMessage", [] { return new QEL_RmanInitMessage(); }},
                      VersionCase{"QEL_ORDEXInitMessage", [] { return new QEL_ORDEXInitMessage(); }},
                      VersionCase{"QEL_OrdexLfmInitMessage", [] { return new QEL_OrdexLfmInitMessage(); }},
                      VersionCase{"QEL_SormiCloseMessage", [] { return new QEL_SormiCloseMessage(3); }},
                      VersionCase{"QEL_ServiceRequest",
                                  [] { return new QEL_ServiceRequest(QEL_WString(u"a"), QEL_WString(u"b")); }}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(LibraryMessagesTest, ServiceRequestRoundTripsAndEqualFieldsGiveEqualText)
{
    QEL_ServiceRequest request(QEL_WString(u"QEL_SormiOpenMessage"), QEL_WString(u"piece_17"));
    QEL_OnlyPointer<QEL_Serializable> pRead = readBack(written(request));
    // The cast gives null both for an object of another class and for nothing read, so one check
    // covers both.
    auto* pCopy = dynamic_cast<QEL_ServiceRequest*>(pRead.get());
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(text(pCopy->getService().toAscii()), "QEL_SormiOpenMessage");
    EXPECT_EQ(text(pCopy->getObject().toAscii()), "piece_17");
    EXPECT_EQ(text(QEL_System::toString(*pCopy)), text(QEL_System::toString(request)));
    // One differing character in the object, piece_18 against piece_17, must show in the text.
    // Otherwise two different requests would look equal wherever their texts are compared.
    EXPECT_NE(
        text(QEL_System::toString(QEL_ServiceRequest(QEL_WString(u"QEL_SormiOpenMessage"), QEL_WString(u"piece_18")))),
        text(QEL_System::toString(request)));
    EXPECT_EQ(text(request.toMsgString().getText().toAscii()), "VQM1156X Service QEL_SormiOpenMessage for piece_17");
}

}  // namespace
