/*
 * Exercises the version delete message and the server details nested in it. The wire tests cover
 * the current version 3 layout and the shorter layouts of versions 1 and 2; the others cover
 * copying, ownership on conversion, and the stub names and search patterns derived from the backup
 * id and its prefix. Helper functions build the same nested object once as an instance and once as
 * expected text, so the two must be changed together.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-versiondeletemessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

using ZarnInfo = QEL_VersionDeleteMessage::ZarnInfo;

QEL_ServerInfo makeServer(const char16_t* name, const char16_t* label)
{
    QEL_ServerInfo info;
    info.setServerName(name);
    info.setServerLabel(label);
    info.setPassword(u"vdsecret");
    return info;
}

// The caller must take ownership of the returned object; the tests pass it to a message
// constructor or hold it in a unique_ptr.
ZarnInfo* makeZarnInfo()
{
    ZarnInfo* pInfo = new ZarnInfo();
    pInfo->setBackupIdPrefix(u"SIDABC");
    pInfo->setBackupId(u"SIDABCA012345678");
    pInfo->addStubServer(makeServer(u"s1", u"MC1"));
    pInfo->addInquireServer(makeServer(u"s1", u"MC1"));
    return pInfo;
}

// Must mirror makeZarnInfo field by field: prefix, backup id, then two server lists, with a count
// before each. The same server text serves both lists because both were given the same server.
std::string zarnText()
{
    const std::string server =
        object("QEL_ServerInfo", base() + header("QEL_ServerInfo", 1) + text("s1") + text("") + text("vdsecret") +
                                     text("MC1") + text("") + item("uint", 0) + item("uint", 0));
    return object("QEL_VersionDeleteMessage::ZarnInfo", base() + header("QEL_VersionDeleteMessage::ZarnInfo", 1) +
                                                            text("SIDABC") + text("SIDABCA012345678") + item("int", 1) +
                                                            server + item("int", 1) + server);
}

TEST_F(ProtocolTest, VersionDeleteMessageWireForm)
{
    const std::string head = base() + header("QEL_VersionDeleteMessage", 3);
    expectWireForm(QEL_VersionDeleteMessage(),
                   object("QEL_VersionDeleteMessage", head + nullObject() + item("int", 0) + item("int", 0)));

    QEL_VersionDeleteMessage message(makeZarnInfo());
    message.setVersionsToKeep(3);
    message.getNames().add(QEL_CString("n1"));
    // The repeated n1 is dropped, so the expected text announces 2 names, not 3, and lists n1 and
    // n2.
    message.getNames().add(QEL_CString("n1"));
    message.getNames().add(QEL_CString("n2"));
    expectWireForm(message, object("QEL_VersionDeleteMessage",
                                   head + zarnText() + item("int", 3) + item("int", 2) + "\nstring=2,n1\nstring=2,n2"));
    expectSecretHidden(message, "vdsecret");
}

TEST_F(ProtocolTest, VersionDeleteMessageFromOlderPeers)
{
    // Version 1 carries just the number of versions to keep, and version 2 puts the nested object,
    // or a null object, before it. The names came with version 3, so in all these cases the list
    // must end up empty.
    struct Case {
        int version;
        std::string fields;
        bool hasZarnInfo;
    };
    const std::vector<Case> cases = {
        {1, item("int", 4), false},
        {2, nullObject() + item("int", 4), false},
        {2, zarnText() + item("int", 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::unique_ptr<QEL_Serializable> read = readText(
            object("QEL_VersionDeleteMessage", base() + header("QEL_VersionDeleteMessage", c.version) + c.fields));
        const QEL_VersionDeleteMessage& message = QEL_VersionDeleteMessage::asVersionDeleteMessage(*read);
        EXPECT_EQ(message.getVersionsToKeep(), 4);
        EXPECT_EQ(message.getNames().size(), 0);
        EXPECT_EQ(message.hasZarnInfo(), c.hasZarnInfo);
        if (!c.hasZarnInfo) {
            // With no nested object the getter throws rather than returning a reference to
            // nothing, so callers have to ask hasZarnInfo first.
            EXPECT_THROW(message.getZarnInfo(), QEL_NullPointerException);
        }
    }
    // The server part must be one.
    const std::string wrong = object(
        "QEL_VersionDeleteMessage",
        base() + header("QEL_VersionDeleteMessage", 2) +
            object("QEL_ServiceKey", base() + header("QEL_ServiceKey", 1) + text("") + text("") + item("uint", 0)) +
            item("int", 4));
    // The service key is well formed in itself; the read fails because its class does not fit the
    // place of the nested object.
    EXPECT_THROW(readText(wrong), QEL_IllegalParameterException);
}

TEST_F(ProtocolTest, VersionDeleteMessageCopiesAndConversions)
{
    QEL_VersionDeleteMessage message(makeZarnInfo());
    const QEL_VersionDeleteMessage copy(message);
    // The copy holds a nested object of its own, at another address but with equal content, so
    // neither message depends on the lifetime of the other's.
    EXPECT_NE(&copy.getZarnInfo(), &message.getZarnInfo());
    EXPECT_TRUE(copy.equals(message));
    EXPECT_THROW(message = copy, QEL_IllegalAccessException);

    QEL_OnlyPointer<QEL_Serializable> owned(message.clone());
    const QEL_OnlyPointer<QEL_VersionDeleteMessage> taken = QEL_VersionDeleteMessage::toVersionDeleteMessage(owned);
    EXPECT_NE(taken.get(), nullptr);
    QEL_OnlyPointer<QEL_Serializable> none;
    EXPECT_EQ(QEL_VersionDeleteMessage::toVersionDeleteMessage(none).get(), nullptr);
}

TEST_F(ProtocolTest, VersionDeleteZarnInfoServersAndStubNames)
{
    const std::unique_ptr<ZarnInfo> info(makeZarnInfo());
    info->addStubServer(makeServer(u"s1", u"MC1"));
    info->addInquireServer(makeServer(u"s1", u"MC1"));
    // makeZarnInfo already added this server to both lists. Stub servers drop the duplicate and
    // stay at 1, while inquire servers keep it and grow to 2.
    EXPECT_EQ(info->getStubServers().size(), 1);
    EXPECT_EQ(info->getInquireServers().size(), 2);

    // The name is prefix, backup id, then server name and label joined by @. An empty prefix still
    // leaves its underscore in front.
    EXPECT_EQ(str(info->getStubName(QEL_CString("VDS"), makeServer(u"S", u"M"))), "VDS_SIDABCA012345678_S@M");
    EXPECT_EQ(str(info->getStubName(QEL_CString(""), makeServer(u"S", u"M"))), "_SIDABCA012345678_S@M");
    int32_t offset = 0;
    EXPECT_EQ(str(info->getStubPattern(QEL_CString("VDS"), offset)), "VDS_SIDABC*");
    // The pattern uses the shorter backup id prefix, and offset reports where it begins: VDS and
    // the underscore take 4 characters. With an empty prefix just the underscore precedes it, so
    // the next call overwrites offset with 1.
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(str(info->getStubPattern(QEL_CString(""), offset)), "_SIDABC*");
    EXPECT_EQ(offset, 1);

    // Both characters have a role in the strings built above, the underscore as separator and the
    // star as the end of the pattern, so a prefix containing either is refused by both methods.
    for (const char* prefix : {"A_B", "A*"}) {
        SCOPED_TRACE(prefix);
        EXPECT_THROW(info->getStubName(QEL_CString(prefix), makeServer(u"S", u"M")), QEL_IllegalStateException);
        EXPECT_THROW(info->getStubPattern(QEL_CString(prefix), offset), QEL_IllegalStateException);
    }
}

}  // namespace
