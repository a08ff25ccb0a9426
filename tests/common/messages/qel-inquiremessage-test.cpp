/*
 * Checks QEL_InquireMessage, which carries data key patterns, the servers to ask and two numbers.
 * The tests compare its wire text, make sure the server password stays hidden, take a server out
 * of the message, and show that a message can be copied but not assigned.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-inquiremessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// Sets only the name and the password; the other fields keep their defaults, which the text built
// by server() relies on.
QEL_ServerInfo makeServer(const char16_t* name)
{
    QEL_ServerInfo info;
    info.setServerName(name);
    info.setPassword(u"inqsecret");
    return info;
}

// The empty texts and zero uints stand for the fields makeServer leaves alone. The password is
// third, after the empty node name, and has to be the same word as in makeServer.
std::string server(const std::string& name)
{
    return object("QEL_ServerInfo", base() + header("QEL_ServerInfo", 1) + text(name) + text("") + text("inqsecret") +
                                        text("") + text("") + item("uint", 0) + item("uint", 0));
}

TEST_F(ProtocolTest, InquireMessageWireForm)
{
    const std::string head = base() + header("QEL_ServiceMessage", 1) + nullObject() + header("QEL_InquireMessage", 1);
    // Without keys and servers both counts are 0, and the two constructor numbers follow as 1 and
    // 0. A message built with (3, 1) writes 3 and 1 in those places.
    expectWireForm(QEL_InquireMessage(), object("QEL_InquireMessage", head + item("int", 0) + item("int", 0) +
                                                                          item("int", 1) + item("int", 0)));

    QEL_InquireMessage message(3, 1);
    message.addDataKey(QEL_DataKey(u"*", u"SIDABC*"));
    // The servers must be written in the order they were added, srv1 before srv2.
    message.addServer(makeServer(u"srv1"));
    message.addServer(makeServer(u"srv2"));
    const std::string key =
        object("QEL_DataKey", base() + header("QEL_DataKey", 2) + text("*") + text("SIDABC*") + item("int", 0));
    expectWireForm(message, object("QEL_InquireMessage", head + item("int", 1) + key + item("int", 2) + server("srv1") +
                                                             server("srv2") + item("int", 3) + item("int", 1)));
    expectSecretHidden(message, "inqsecret");
    EXPECT_TRUE(message.hasLatestOnlyResultset());
    EXPECT_FALSE(QEL_InquireMessage(1, 2).hasLatestOnlyResultset());
}

TEST_F(ProtocolTest, InquireMessageTakeServer)
{
    QEL_InquireMessage message;
    message.addServer(makeServer(u"srv1"));
    message.addServer(makeServer(u"srv2"));
    // The server leaves the message and belongs to the caller from here on, so the test wraps it
    // for deletion. Asking for the same name again gives a null pointer, not an exception.
    const std::unique_ptr<QEL_ServerInfo> taken(message.takeServer(QEL_WString(u"srv2")));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(ustr(taken->getServerName()), u"srv2");
    EXPECT_EQ(message.getServers().size(), 1);
    EXPECT_EQ(message.takeServer(QEL_WString(u"srv2")), nullptr);

    QEL_InquireMessage copy(message);
    EXPECT_TRUE(copy.equals(message));
    EXPECT_THROW(copy = message, QEL_IllegalAccessException);
}

}  // namespace
