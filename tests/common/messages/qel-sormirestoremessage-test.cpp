// The library interface's restore request: a restore message under its own
// class header.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-sormirestoremessage.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/messages/library-messages-test-support.h"

namespace {

using libmsgtest::raisedNumber;

// An empty subclass, used for its name in the test output.
class SormiRestoreMessageTest : public libmsgtest::LibraryMessageTest {};

// Fills the message with two data keys, a mux key and a session index, so that losing any of these
// groups is noticed. The password sits inside the server description within the mux key, which
// places the secret two levels below the message.
QEL_RestoreMessage makeRestore()
{
    QEL_ServerInfo server;
    server.setServerName(u"srv");
    server.setPassword(u"sormisecret");
    QEL_RestoreMessage restore;
    restore.addDataKey(QEL_DataKey(u"/piece/1", u"B"));
    restore.addDataKey(QEL_DataKey(u"/piece/2", u"B"));
    restore.addMuxKey(QEL_MuxKey(QEL_WString(u"RMAN__A0LOYW3V5N"), QEL_CString("d"), server, false, 0, 1));
    restore.setSessionIndex(4);
    return restore;
}

// The expected text is made from the plain restore message's own text plus one header. It follows
// changes to that layout by itself and tests just what the derived class adds.
TEST_F(SormiRestoreMessageTest, RoundTripsTheRestoreFieldsBehindItsHeader)
{
    const QEL_RestoreMessage restore = makeRestore();
    const QEL_SormiRestoreMessage message(restore);
    const std::string golden = prototest::object(
        "QEL_SormiRestoreMessage", prototest::clearText(restore) + prototest::header("QEL_SormiRestoreMessage", 1));
    prototest::expectWireForm(message, golden);

    const std::unique_ptr<QEL_SormiRestoreMessage> read = prototest::roundTrip<QEL_SormiRestoreMessage>(message);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getDataKeys().size(), 2);
    // The second data key is compared, not the first, so a reader that repeated the first one
    // would be caught.
    EXPECT_TRUE(read->getDataKey(1).equals(restore.getDataKey(1)));
    ASSERT_EQ(read->getMuxKeys().size(), 1);
    EXPECT_TRUE(read->getMuxKey(0).equals(restore.getMuxKey(0)));
    EXPECT_EQ(read->getSessionIndex(), 4);
    // Seen as a plain restore message, the object must still report its real class.
    EXPECT_TRUE(QEL_RestoreMessage::asRestoreMessage(*read).isInstanceOf(u"QEL_SormiRestoreMessage"));
    prototest::expectSecretHidden(message, "sormisecret");
}

// The derived header comes last, so a reader that stopped after the restore fields would leave it
// in the stream. The next read would then hit the header and not the 4711 placed directly behind
// the message.
TEST_F(SormiRestoreMessageTest, ReaderStandsBehindItsHeader)
{
    const QEL_SormiRestoreMessage message(makeRestore());
    QEL_StringSerialization writer;
    message.writeObject(writer);
    writer.writeInt(4711);
    QEL_StringSerialization reader(writer.getString());
    QEL_SormiRestoreMessage read;
    read.readObject(reader);
    EXPECT_EQ(reader.readInt(), 4711);
    EXPECT_EQ(read.getSessionIndex(), 4);
}

TEST_F(SormiRestoreMessageTest, Refusals)
{
    QEL_SormiRestoreMessage a;
    const QEL_SormiRestoreMessage b(makeRestore());
    EXPECT_NO_THROW(a = a);
    EXPECT_EQ(raisedNumber([&] { a = b; }), 9201);
    // A restore message of the base class is refused by the cast, even though the derived class
    // adds no fields to it.
    EXPECT_EQ(raisedNumber([] { QEL_SormiRestoreMessage::asSormiRestoreMessage(QEL_RestoreMessage()); }), 9206);
    // A plain restore message's text is no library restore message.
    const std::string plain = prototest::object("QEL_SormiRestoreMessage", prototest::clearText(QEL_RestoreMessage()));
    // The text carries the right class name but lacks the closing header. Any error number will
    // do, because 0 is what the helper returns when nothing was raised.
    EXPECT_NE(raisedNumber([&] { prototest::readText(plain); }), 0);
}

}  // namespace
