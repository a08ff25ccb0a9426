/*
 * Checks that a status check message puts nothing on the wire beyond the base fields and its own
 * header, and that converting an owned base pointer moves the object across when the class
 * matches. A mismatch throws and leaves the owner as it was, and assigning one message to another
 * throws too.
 */
#include <gtest/gtest.h>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-statuscheckmessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

TEST_F(ProtocolTest, StatusCheckMessageIsItsTwoHeaders)
{
    expectWireForm(QEL_StatusCheckMessage(),
                   object("QEL_StatusCheckMessage", base() + header("QEL_StatusCheckMessage", 1)));
}

TEST_F(ProtocolTest, StatusCheckMessageConversions)
{
    QEL_OnlyPointer<QEL_Serializable> owned(new QEL_StatusCheckMessage());
    QEL_Serializable* pHeld = owned.get();
    QEL_OnlyPointer<QEL_StatusCheckMessage> taken = QEL_StatusCheckMessage::toStatusCheckMessage(owned);
    EXPECT_EQ(taken.get(), pHeld);
    EXPECT_EQ(owned.get(), nullptr);
    // The conversion above emptied the owner, so this call starts from null and yields null
    // instead of throwing.
    EXPECT_EQ(QEL_StatusCheckMessage::toStatusCheckMessage(owned).get(), nullptr);

    // A wrong class stays with its owner.
    QEL_OnlyPointer<QEL_Serializable> other(new QEL_DataKey());
    EXPECT_THROW(QEL_StatusCheckMessage::toStatusCheckMessage(other), QEL_IllegalParameterException);
    EXPECT_NE(other.get(), nullptr);

    QEL_StatusCheckMessage message;
    EXPECT_THROW(message = QEL_StatusCheckMessage(), QEL_IllegalAccessException);
}

}  // namespace
