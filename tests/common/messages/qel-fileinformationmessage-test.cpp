#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-fileinformationmessage.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

std::string record(long long group, long long sizeHigh, long long sizeLow, long long count, int flag,
                   long long valueLow, int number, bool withNumber)
{
    return item("ulong", group) + item("uint", sizeHigh) + item("uint", sizeLow) + item("ulong", count) +
           item("int", flag) + item("uint", 0) + item("uint", valueLow) + (withNumber ? item("int", number) : "");
}

TEST_F(ProtocolTest, FileInformationMessageWireForm)
{
    expectWireForm(QEL_FileInformationMessage(),
                   object("QEL_FileInformationMessage",
                          base() + header("QEL_FileInformationMessage", 2) + item("int", 0)));

    QEL_FileInformationMessage message;
    message.addFile(QEL_WString(u"/data/big"), 1, (int64_t{1} << 32) + 5, true, 9, 4);
    expectWireForm(message, object("QEL_FileInformationMessage",
                                   base() + header("QEL_FileInformationMessage", 2) + item("int", 1) +
                                       text("/data/big") + record(1, 1, 5, 1, 1, 9, 4, true)));
}

TEST_F(ProtocolTest, FileInformationMessageFromAnOlderPeer)
{
    const std::unique_ptr<QEL_Serializable> read =
        readText(object("QEL_FileInformationMessage", base() + header("QEL_FileInformationMessage", 1) +
                                                          item("int", 2) + text("a") +
                                                          record(1, 0, 10, 1, 7, 0, 0, false) + text("b") +
                                                          record(2, 0, 20, 3, 0, 0, 0, false)));
    QEL_FileInformationMessage& message = QEL_FileInformationMessage::asFileInformationMessage(*read);
    EXPECT_EQ(message.size(), 2);
    const QEL_FileInformationMessage::Info a = message.getFileInformation(QEL_WString(u"a"));
    EXPECT_EQ(a.plannerNumber, 0);
    EXPECT_TRUE(a.plannerFlag);  // any nonzero value
    EXPECT_EQ(a.fileSize, 10);
    EXPECT_EQ(message.getFileInformation(QEL_WString(u"b")).addCount, 3u);
}

TEST_F(ProtocolTest, FileInformationMessageAddingAndWeighting)
{
    QEL_FileInformationMessage message;
    EXPECT_EQ(message.getTotalWeightedSize(), 0.0);
    message.addFile(QEL_WString(u"big"), 1, 999, false, 1, 1);
    message.addFile(QEL_WString(u"big"), 2, 1000, true, 2, 2);
    message.addFile(QEL_WString(u"small"), 3, 10, false, 3, 3);
    EXPECT_EQ(message.size(), 2);
    const QEL_FileInformationMessage::Info big = message.getFileInformation(QEL_WString(u"big"));
    EXPECT_EQ(big.addCount, 2u);
    EXPECT_EQ(big.groupNumber, 2u);
    EXPECT_EQ(big.fileSize, 1000);
    EXPECT_TRUE(big.plannerFlag);
    EXPECT_EQ(big.plannerNumber, 2);
    EXPECT_EQ(message.getTotalWeightedSize(), 2010.0);

    // Asking for an absent file enters it with zeros.
    const QEL_FileInformationMessage::Info absent = message.getFileInformation(QEL_WString(u"absent"));
    EXPECT_EQ(absent.addCount, 0u);
    EXPECT_EQ(absent.fileSize, 0);
    EXPECT_EQ(message.size(), 3);
}

// Readers look names up without entering them: a restore asking for a name
// the backup never listed must not change the file count, the weighted total
// or what the message writes.
TEST_F(ProtocolTest, FileInformationMessageLookupLeavesTheRecordsAlone)
{
    struct Case {
        const char16_t* name;
        uint64_t groupNumber;
        int64_t fileSize;
        uint32_t addCount;
    };
    const Case cases[] = {
        {u"big", 2, 1000, 2},   // listed, added twice
        {u"small", 3, 10, 1},   // listed once
        {u"absent", 0, 0, 0},   // never listed
        {u"BIG", 0, 0, 0},      // names are compared exactly
        {u"", 0, 0, 0},         // the empty name
        {u"absent", 0, 0, 0},   // asked again: still not entered
    };
    QEL_FileInformationMessage message;
    message.addFile(QEL_WString(u"big"), 1, 999, false, 1, 1);
    message.addFile(QEL_WString(u"big"), 2, 1000, true, 2, 2);
    message.addFile(QEL_WString(u"small"), 3, 10, false, 3, 3);
    const std::string written = clearText(message);
    for (const Case& c : cases) {
        SCOPED_TRACE(QEL_WString(c.name).toAscii().data());
        const QEL_FileInformationMessage& reader = message;
        const QEL_FileInformationMessage::Info info = reader.findFileInformation(QEL_WString(c.name));
        EXPECT_EQ(info.groupNumber, c.groupNumber);
        EXPECT_EQ(info.fileSize, c.fileSize);
        EXPECT_EQ(info.addCount, c.addCount);
        EXPECT_EQ(message.size(), 2);
        EXPECT_EQ(message.getTotalWeightedSize(), 2010.0);
        EXPECT_EQ(clearText(message), written);
    }
}

}  // namespace
