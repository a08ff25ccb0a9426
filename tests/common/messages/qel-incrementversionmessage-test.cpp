/*
 * Checks that QEL_IncrementVersionMessage writes its value as one signed int after its header, 0
 * by default and -3 once set, and that assigning one message to another is refused with an
 * exception.
 */
#include <gtest/gtest.h>

#include "common/messages/qel-incrementversionmessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

TEST_F(ProtocolTest, IncrementVersionMessageWireForm)
{
    const std::string head = base() + header("QEL_IncrementVersionMessage", 1);
    expectWireForm(QEL_IncrementVersionMessage(), object("QEL_IncrementVersionMessage", head + item("int", 0)));
    QEL_IncrementVersionMessage message;
    message.setValue(-3);
    expectWireForm(message, object("QEL_IncrementVersionMessage", head + item("int", -3)));
    EXPECT_THROW(message = QEL_IncrementVersionMessage(), QEL_IllegalAccessException);
}

}  // namespace
