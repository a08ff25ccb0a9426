/*
 * Checks the version response message, an optional version object followed by a compatibility flag
 * written as an int. Much of it concerns who holds the version: copying a message moves the
 * version out of the source, whereas takeVersion hands out an equal object and leaves the
 * message's own in place. The expected texts must therefore be compared without copying the
 * message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-versionresponsemessage.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

std::string versionText(const std::string& name, int major, int minor, int level, int fix)
{
    return object("QEL_Version", base() + header("QEL_Version", 1) + text(name) + item("uint", major) +
                                     item("uint", minor) + item("uint", level) + item("uint", fix));
}

TEST_F(ProtocolTest, VersionResponseMessageWireForm)
{
    const std::string v1 = base() + header("QEL_VersionResponseMessage", 1);
    expectWireForm(QEL_VersionResponseMessage(),
                   object("QEL_VersionResponseMessage", v1 + nullObject() + item("int", 0)));

    // Built fresh for each use: a copy takes the version over.
    const std::string golden =
        object("QEL_VersionResponseMessage", v1 + versionText("dravik", 7, 1, 2, 3) + item("int", 1));
    QEL_VersionResponseMessage message;
    message.setVersion(new QEL_Version(QEL_WString(u"dravik"), 7, 1, 2, 3));
    message.setCompatible(true);
    // clearText yields the fields without the enclosing object, so the object wrapper is added
    // here before comparing with the golden text.
    EXPECT_EQ(object("QEL_VersionResponseMessage", clearText(message)), golden);
    const std::unique_ptr<QEL_Serializable> read = readText(golden);
    EXPECT_TRUE(read->equals(message));
    EXPECT_EQ(read->hashCode(), message.hashCode());
    EXPECT_TRUE(QEL_VersionResponseMessage::asVersionResponseMessage(*read).isCompatible());
}

TEST_F(ProtocolTest, VersionResponseMessageCopyTakesTheVersionOver)
{
    QEL_VersionResponseMessage message;
    message.setVersion(new QEL_Version(QEL_WString(u"dravik"), 1, 0, 0, 0));
    const std::unique_ptr<QEL_Version> first(message.takeVersion());
    // Despite its name, takeVersion does not empty the message: a second call returns another
    // object with the same content, and the caller owns both.
    const std::unique_ptr<QEL_Version> second(message.takeVersion());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->isEqual(*second));

    const QEL_VersionResponseMessage copy(message);
    // Copy construction has changed its source: the version now belongs to the copy, and the
    // original answers null.
    EXPECT_EQ(message.takeVersion(), nullptr);
    const std::unique_ptr<QEL_Version> moved(copy.takeVersion());
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->isEqual(*first));
}

TEST_F(ProtocolTest, VersionResponseMessageNeedsAVersionObject)
{
    const std::string wrong = object(
        "QEL_VersionResponseMessage",
        base() + header("QEL_VersionResponseMessage", 1) +
            object("QEL_ServiceKey", base() + header("QEL_ServiceKey", 1) + text("") + text("") + item("uint", 0)) +
            item("int", 1));
    // A service key can be read as an object, but it is not a version, so the message refuses it
    // instead of keeping a foreign class.
    EXPECT_THROW(readText(wrong), QEL_IllegalParameterException);
}

}  // namespace
