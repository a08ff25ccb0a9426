/*
 * Checks QEL_InquiredMessage, the answer to an inquiry: it maps data keys to mux keys and a file
 * size, and also carries a list of stub keys. The tests compare its wire text in versions 1 and 2,
 * follow the locations and the index by file name through additions and removals, and match stub
 * keys by backup id. A parameterized suite checks how many buckets the location table has,
 * depending on how the message came about.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// Sixteen characters each, the length the QEL_MuxKey constructor insists on; they differ in the
// last digit only.
const char16_t kBid1[] = u"SIDABCA000000001";
const char16_t kBid2[] = u"SIDABCA000000002";

QEL_MuxKey muxKey(const char16_t* bid, int32_t sequence)
{
    QEL_ServerInfo server;
    server.setServerName(u"srv");
    server.setPassword(u"inqdsecret");
    return QEL_MuxKey(QEL_WString(bid), QEL_CString("d"), server, false, 0, sequence);
}

// Fields of the base classes, outermost base first, for a message with an empty text and null
// objects. The QEL_InquiredMessage header is left to the caller, since the tests need it in
// versions 1 and 2.
std::string doneFields(int result)
{
    return base() + header("QEL_ServiceMessage", 1) + nullObject() + header("QEL_ServiceResponseMessage", 1) +
           item("int", result) + text("") + nullObject() + header("QEL_ServiceDoneMessage", 1);
}

TEST_F(ProtocolTest, InquiredMessageWireForm)
{
    // A default message has result 2, unlike an answer built from a request, which takes the
    // result it is given.
    expectWireForm(QEL_InquiredMessage(),
                   object("QEL_InquiredMessage",
                          doneFields(2) + header("QEL_InquiredMessage", 2) + item("int", 0) + item("int", 0)));

    const QEL_InquireMessage request;
    QEL_InquiredMessage message(request, 0);
    const QEL_DataKey key(u"/f", kBid1);
    message.addLocation(key, muxKey(kBid1, 1), 1234.5);
    // The value 7 stays local: the expected text below uses a stub key built from name and id
    // alone and still has to match.
    message.addStubKey(QEL_WString(u"/f"), QEL_WString(kBid1), 7, QEL_ServerInfo());
    EXPECT_EQ(ustr(message.getText()), u"QEL_InquireMessage");

    QEL_StubKey stub(QEL_WString(u"/f"), QEL_WString(kBid1));
    // After the headers come the count of data keys, the key, its size as a double with six
    // decimals, the count of mux keys and the keys themselves, then the count of stub keys and the
    // stubs. The text field holds the class name of the request.
    const std::string fields = base() + header("QEL_ServiceMessage", 1) + nullObject() +
                               header("QEL_ServiceResponseMessage", 1) + item("int", 0) + text("QEL_InquireMessage") +
                               nullObject() + header("QEL_ServiceDoneMessage", 1) + header("QEL_InquiredMessage", 2) +
                               item("int", 1) + object("QEL_DataKey", clearText(key)) + "\ndouble=1234.500000" +
                               item("int", 1) + object("QEL_MuxKey", clearText(muxKey(kBid1, 1))) + item("int", 1) +
                               object("QEL_StubKey", clearText(stub));
    expectWireForm(message, object("QEL_InquiredMessage", fields));
    expectSecretHidden(message, "inqdsecret");
}

TEST_F(ProtocolTest, InquiredMessageFromAnOlderPeerHasNoStubs)
{
    // Version 1 ends after the count of locations. No stub count follows, so the reader must leave
    // the stub list empty.
    const std::unique_ptr<QEL_Serializable> read =
        readText(object("QEL_InquiredMessage", doneFields(0) + header("QEL_InquiredMessage", 1) + item("int", 0)));
    const QEL_InquiredMessage& message = QEL_InquiredMessage::asInquiredMessage(*read);
    EXPECT_TRUE(message.getStubKeys().isEmpty());
    EXPECT_EQ(message.getResult(), 0);
}

TEST_F(ProtocolTest, InquiredMessageNullKeyIsRefused)
{
    // One entry is announced, but a null object stands where its data key should be.
    EXPECT_THROW(readText(object("QEL_InquiredMessage",
                                 doneFields(0) + header("QEL_InquiredMessage", 2) + item("int", 1) + nullObject())),
                 QEL_NullPointerException);
}

TEST_F(ProtocolTest, InquiredMessageLocations)
{
    QEL_InquiredMessage message;
    const QEL_DataKey first(u"/f", kBid1);
    const QEL_DataKey second(u"/f", kBid2);
    const QEL_DataKey unknown(u"/g", kBid1);
    message.addLocation(first, muxKey(kBid1, 1), 10);
    // Adding to a known key appends the mux key and overwrites the size, so 10 becomes 11 while
    // both locations stay.
    message.addLocation(first, muxKey(kBid1, 2), 11);
    message.addLocation(second, muxKey(kBid2, 3), 20);

    EXPECT_EQ(message.getLocations(first).size(), 2);
    EXPECT_EQ(message.getFileSize(first), 11);
    // Unlike the look-up in QEL_DeleteMessage, this one does not enter the unknown key: two data
    // keys are still listed right after it, and asking for its size throws.
    EXPECT_TRUE(message.getLocations(unknown).isEmpty());
    EXPECT_EQ(message.getDataKeys().size(), 2);
    EXPECT_THROW(message.getFileSize(unknown), QEL_IllegalAccessException);

    // The name index collects both backup ids, and follows every change.
    EXPECT_EQ(message.getLocationsByName(QEL_WString(u"/f")).mMuxKeys.size(), 3);
    message.removeLocation(first, muxKey(kBid1, 2));
    const QEL_InquiredMessage::Data byName = message.getLocationsByName(QEL_WString(u"/f"));
    EXPECT_EQ(byName.mMuxKeys.size(), 2);
    EXPECT_FALSE(byName.mMuxKeys.contains(muxKey(kBid1, 2)));
    EXPECT_EQ(message.getLocationsByName(QEL_WString(u"/none")).mMuxKeys.size(), 0);

    // The second key loses its only location here, and the key itself must go with it.
    message.removeLocation(second, muxKey(kBid2, 3));
    const QEL_List<QEL_DataKey> keys = message.getDataKeys();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_TRUE(keys.get(0).equals(first));

    // A key that had no entry is not left behind.
    message.removeLocation(unknown, muxKey(kBid1, 1));
    EXPECT_EQ(message.getDataKeys().size(), 1);
}

TEST_F(ProtocolTest, InquiredMessageStubKeys)
{
    QEL_InquiredMessage message;
    const QEL_DataKey key(u"/f", kBid1);
    EXPECT_FALSE(message.hasStubKey(key));
    // Neither the names a, b and c nor the tails of the ids agree with the key. Only the leading
    // backup id can make a stub match, which it does for a and c.
    message.addStubKey(QEL_WString(u"a"), QEL_WString(u"SIDABCA000000001_srv@mc#stub"), 1, QEL_ServerInfo());
    message.addStubKey(QEL_WString(u"b"), QEL_WString(u"SIDABCA000000002_srv@mc#stub"), 2, QEL_ServerInfo());
    message.addStubKey(QEL_WString(u"c"), QEL_WString(u"SIDABCA000000001_other"), 3, QEL_ServerInfo());
    EXPECT_TRUE(message.hasStubKey(key));
    // Removes each matching stub, not just the first, so only b with value 2 remains.
    message.removeStubKeys(key);
    EXPECT_FALSE(message.hasStubKey(key));
    ASSERT_EQ(message.getStubKeys().size(), 1);
    EXPECT_EQ(ustr(message.getStubKeys().get(0).getName()), u"b");
    EXPECT_EQ(message.getStubKeys().get(0).getValue1(), 2u);
}

// The class registry's prototype makes no table of locations worth the
// name (the full one is some 1.7 MB of buckets, all touched, at every start
// of trevle, morsk and dravik); whatever is read or answered, and every
// copy, has the full table a restore of many files needs.
struct BucketsCase {
    // Holds a function instead of a message: googletest copies its parameters, which a unique_ptr
    // does not allow, and this way the message is built within the test that looks at it.
    const char* name;
    std::function<std::unique_ptr<QEL_InquiredMessage>()> make;
    int32_t buckets;
};

void PrintTo(const BucketsCase& c, std::ostream* os)
{
    *os << c.name;
}

class InquiredBuckets : public ::testing::TestWithParam<BucketsCase> {};

TEST_P(InquiredBuckets, AreFullExceptInThePrototype)
{
    EXPECT_EQ(GetParam().make()->getLocationBuckets(), GetParam().buckets);
}

// Both prototype() and clone() hand over a raw pointer that the caller owns, hence the unique_ptr
// around each. The clone must not inherit the prototype's single bucket, since clones are what
// gets filled.
INSTANTIATE_TEST_SUITE_P(
    Messages, InquiredBuckets,
    ::testing::Values(BucketsCase{"ThePrototype",
                                  [] { return std::unique_ptr<QEL_InquiredMessage>(QEL_InquiredMessage::prototype()); },
                                  1},
                      BucketsCase{"ACloneOfThePrototype",
                                  [] {
                                      const std::unique_ptr<QEL_InquiredMessage> prototype(
                                          QEL_InquiredMessage::prototype());
                                      return std::unique_ptr<QEL_InquiredMessage>(prototype->clone());
                                  },
                                  QEL_InquiredMessage::kLocationBuckets},
                      BucketsCase{"AnAnswer",
                                  [] {
                                      const QEL_InquireMessage request;
                                      return std::make_unique<QEL_InquiredMessage>(request, 0);
                                  },
                                  QEL_InquiredMessage::kLocationBuckets},
                      BucketsCase{"ACopyOfAnAnswer",
                                  [] {
                                      const QEL_InquireMessage request;
                                      QEL_InquiredMessage answer(request, 0);
                                      answer.addLocation(QEL_DataKey(u"/f", kBid1), muxKey(kBid1, 1), 1);
                                      return std::make_unique<QEL_InquiredMessage>(answer);
                                  },
                                  QEL_InquiredMessage::kLocationBuckets}),
    [](const ::testing::TestParamInfo<BucketsCase>& info) { return std::string(info.param.name); });

}  // namespace
