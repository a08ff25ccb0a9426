// The library client's init message: the init message's fields and the
// backup id, which the base refuses.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/profiles/qel-sorminitmessage.h"
#include "tests/common/messages/library-messages-test-support.h"

namespace {

using libmsgtest::raisedNumber;

// Sends a filled message through serialization and back, and checks that both the inherited fields
// and the backup id arrive. The bytes are tested first, then the object read from them, then a
// copy. A second test covers what is refused: a backup id on the base class, assignment from
// another object and a cast from the base.
class SormiInitMessageTest : public libmsgtest::LibraryMessageTest {};

TEST_F(SormiInitMessageTest, RoundTripsWithTheInitMessageFieldsAndTheBackupId)
{
    QEL_SormiInitMessage message;
    EXPECT_EQ(prototest::str(message.getBackupId()), "");
    fill(message);
    message.setBackupId("RMAN__A0LOYW3V5N");
    // Only the tail of this text is compared below, so the inherited part in front may change
    // without failing here.
    const std::string clear = prototest::clearText(message);
    // The init message's part, then this class's header and the backup id.
    EXPECT_EQ(clear.substr(clear.size() -
                           (prototest::header("QEL_SormiInitMessage", 1) + prototest::text("RMAN__A0LOYW3V5N")).size()),
              prototest::header("QEL_SormiInitMessage", 1) + prototest::text("RMAN__A0LOYW3V5N"));
    prototest::expectWireForm(message, prototest::object("QEL_SormiInitMessage", clear));

    const std::unique_ptr<QEL_SormiInitMessage> read = prototest::roundTrip<QEL_SormiInitMessage>(message);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(prototest::str(read->getBackupId()), "RMAN__A0LOYW3V5N");
    EXPECT_EQ(prototest::str(read->getSid().toAscii()), "SID");
    ASSERT_NE(read->getProfile(), nullptr);
    EXPECT_EQ(prototest::str(read->getApplicationType().toAscii()), "other");
    EXPECT_TRUE(read->isInstanceOf(u"QEL_InitMessage"));

    const QEL_SormiInitMessage copy(message);
    EXPECT_EQ(prototest::str(copy.getBackupId()), "RMAN__A0LOYW3V5N");
    EXPECT_TRUE(copy.equals(message));
}

TEST_F(SormiInitMessageTest, Refusals)
{
    QEL_InitMessage base;
    EXPECT_EQ(raisedNumber([&] { base.setBackupId("x"); }), 9201);
    QEL_SormiInitMessage a;
    const QEL_SormiInitMessage b;
    EXPECT_NO_THROW(a = a);
    // Assigning an object to itself passes, but another object is refused even when both are
    // freshly constructed.
    EXPECT_EQ(raisedNumber([&] { a = b; }), 9201);
    // The cast tests the real class of the object: a plain base is refused, while the way up to
    // the base works.
    EXPECT_EQ(raisedNumber([&] { QEL_SormiInitMessage::asSormiInitMessage(base); }), 9206);
    EXPECT_NO_THROW(QEL_InitMessage::asInitMessage(a));
}

}  // namespace
