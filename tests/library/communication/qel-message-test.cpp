#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "library/base/qel-illegalparameterexception.h"
#include "library/communication/qel-message.h"
#include "tests/library/base/block-counter-test-support.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// A numbered message with one text and one int of its own.
class Numbered : public QEL_Message {
public:
    explicit Numbered(int32_t type = 221) { getHeader().setType(type); }

    using QEL_MessageBlock::write;
    void write() override
    {
        openSection();
        QEL_Message::write();
        if (mWithItems) {
            putText(mText);
            putInt(mNumber);
        }
        applyWriteManipulator(end);
        applyWriteManipulator(end);
    }
    void read() override
    {
        QEL_Message::read();
        if (mWithItems) {
            mText = getText();
            mNumber = getInt();
        }
        step();
        step();
    }

    bool mWithItems = false;
    QEL_WString mText;
    int32_t mNumber = 0;
};

// Writes the message to a portal and reads `back` from the bytes written;
// answers those bytes.
std::string writeAndReadBack(Numbered& message, Numbered& back)
{
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    message.write(portal, 0);
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
    back.readAtLeast(input);
    return memoryOf(portal).mOutput;
}

TEST_F(CommunicationTest, AMessageWithoutItemsIsItsFourParts)
{
    Numbered message;
    message.write();
    EXPECT_EQ(narrow(message.getBlockText()), messageText(221));
}

TEST_F(CommunicationTest, AMessageReadsBackItsPartsAndItems)
{
    Numbered message(207);
    message.mWithItems = true;
    message.mText = QEL_WString(u"disk full");
    message.mNumber = -3;
    message.getHeader().setSubtype(4);
    message.getInfo().setPid(99);
    Numbered back(0);
    back.mWithItems = true;
    writeAndReadBack(message, back);
    EXPECT_EQ(back.getHeader().getType(), 207);
    EXPECT_EQ(back.getHeader().getSubtype(), 4);
    EXPECT_EQ(back.getInfo().getPid(), 99);
    EXPECT_EQ(back.getInfo().getJid(), 0);
    EXPECT_EQ(back.getMessageVersion(), 1);
    EXPECT_EQ(back.getBodyVersion(), 1);
    EXPECT_EQ(back.mText, QEL_WString(u"disk full"));
    EXPECT_EQ(back.mNumber, -3);
}

TEST_F(CommunicationTest, AMessageWithAnItemTooManyIsRefused)
{
    Numbered message(207);
    message.mWithItems = true;
    Numbered back(0);  // expects no items of its own
    EXPECT_THROW(writeAndReadBack(message, back), QEL_IllegalParameterException);
    EXPECT_EQ(back.getErrorCode(), 100);
}

struct HeadCase {
    const char* name;
    std::function<void(Numbered&)> fill;
    std::string text;
    int64_t blocks;  // at most, the message's text (and the items' own) included
};

void PrintTo(const HeadCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageHead : public CommunicationTest, public ::testing::WithParamInterface<HeadCase> {};

// The head (version, header, process information, body) was built part by
// part, each part in a text of its own that was copied into the message, with
// temporary blocks for the names inside them: 80 string blocks to make and
// write one small message, about the cost of its text on every record and
// message a connection sends. The bytes stay as they were.
TEST_P(MessageHead, IsWrittenIntoTheMessagesTextInFewBlocks)
{
    BlockCounter blocks;
    Numbered message(207);
    GetParam().fill(message);
    message.write();
    EXPECT_EQ(narrow(message.getBlockText()), GetParam().text);
    EXPECT_LE(blocks.blocks(), GetParam().blocks);
}

// The parts still write the same sections on their own.
TEST_P(MessageHead, ItsPartsWriteTheSameSectionsAlone)
{
    Numbered message(207);
    GetParam().fill(message);
    message.write();
    QEL_MessageHeader& header = message.getHeader();
    header.write();
    QEL_ProcessInfo& info = message.getInfo();
    info.write();
    const std::string whole = narrow(message.getBlockText());
    EXPECT_NE(whole.find(narrow(header.getBlockText())), std::string::npos) << narrow(header.getBlockText());
    EXPECT_NE(whole.find(narrow(info.getBlockText())), std::string::npos) << narrow(info.getBlockText());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageHead,
    ::testing::Values(HeadCase{"WithoutItems", [](Numbered&) {}, messageText(207), 10},
                      HeadCase{"SubtypeAndProcess",
                               [](Numbered& m) {
                                   m.getHeader().setSubtype(-4);
                                   m.getInfo().setPid(2147483647);
                                   m.getInfo().setJid(-2147483647 - 1);
                               },
                               ":message{:version{:int{1}}:header{:version{:int{1}}:type{:int{207}}:subtype{:int{-4}}}"
                               ":pinfo{:version{:int{1}}:pid{:int{2147483647}}:jid{:int{-2147483648}}}"
                               ":body{:version{:int{1}}}}",
                               10},
                      HeadCase{"WithItems",
                               [](Numbered& m) {
                                   m.mWithItems = true;
                                   m.mText = QEL_WString(u"disk full");
                                   m.mNumber = -3;
                               },
                               messageText(207, ":text{disk full}:tend{}:int{-3}"), 11}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

// A message read back and written again, its parts read on the way, gives
// the same text.
TEST_F(CommunicationTest, AMessageReadBackWritesTheSameText)
{
    Numbered message(207);
    message.mWithItems = true;
    message.mText = QEL_WString(u"x");
    message.getHeader().setSubtype(4);
    message.getInfo().setJid(5);
    Numbered back(0);
    back.mWithItems = true;
    const std::string written = writeAndReadBack(message, back);
    QEL_CountedPointer<QEL_Portal> again = memoryPortal();
    back.write(again, 0);
    EXPECT_EQ(memoryOf(again).mOutput, written);
}

}  // namespace
