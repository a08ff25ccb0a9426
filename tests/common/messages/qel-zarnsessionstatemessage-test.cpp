/*
 * Pins the text form of the session state message, with its default name undef, and the way a
 * large session id is printed.
 */
#include <gtest/gtest.h>

#include "common/messages/qel-zarnsessionstatemessage.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

TEST_F(ProtocolTest, ZarnSessionStateMessageWireForm)
{
    const std::string head = base() + header("QEL_ZarnSessionStateMessage", 1);
    expectWireForm(QEL_ZarnSessionStateMessage(),
                   object("QEL_ZarnSessionStateMessage", head + text("undef") + item("int", 0) + item("ulong", 0)));
    const QEL_ZarnSessionStateMessage taken(QEL_WString(u"client"), 3000000000u, 1);
    // The state goes out before the session id, the reverse of the constructor's order. The id
    // 3000000000 exceeds the signed 32-bit range and appears as 3000000000 - 4294967296 =
    // -1294967296, yet the getter returns it unchanged.
    expectWireForm(taken, object("QEL_ZarnSessionStateMessage", head + text("client") + item("int", 1) +
                                                                    item("ulong", -1294967296)));  // printed signed
    EXPECT_EQ(taken.getSessionId(), 3000000000u);
    EXPECT_EQ(taken.getState(), 1);
}

}  // namespace
