/*
 * Checks the config message: its default and filled text forms, what the reader refuses, and how
 * copies and printed forms behave. The text starts with the service message part and its service
 * key; then follow the block size, a nested server info and the remaining fields in a fixed order.
 * makeConfig builds the filled message for the field order test and the copy test, while the block
 * size cases repeat the default text with another block size.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-configmessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// What follows the password stays at its defaults: a server set on a config message gets no
// number, unlike one added to a backup message.
std::string serverText(const std::string& name, const std::string& node, const std::string& password)
{
    return object("QEL_ServerInfo", base() + header("QEL_ServerInfo", 1) + text(name) + text(node) + text(password) +
                                        text("") + text("") + item("uint", 0) + item("uint", 0));
}

TEST_F(ProtocolTest, ConfigMessageDefaults)
{
    // Without a service key the service message part writes a null object in its place, so the
    // number of fields stays the same.
    const std::string fields =
        base() + header("QEL_ServiceMessage", 1) + nullObject() + header("QEL_ConfigMessage", 1) + item("int", 32768) +
        serverText("", "", "") + item("int", 0) + item("int", 0) + item("ulong", 0) + text("") + item("long", 0) +
        item("int", 0) + item("int", 0) + text("") + text("") + text("") + text("") + item("ulong", 0) +
        item("uint", 0) + item("uint", 0) + text("SIMPLE") + item("uint", 0) + item("int", 0);
    expectWireForm(QEL_ConfigMessage(), object("QEL_ConfigMessage", fields));
}

// The caller owns the result. Neighbouring fields get different values, so two that change places
// show up in the expected text.
QEL_ConfigMessage* makeConfig()
{
    QEL_ConfigMessage* pConfig = new QEL_ConfigMessage(new QEL_ServiceKey(u"prof", u"backup"));
    QEL_ServerInfo server;
    server.setServerName(u"srv");
    server.setNodeName(u"node");
    server.setPassword(u"cfgsecret");
    pConfig->setServerInfo(server);
    pConfig->setBlockSize(262144);
    pConfig->setServerLogValue(2);
    pConfig->setFrontEndValue(3);
    pConfig->setPlannerValue1(4);
    pConfig->setPlannerText1(u"t1");
    pConfig->setPlannerValue2(-5);
    pConfig->setPerformanceMonitor(true);
    pConfig->setCommandFlagValue(6);
    pConfig->setFrontend(u"front.sh");
    pConfig->setBackend(u"back.sh");
    pConfig->setBid(u"SIDABCA012345678");
    pConfig->setPlannerText2(u"t2");
    pConfig->setSessionsLimit((uint64_t{1} << 32) + 3);
    pConfig->setPlannerValue3(7);
    pConfig->setPlannerValue4(8);
    pConfig->setBuffCopyMode(u"PREVENT");
    pConfig->setDirectIoValue(9);
    pConfig->setLogFlag(true);
    return pConfig;
}

TEST_F(ProtocolTest, ConfigMessageFieldsInOrder)
{
    const std::unique_ptr<QEL_ConfigMessage> config(makeConfig());
    // The key is built as (prof, backup) but writes backup, its function, first.
    const std::string key = object(
        "QEL_ServiceKey", base() + header("QEL_ServiceKey", 1) + text("backup") + text("prof") + item("uint", 1));
    // The sessions limit above 2^32 - 1 travels as its low 32 bits.
    const std::string fields = base() + header("QEL_ServiceMessage", 1) + key + header("QEL_ConfigMessage", 1) +
                               item("int", 262144) + serverText("srv", "node", "cfgsecret") + item("int", 2) +
                               item("int", 3) + item("ulong", 4) + text("t1") + item("long", -5) + item("int", 1) +
                               item("int", 6) + text("front.sh") + text("back.sh") + text("SIDABCA012345678") +
                               text("t2") + item("ulong", 3) + item("uint", 7) + item("uint", 8) + text("PREVENT") +
                               item("uint", 9) + item("int", 1);
    EXPECT_EQ(object("QEL_ConfigMessage", clearText(*config)), object("QEL_ConfigMessage", fields));

    const std::unique_ptr<QEL_Serializable> read = readText(object("QEL_ConfigMessage", fields));
    const QEL_ConfigMessage& back = QEL_ConfigMessage::asConfigMessage(*read);
    // 4294967299 was set, but the reader gets 3; the upper bits do not come back.
    EXPECT_EQ(back.sessionsLimit(), 3u);
    EXPECT_EQ(back.getPlannerValue2(), -5);
    EXPECT_TRUE(back.getPerformanceMonitor());
    EXPECT_TRUE(back.getLogFlag());
    EXPECT_EQ(ustr(back.getBid()), u"SIDABCA012345678");
    EXPECT_EQ(ustr(back.getServerInfo().getPassword()), u"cfgsecret");
    ASSERT_NE(back.getServiceKey(), nullptr);
    EXPECT_EQ(ustr(back.getServiceKey()->getFunction()), u"backup");
}

TEST_F(ProtocolTest, ConfigMessageNeedsItsServerInfo)
{
    // The text ends at the null server info. The null service key before it is accepted, as in the
    // default form, so the exception stems from the server info.
    const std::string fields = base() + header("QEL_ServiceMessage", 1) + nullObject() +
                               header("QEL_ConfigMessage", 1) + item("int", 32768) + nullObject();
    EXPECT_THROW(readText(object("QEL_ConfigMessage", fields)), QEL_NullPointerException);
}

// The block size travels as an int and is held unsigned: a negative one
// from the wire is refused where it is read.
struct WireBlockSizeCase {
    // Also serves as the test name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    long long wire;
    bool refused;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const WireBlockSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Deriving from ProtocolTest brings the suite setup that fills the registry; without it readText
// could not build the message.
class ConfigMessageBlockSize : public ProtocolTest, public ::testing::WithParamInterface<WireBlockSizeCase> {};

TEST_P(ConfigMessageBlockSize, NegativeIsRefusedOnRead)
{
    const WireBlockSizeCase& c = GetParam();
    const std::string fields =
        base() + header("QEL_ServiceMessage", 1) + nullObject() + header("QEL_ConfigMessage", 1) + item("int", c.wire) +
        serverText("", "", "") + item("int", 0) + item("int", 0) + item("ulong", 0) + text("") + item("long", 0) +
        item("int", 0) + item("int", 0) + text("") + text("") + text("") + text("") + item("ulong", 0) +
        item("uint", 0) + item("uint", 0) + text("SIMPLE") + item("uint", 0) + item("int", 0);
    if (c.refused) {
        EXPECT_THROW(readText(object("QEL_ConfigMessage", fields)), QEL_IllegalParameterException);
        return;
    }
    const std::unique_ptr<QEL_Serializable> read = readText(object("QEL_ConfigMessage", fields));
    // An accepted value is at least 0, so the cast to unsigned keeps it: 2147483647 stays
    // 2147483647.
    EXPECT_EQ(QEL_ConfigMessage::asConfigMessage(*read).getBlockSize(), static_cast<uint32_t>(c.wire));
}

// Both ends of the 32-bit int range and the two values at the limit: -1 is refused, 0 still
// passes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ConfigMessageBlockSize,
    ::testing::Values(WireBlockSizeCase{"MinusOne", -1, true}, WireBlockSizeCase{"Lowest", -2147483648LL, true},
                      WireBlockSizeCase{"Zero", 0, false}, WireBlockSizeCase{"Largest", 2147483647LL, false}),
    [](const ::testing::TestParamInfo<WireBlockSizeCase>& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, ConfigMessageCopyAndSecrets)
{
    const std::unique_ptr<QEL_ConfigMessage> config(makeConfig());
    const std::unique_ptr<QEL_ConfigMessage> copy(config->clone());
    EXPECT_TRUE(copy->equals(*config));
    // The clone must hold a key object of its own; a shared pointer would tie it to the lifetime
    // of the original.
    EXPECT_NE(copy->getServiceKey(), config->getServiceKey());
    // Assignment compiles but throws at run time; copies are made with clone().
    EXPECT_THROW(*copy = *config, QEL_IllegalAccessException);
    // The password sits in the nested server info, so printing the message must mask it there too.
    expectSecretHidden(*config, "cfgsecret");
}

}  // namespace
