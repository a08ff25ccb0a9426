#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "library/base/qel-illegalparameterexception.h"
#include "library/communication/qel-message.h"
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
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    message.write(portal, 0);

    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
    Numbered back(0);
    back.mWithItems = true;
    back.readAtLeast(input);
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
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    message.write(portal, 0);
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
    Numbered back(0);  // expects no items of its own
    EXPECT_THROW(back.readAtLeast(input), QEL_IllegalParameterException);
    EXPECT_EQ(back.getErrorCode(), 100);
}

}  // namespace
