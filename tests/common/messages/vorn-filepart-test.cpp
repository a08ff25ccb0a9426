/*
 * Checks the list of file parts that backup, delete and restore messages share, from the text of a
 * single part to whole messages read from a peer. The main concern is the announced count, which
 * is tested against the remaining text before an array is made for it. The rest covers the empty
 * list, the different fields that follow the list in the three messages, and the copying of parts
 * handed to setFiles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages/numbered/backupmessage.h"
#include "common/messages/numbered/deletemessage.h"
#include "common/messages/numbered/restoremessage.h"
#include "common/messages/numbered/vorn-filepart.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/messages/numbered-test-support.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace numtest;
using prototest::ustr;

namespace {

// These are the fields a backup message expects after its list; without them a read would fail for
// a reason other than the count under test.
std::string requestTail()
{
    return textItem("") + textItem("SRV") + textItem("NODE") + textItem("pw") + textItem("") + intItem(0) +
           textItem("");
}

TEST_F(NumberedTest, FilePartsPartTextAndCopy)
{
    VORN_FilePart part = makePart(3, u"/a", u"SIDABCA012345678");
    part.setSecondNumber(9);
    part.setThirdText(u"third");
    part.setSize(2.26);
    // The size is written with one decimal, so 2.26 becomes 2.3 and the text does not preserve the
    // exact value.
    EXPECT_EQ(written(part),
              ":part{:int{3}:int{9}:text{/a}:tend{}:text{SIDABCA012345678}:tend{}:text{third}:tend{}:double{2.3}}");
    const VORN_FilePart copy(part);
    EXPECT_EQ(copy.getSecondNumber(), 9);
    EXPECT_EQ(ustr(copy.getThirdText()), u"third");
    EXPECT_EQ(copy.elementSize(), sizeof(VORN_FilePart));
    // The shortest part has a one-digit number and empty strings. This length must follow any
    // change to the part's layout, since a value too large would refuse counts that do fit.
    EXPECT_EQ(VORN_FilePart::minimalTextLength(), partText(0, "", "").size());
}

TEST_F(NumberedTest, FilePartsEmptyListReadsBackEmpty)
{
    BackupMessage message;
    const std::string text = written(message);
    // An empty list still writes its version and a count of 0, and the parts block closes with no
    // part in it.
    EXPECT_NE(text.find(":body{:version{:int{1}}:list{:parts{:int{0}}}:text{"), std::string::npos);
    QEL_MessageBlock block = received(text);
    BackupMessage back;
    block.readNested(back);
    EXPECT_EQ(back.getFile_count(), 0);
}

TEST_F(NumberedTest, FilePartsCountsFromAPeerAreChecked)
{
    struct Case {
        const char* name;
        int count;
        int partsPresent;
    };
    // Counts that announce more parts than the message can hold are refused
    // before the array is made; those that fit are read.
    const std::vector<Case> refused = {
        {"negative", -1, 0},
        {"far beyond the text", 1000000000, 1},
        {"more than the text can hold", 10, 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        std::string parts;
        for (int i = 0; i < c.partsPresent; ++i) {
            parts += partText(i, "/f", "B");
        }
        QEL_MessageBlock block = received(messageText(BackupMessage::TYPE, listText(c.count, parts) + requestTail()));
        BackupMessage message;
        EXPECT_THROW(block.readNested(message), QEL_IllegalParameterException);
        QEL_WString error;
        // The failure is reported twice, as the exception and as an error code kept in the
        // message.
        EXPECT_EQ(message.takeError(error), QEL_MessageBlock::ERROR_ITEM_TYPE);
        // The refused count must not remain in the message, or a caller would walk over parts that
        // were never read.
        EXPECT_EQ(message.getFile_count(), 0);
    }

    // A count that fits the text but names more parts than follow fails on
    // the first missing part, inside the array it was given.
    QEL_MessageBlock shortList = received(
        messageText(BackupMessage::TYPE, listText(2, partText(0, "/f", "B")) + requestTail() + std::string(200, ' ')));
    BackupMessage message;
    EXPECT_THROW(shortList.readNested(message), QEL_IllegalParameterException);
}

TEST_F(NumberedTest, FilePartsEveryListHolderReadsItsParts)
{
    // The same two parts go into both messages below, but the fields behind them differ, so a list
    // that consumed too much or too little would upset the read of what follows.
    const std::string parts = partText(0, "/a", "B1") + partText(1, "/b", "B2");
    {
        QEL_MessageBlock block = received(
            messageText(DeleteMessage::TYPE, listText(2, parts) + intItem(0) + intItem(0) + textItem("") +
                                                 textItem("S") + textItem("N") + textItem("pw") + textItem("")));
        DeleteMessage message;
        block.readNested(message);
        // This has to be an ASSERT, because going on with fewer than two parts would index past
        // the array.
        ASSERT_EQ(message.getFile_count(), 2);
        EXPECT_EQ(ustr(message.getFiles()[1].getDescription()), u"B2");
    }
    {
        QEL_MessageBlock block =
            received(messageText(RestoreMessage::TYPE, listText(2, parts) + textItem("") + textItem("") + textItem("") +
                                                           intItem(0) + ":double{0.0}"));
        RestoreMessage message;
        block.readNested(message);
        ASSERT_EQ(message.getFile_count(), 2);
        EXPECT_EQ(ustr(message.getFiles()[0].getFileName()), u"/a");
    }
}

TEST_F(NumberedTest, FilePartsListCopiesItsParts)
{
    VORN_FilePart parts[] = {makePart(0, u"/a", u"B")};
    BackupMessage message;
    message.setFiles(parts, 1);
    // Changing the caller's array afterwards must not reach the message, which shows that setFiles
    // stored copies and the array may go away.
    parts[0].setFileName(u"/changed");
    EXPECT_EQ(ustr(message.getFiles()[0].getFileName()), u"/a");
    // A null array is refused when the count says there is a part to read, and a negative count is
    // refused even with a valid array.
    EXPECT_THROW(message.setFiles(nullptr, 1), QEL_IllegalParameterException);
    EXPECT_THROW(message.setFiles(parts, -1), QEL_IllegalParameterException);
}

}  // namespace
