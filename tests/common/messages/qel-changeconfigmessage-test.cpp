/*
 * Pins the text form of a config change, a parameter number followed by its value as text, for a
 * default message and a filled one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/messages/qel-changeconfigmessage.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

TEST_F(ProtocolTest, ChangeConfigMessageWireForm)
{
    const std::string head = base() + header("QEL_ChangeConfigMessage", 1);
    expectWireForm(QEL_ChangeConfigMessage(), object("QEL_ChangeConfigMessage", head + item("int", 0) + text("")));
    QEL_ChangeConfigMessage message;
    // kReport is written as the int 1 expected below.
    message.setParameter(QEL_ChangeConfigMessage::kReport);
    message.setValue(QEL_CString("YES"));
    expectWireForm(message, object("QEL_ChangeConfigMessage", head + item("int", 1) + text("YES")));

    // clone() hands back an object of this very class, which the caller must delete.
    const std::unique_ptr<QEL_ChangeConfigMessage> cloned(message.clone());
    EXPECT_EQ(cloned->getParameter(), 1);
    EXPECT_EQ(str(cloned->getValue()), "YES");
}

}  // namespace
