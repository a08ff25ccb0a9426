#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-datakey.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

std::string keyFields(const std::string& file, const std::string& bid)
{
    return text(file) + text(bid);
}

TEST_F(ProtocolTest, DataKeyWireForm)
{
    QEL_DataKey forbidden(u"/oracle/SID/sapdata1/system.data1", u"SIDABCA0123456789");
    forbidden.setRetriesForbidden(true);
    const std::string v2 = base() + header("QEL_DataKey", 2);
    expectWireForm(QEL_DataKey(), object("QEL_DataKey", v2 + keyFields("", "") + item("int", 0)));
    expectWireForm(forbidden,
                   object("QEL_DataKey", v2 + keyFields("/oracle/SID/sapdata1/system.data1", "SIDABCA0123456789") +
                                             item("int", 1)));
}

TEST_F(ProtocolTest, DataKeyFromAnOlderPeerHasNoRetryFlag)
{
    const std::unique_ptr<QEL_Serializable> read =
        readText(object("QEL_DataKey", base() + header("QEL_DataKey", 1) + keyFields("f", "b")));
    const QEL_DataKey& key = QEL_DataKey::asDataKey(*read);
    EXPECT_EQ(ustr(key.getFileName()), u"f");
    EXPECT_EQ(ustr(key.getBackupId()), u"b");
    EXPECT_FALSE(key.areRetriesForbidden());
}

TEST_F(ProtocolTest, DataKeyEqualityAndHashIgnoreTheRetryFlag)
{
    const QEL_DataKey plain(u"f", u"b");
    QEL_DataKey flagged(u"f", u"b");
    flagged.setRetriesForbidden(true);
    EXPECT_TRUE(plain.equals(flagged));
    EXPECT_EQ(plain.hashCode(), flagged.hashCode());
    EXPECT_FALSE(plain.equals(QEL_DataKey(u"f", u"c")));
    EXPECT_FALSE(plain.equals(QEL_DataKey(u"g", u"b")));
    EXPECT_FALSE(plain.equals(sertest::Empty()));

    // The hash is that of the two wide-string items alone.
    QEL_StringSerialization items;
    items.writeString(QEL_WString(u"f"));
    items.writeString(QEL_WString(u"b"));
    EXPECT_EQ(plain.hashCode(), items.getString().hash());
}

TEST_F(ProtocolTest, DataKeyAssignmentKeepsTheTargetsFlag)
{
    QEL_DataKey source(u"f", u"b");
    source.setRetriesForbidden(true);
    QEL_DataKey target(u"x", u"y");
    target = source;
    EXPECT_EQ(ustr(target.getFileName()), u"f");
    EXPECT_EQ(ustr(target.getBackupId()), u"b");
    EXPECT_FALSE(target.areRetriesForbidden());
    EXPECT_TRUE(QEL_DataKey(source).areRetriesForbidden());
}

}  // namespace
