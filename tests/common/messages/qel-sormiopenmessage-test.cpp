// A library client's open request: its wire form with the 64-bit block size,
// copies, the flag as read and the refusals.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-sormiopenmessage.h"
#include "tests/common/messages/library-messages-test-support.h"

namespace {

using libmsgtest::raisedNumber;
using prototest::base;
using prototest::header;
using prototest::item;
using prototest::nullObject;
using prototest::object;
using prototest::text;

// An empty subclass, so the tests get a suite name of their own while the setup stays with the
// base fixture.
class SormiOpenMessageTest : public libmsgtest::LibraryMessageTest {};

// Builds the text of an open request without a service key. The 64-bit block size is passed as its
// two 32-bit halves, so a test states the split itself and does not repeat the calculation it
// wants to check.
std::string openText(int mode, const std::string& name, int flag, long long high, long long low)
{
    return object("QEL_SormiOpenMessage", base() + header("QEL_ServiceMessage", 1) + nullObject() +
                                              header("QEL_SormiOpenMessage", 1) + item("int", mode) + text(name) +
                                              item("int", flag) + item("uint", high) + item("uint", low));
}

// Each case is compared with a text written out by hand and then read back field by field, so a
// mistake made the same way in writer and reader is still caught.
TEST_F(SormiOpenMessageTest, WireForms)
{
    struct Case {
        int32_t mode;
        const char16_t* name;
        bool flag;
        int64_t blockSize;
        std::string golden;
    };
    // The mode constants are matched with literal numbers (1, 2, 3 and 4), which pins their
    // values: renumbering them would change the text. For the split size, 2^32 + 5 = 4294967301
    // gives the high half 1 and the low half 5, while 262144 fits the low half and leaves the high
    // one 0.
    const std::vector<Case> cases = {
        {QEL_SormiOpenMessage::BACKUP, u"piece_1", false, 262144, openText(3, "piece_1", 0, 0, 262144)},
        {QEL_SormiOpenMessage::RESTORE, u"piece_2", false, QEL_SormiOpenMessage::kRestoreBlockSize,
         openText(2, "piece_2", 0, 0, 1024000)},
        // The size travels as its two halves, high first.
        {QEL_SormiOpenMessage::ARCHIVE, u"big", true, (int64_t(1) << 32) + 5, openText(4, "big", 1, 1, 5)},
        {QEL_SormiOpenMessage::UNDEF, u"", true, 1024000, openText(1, "", 1, 0, 1024000)},
    };
    for (const Case& c : cases) {
        // The constructor takes the name before the mode, the reverse of their order in the text.
        const QEL_SormiOpenMessage message(c.name, c.mode, c.flag, c.blockSize);
        prototest::expectWireForm(message, c.golden);
        const std::unique_ptr<QEL_SormiOpenMessage> read = prototest::roundTrip<QEL_SormiOpenMessage>(message);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getOpenMode(), c.mode);
        EXPECT_EQ(prototest::ustr(read->getObjectName()), std::u16string(c.name));
        EXPECT_EQ(read->getOpenFlag(), c.flag);
        // Shows that the two halves are put together again; losing the high one would turn
        // 4294967301 into 5.
        EXPECT_EQ(read->getBlockSize(), c.blockSize);
        EXPECT_EQ(read->getServiceKey(), nullptr);
    }
}

TEST_F(SormiOpenMessageTest, AnyNonzeroFlagReadsAsTrue)
{
    // The writer produces 0 or 1 for the flag, so a 7 has to come from a hand-made text.
    const std::unique_ptr<QEL_Serializable> read = prototest::readText(openText(2, "x", 7, 0, 1));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(QEL_SormiOpenMessage::asSormiOpenMessage(*read).getOpenFlag());
}

TEST_F(SormiOpenMessageTest, CopyHasTheFourFieldsAndNoServiceKey)
{
    const QEL_SormiOpenMessage source(u"piece", QEL_SormiOpenMessage::RETRIEVE, true, 99);
    const QEL_SormiOpenMessage copy(source);
    // RETRIEVE is not among the wire cases above, so its value 5 is fixed here.
    EXPECT_EQ(copy.getOpenMode(), 5);
    EXPECT_EQ(prototest::ustr(copy.getObjectName()), u"piece");
    EXPECT_TRUE(copy.getOpenFlag());
    EXPECT_EQ(copy.getBlockSize(), 99);
    EXPECT_EQ(copy.getServiceKey(), nullptr);
    // clone returns an object the caller owns, hence the owning pointer. It is compared through
    // equals, whereas the copy is checked field by field so that a fault in equals cannot hide a
    // missing field.
    const std::unique_ptr<QEL_SormiOpenMessage> cloned(source.clone());
    EXPECT_TRUE(cloned->equals(source));
}

TEST_F(SormiOpenMessageTest, Refusals)
{
    QEL_SormiOpenMessage a(u"a", 3, false, 1);
    const QEL_SormiOpenMessage b(u"b", 3, false, 1);
    // Identity decides here too: the same object may be assigned to itself, another one raises
    // 9201 even if it has the same class.
    EXPECT_NO_THROW(a = a);
    EXPECT_EQ(raisedNumber([&] { a = b; }), 9201);
    // A plain service message is not an open request, so casting downwards fails with 9206, while
    // the next line shows that an open request does pass as a service message.
    EXPECT_EQ(raisedNumber([] { QEL_SormiOpenMessage::asSormiOpenMessage(QEL_ServiceMessage()); }), 9206);
    EXPECT_NO_THROW(QEL_ServiceMessage::asServiceMessage(b));
    // Only the second header carries version 2; the base header stays at 1 and the fields are
    // valid. The refusal therefore comes from the open request's own version check.
    const std::string newer =
        object("QEL_SormiOpenMessage", base() + header("QEL_ServiceMessage", 1) + nullObject() +
                                           header("QEL_SormiOpenMessage", 2) + item("int", 3) + text("x") +
                                           item("int", 0) + item("uint", 0) + item("uint", 1));
    EXPECT_EQ(raisedNumber([&] { prototest::readText(newer); }), 9206);
}

}  // namespace
