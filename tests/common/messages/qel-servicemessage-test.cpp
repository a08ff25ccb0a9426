/*
 * Checks the base message that carries an optional service key. The message takes over the key
 * pointer it is given, writes it as a nested object or as a null object, and gives a copy its own
 * key. Assignment between two messages is refused, so copying goes through the constructor.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-servicemessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

TEST_F(ProtocolTest, ServiceMessageWireForm)
{
    const std::string v1 = base() + header("QEL_ServiceMessage", 1);
    expectWireForm(QEL_ServiceMessage(), object("QEL_ServiceMessage", v1 + nullObject()));
    // The key is passed as a new object and not deleted here, because the message owns it from
    // then on. In the text it is nested whole, with its own class header.
    expectWireForm(QEL_ServiceMessage(new QEL_ServiceKey(u"prof", u"backup")),
                   object("QEL_ServiceMessage",
                          v1 + object("QEL_ServiceKey", base() + header("QEL_ServiceKey", 1) + text("backup") +
                                                            text("prof") + item("uint", 1))));
}

// The nested object is valid in itself, so it is its class that makes the read fail. Without this
// check a foreign object would end up behind the key pointer.
TEST_F(ProtocolTest, ServiceMessageKeyMustBeAServiceKey)
{
    const std::string wrongKey =
        object("QEL_ServiceMessage",
               base() + header("QEL_ServiceMessage", 1) +
                   object("QEL_DataKey", base() + header("QEL_DataKey", 2) + text("") + text("") + item("int", 0)));
    EXPECT_THROW(readText(wrongKey), QEL_IllegalParameterException);
}

// The two keys must be equal but lie at different addresses. With a shared pointer both
// destructors would delete the same key.
TEST_F(ProtocolTest, ServiceMessageCopiesOwnTheirKey)
{
    const QEL_ServiceMessage message(new QEL_ServiceKey(u"prof", u"backup"));
    const QEL_ServiceMessage copy(message);
    ASSERT_NE(copy.getServiceKey(), nullptr);
    EXPECT_NE(copy.getServiceKey(), message.getServiceKey());
    EXPECT_TRUE(copy.getServiceKey()->equals(*message.getServiceKey()));
    EXPECT_EQ(QEL_ServiceMessage(QEL_ServiceMessage()).getServiceKey(), nullptr);
}

TEST_F(ProtocolTest, ServiceMessageIsNotAssigned)
{
    QEL_ServiceMessage message;
    const QEL_ServiceMessage other;
    EXPECT_THROW(message = other, QEL_IllegalAccessException);
    // Assigning a message to itself changes nothing and is therefore let through.
    EXPECT_NO_THROW(message = message);
}

TEST_F(ProtocolTest, ServiceMessageCast)
{
    QEL_ServiceMessage message;
    // The cast starts from the base type, and the address comparison shows that it returns the
    // same object and not a copy.
    EXPECT_EQ(&QEL_ServiceMessage::asServiceMessage(static_cast<QEL_Serializable&>(message)), &message);
    QEL_DataKey key;
    EXPECT_THROW(QEL_ServiceMessage::asServiceMessage(key), QEL_IllegalParameterException);
}

}  // namespace
