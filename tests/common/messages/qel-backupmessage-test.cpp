/*
 * Checks how a backup message is written and read, how it numbers the servers added to it, and
 * that assignment makes an independent copy. Small text builders put the expected form together
 * field by field: two counted lists, of data keys and of servers, then the plain values. The wire
 * form test and the flag and size test share backupText, while the default form is spelled out
 * separately, so a changed field order has to be followed in both places.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

std::string dataKey(const std::string& file, const std::string& bid)
{
    return object("QEL_DataKey", base() + header("QEL_DataKey", 2) + text(file) + text(bid) + item("int", 0));
}

// For a server in a backup message, number is the one addServer gave out, so it is known only
// after the server has been added.
std::string server(const std::string& name, const std::string& password, int number)
{
    return object("QEL_ServerInfo", base() + header("QEL_ServerInfo", 1) + text(name) + text("NODE") + text(password) +
                                        text("MC") + text("") + item("uint", number) + item("uint", 0));
}

// lists holds both counted lists, data keys first. The int 1 before the size halves is a value the
// wire form test never sets; a default message writes 1 there as well.
std::string backupText(const std::string& lists, int hana, long long high, long long low)
{
    return object("QEL_BackupMessage", base() + header("QEL_BackupMessage", 1) + lists + item("uint", 2) +
                                           item("int", 1) + item("int", hana) + item("int", 4) + item("int", 1) +
                                           item("uint", high) + item("uint", low));
}

QEL_ServerInfo makeServer(const char16_t* name)
{
    QEL_ServerInfo info;
    info.setServerName(name);
    info.setNodeName(u"NODE");
    info.setPassword(u"bkpsecret");
    info.setServerLabel(u"MC");
    return info;
}

TEST_F(ProtocolTest, BackupMessageWireForm)
{
    expectWireForm(
        QEL_BackupMessage(),
        object("QEL_BackupMessage", base() + header("QEL_BackupMessage", 1) + item("int", 0) + item("int", 0) +
                                        item("uint", 0) + item("int", 0) + item("int", 0) + item("int", 0) +
                                        item("int", 1) + item("uint", 0) + item("uint", 0)));

    QEL_BackupMessage message;
    message.addDataKey(QEL_DataKey(u"/a", u"BID1"));
    message.addDataKey(QEL_DataKey(u"/b", u"BID1"));
    QEL_ServerInfo entry = makeServer(u"srv1");
    // Writes the next server number into entry itself, which is why the expected text below can
    // take it from there.
    message.addServer(entry);
    message.setVersionsToKeep(2);
    message.setCompression(1);
    message.setHanaFlag(true);
    message.setIdx(4);
    // 2^32 + 2 is written as two 32-bit halves, high 1 and low 2.
    message.setSizeValue((int64_t{1} << 32) + 2);
    const std::string lists = item("int", 2) + dataKey("/a", "BID1") + dataKey("/b", "BID1") + item("int", 1) +
                              server("srv1", "bkpsecret", static_cast<int>(entry.getServerNumber()));
    expectWireForm(message, backupText(lists, 1, 1, 2));
    expectSecretHidden(message, "bkpsecret");
}

TEST_F(ProtocolTest, BackupMessageFlagAndSizeValue)
{
    const std::string lists = item("int", 0) + item("int", 0);
    struct Case {
        int hanaItem;
        bool hana;
        long long high;
        long long low;
        int64_t size;
    };
    // Only 1 counts as a set flag; 2 and -1 read as false. The size is high * 2^32 + low, so 1 and
    // 2 give 4294967298. A low half of -1 is taken as unsigned, 4294967295, and must not spill its
    // sign into the high half.
    const std::vector<Case> cases = {
        {1, true, 0, 5, 5},
        {2, false, 0, 0, 0},
        {0, false, 1, 2, (int64_t{1} << 32) + 2},
        {-1, false, 0, -1, 0xFFFFFFFFll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hanaItem);
        const std::unique_ptr<QEL_Serializable> read = readText(backupText(lists, c.hanaItem, c.high, c.low));
        const QEL_BackupMessage& message = QEL_BackupMessage::asBackupMessage(*read);
        EXPECT_EQ(message.getHanaFlag(), c.hana);
        EXPECT_EQ(message.getSizeValue(), c.size);
        EXPECT_EQ(message.getIdx(), 4);
        EXPECT_EQ(message.getVersionsToKeep(), 2u);
    }
}

TEST_F(ProtocolTest, BackupMessageNumbersItsServersInCallOrder)
{
    QEL_BackupMessage message;
    QEL_ServerInfo first = makeServer(u"a");
    QEL_ServerInfo second = makeServer(u"b");
    message.addServer(first);
    message.addServer(second);
    // The next number comes from a static function and not from the message, so the numbers are
    // compared with each other instead of with fixed values.
    EXPECT_EQ(second.getServerNumber(), first.getServerNumber() + 1);
    EXPECT_EQ(message.getServers().get(0).getServerNumber(), first.getServerNumber());
    EXPECT_EQ(message.getServers().get(1).getServerNumber(), second.getServerNumber());
    EXPECT_EQ(QEL_BackupMessage::nextServerNumber(), second.getServerNumber() + 1);

    // Takes out the entry for a; b moves up to index 0.
    message.removeServer(first);
    ASSERT_EQ(message.getServers().size(), 1);
    EXPECT_EQ(ustr(message.getServers().get(0).getServerName()), u"b");
}

TEST_F(ProtocolTest, BackupMessageAssignment)
{
    QEL_BackupMessage source;
    source.addDataKey(QEL_DataKey(u"/a", u"B"));
    source.addDataKey(QEL_DataKey(u"/b", u"B"));
    source.setIdx(9);
    source.setCopyNumber(2);
    QEL_BackupMessage target;
    // This key must be gone after the assignment, otherwise the two messages would not be equal.
    target.addDataKey(QEL_DataKey(u"/old", u"B"));
    target = source;
    EXPECT_TRUE(target.equals(source));
    // Removing from the target must leave the source with both keys; a shared list would shrink
    // there too.
    target.removeDataKey(QEL_DataKey(u"/a", u"B"));
    ASSERT_EQ(target.getDataKeys().size(), 1);
    EXPECT_EQ(ustr(target.getDataKeys().get(0).getFileName()), u"/b");
    EXPECT_EQ(source.getDataKeys().size(), 2);
}

}  // namespace
