/*
 * Checks the wire text of QEL_DeleteMessage and how it looks up and reads its data keys. The
 * filled message is obtained by reading a hand-built text, and writing it again must give the same
 * text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-deletemessage.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// Headers run from the base class to the derived one, with a null object among the fields of
// QEL_ServiceMessage. Callers append the message number, the count of data keys and the entries.
std::string head()
{
    return base() + header("QEL_ServiceMessage", 1) + nullObject() + header("QEL_DeleteMessage", 1);
}

// Keys made here differ only in the trailing number of their text, which is enough to make two
// distinct locations under one data key. The password is a distinctive word that
// expectSecretHidden can search for.
QEL_MuxKey muxKey(int32_t sequence)
{
    QEL_ServerInfo server;
    server.setServerName(u"srv");
    server.setPassword(u"delsecret");
    return QEL_MuxKey(QEL_WString(u"SIDABCA012345678"), QEL_CString("d"), server, false, 0, sequence);
}

TEST_F(ProtocolTest, DeleteMessageWireForm)
{
    expectWireForm(QEL_DeleteMessage(), object("QEL_DeleteMessage", head() + item("int", 0) + item("int", 0)));

    // No part of the system builds one: it is known from its text.
    const QEL_DataKey key(u"/f", u"B");
    // Number 5, then one entry: the data key, a count of 2 and the two mux keys.
    const std::string golden =
        object("QEL_DeleteMessage", head() + item("int", 5) + item("int", 1) + object("QEL_DataKey", clearText(key)) +
                                        item("int", 2) + object("QEL_MuxKey", clearText(muxKey(1))) +
                                        object("QEL_MuxKey", clearText(muxKey(2))));
    const std::unique_ptr<QEL_Serializable> read = readText(golden);
    QEL_DeleteMessage& message = QEL_DeleteMessage::asDeleteMessage(*read);
    EXPECT_EQ(message.getNumber(), 5);
    EXPECT_EQ(message.getLocations(key).size(), 2);
    expectWireForm(message, golden);
    expectSecretHidden(message, "delsecret");
}

TEST_F(ProtocolTest, DeleteMessageUnknownKeyIsEntered)
{
    QEL_DeleteMessage message;
    const QEL_DataKey key(u"/g", u"B");
    // The look-up changes the message: asking for a key it does not hold enters that key with an
    // empty list, so it is listed afterwards.
    EXPECT_TRUE(message.getLocations(key).isEmpty());
    const QEL_List<QEL_DataKey> keys = message.getDataKeys();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_TRUE(keys.get(0).equals(key));
}

TEST_F(ProtocolTest, DeleteMessageRefusesBadKeys)
{
    // Both texts announce one entry. A null in the key's place and an object of the wrong class
    // are refused with different exceptions.
    EXPECT_THROW(readText(object("QEL_DeleteMessage", head() + item("int", 0) + item("int", 1) + nullObject())),
                 QEL_NullPointerException);
    EXPECT_THROW(readText(object("QEL_DeleteMessage", head() + item("int", 0) + item("int", 1) +
                                                          object("QEL_MuxKey", clearText(muxKey(1))))),
                 QEL_IllegalParameterException);
}

}  // namespace
