/*
 * Covers the restore message: its wire form, its lists of data keys and mux keys, and the errors
 * for bad list elements. The wire form is a count with the data keys, a count with the mux keys,
 * then the session index. makeMuxKey and dataKey supply the elements for both the messages and the
 * texts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-restoremessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

const char16_t kBid[] = u"SIDABCA012345678";

// Keys made here differ in the sequence number alone, so that number decides whether two of them
// are equal. It is read back through getTrailingNumber.
QEL_MuxKey makeMuxKey(int32_t sequence)
{
    QEL_ServerInfo server;
    server.setServerName(u"srv");
    server.setPassword(u"rstsecret");
    return QEL_MuxKey(QEL_WString(kBid), QEL_CString("d"), server, false, 0, sequence);
}

std::string dataKey(const std::string& file)
{
    return object("QEL_DataKey", base() + header("QEL_DataKey", 2) + text(file) + text("B") + item("int", 0));
}

TEST_F(ProtocolTest, RestoreMessageWireForm)
{
    expectWireForm(QEL_RestoreMessage(),
                   object("QEL_RestoreMessage",
                          base() + header("QEL_RestoreMessage", 1) + item("int", 0) + item("int", 0) + item("int", 0)));
    QEL_RestoreMessage message;
    message.addDataKey(QEL_DataKey(u"/f", u"B"));
    message.addMuxKey(makeMuxKey(1));
    message.setSessionIndex(3);
    // Compares the clear text with a hand-built layout first. The next check can then use the
    // clear text itself as its expected value.
    EXPECT_EQ(object("QEL_RestoreMessage", clearText(message)),
              object("QEL_RestoreMessage", base() + header("QEL_RestoreMessage", 1) + item("int", 1) + dataKey("/f") +
                                               item("int", 1) + object("QEL_MuxKey", clearText(makeMuxKey(1))) +
                                               item("int", 3)));
    expectWireForm(message, object("QEL_RestoreMessage", clearText(message)));
    expectSecretHidden(message, "rstsecret");
}

TEST_F(ProtocolTest, RestoreMessageHoldsEachMuxKeyOnce)
{
    QEL_RestoreMessage message;
    message.addMuxKey(makeMuxKey(1));
    message.addMuxKey(makeMuxKey(2));
    // This key equals the first one, so the list stays at two entries and the order of first
    // insertion is kept: index 1 still holds sequence 2, and index 2 is out of range.
    message.addMuxKey(makeMuxKey(1));
    ASSERT_EQ(message.getMuxKeys().size(), 2);
    EXPECT_EQ(message.getMuxKey(1).getTrailingNumber(), 2);
    EXPECT_THROW(message.getMuxKey(2), QEL_IllegalAccessException);
    EXPECT_THROW(message.getDataKey(0), QEL_IllegalAccessException);

    // Removal goes by equality, not identity, so a newly built key finds its match. The remaining
    // key moves down to index 0.
    message.removeMuxKey(makeMuxKey(1));
    ASSERT_EQ(message.getMuxKeys().size(), 1);
    EXPECT_EQ(message.getMuxKey(0).getTrailingNumber(), 2);

    QEL_RestoreMessage assigned;
    assigned = message;
    EXPECT_TRUE(assigned.equals(message));
}

TEST_F(ProtocolTest, RestoreMessageRefusesBadElements)
{
    const std::string head = base() + header("QEL_RestoreMessage", 1);
    // The counts and the session index are well formed, so the null element alone causes the
    // refusal.
    EXPECT_THROW(
        readText(object("QEL_RestoreMessage", head + item("int", 1) + nullObject() + item("int", 0) + item("int", 0))),
        QEL_NullPointerException);
    // A data key where a mux key belongs.
    EXPECT_THROW(
        readText(object("QEL_RestoreMessage", head + item("int", 0) + item("int", 1) + dataKey("/f") + item("int", 0))),
        QEL_IllegalParameterException);
}

}  // namespace
