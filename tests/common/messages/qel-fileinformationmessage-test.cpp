/*
 * Checks QEL_FileInformationMessage, which keeps one record per file name and a total of size
 * times add count over the records. Adding a name again replaces its record's values and raises
 * its count, and the total must follow. The tests cover the wire text in versions 1 and 2, the
 * difference between the look-up that enters a missing name and the one that does not, and long
 * lists that are added, sent, read and copied.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/messages/qel-fileinformationmessage.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// Builds one record as it follows the file name. The size travels as two 32-bit halves, high half
// first, and the int number at the end exists only in version 2, so withNumber must match the
// header version used by the caller.
std::string record(long long group, long long sizeHigh, long long sizeLow, long long count, int flag,
                   long long valueLow, int number, bool withNumber)
{
    return item("ulong", group) + item("uint", sizeHigh) + item("uint", sizeLow) + item("ulong", count) +
           item("int", flag) + item("uint", 0) + item("uint", valueLow) + (withNumber ? item("int", number) : "");
}

TEST_F(ProtocolTest, FileInformationMessageWireForm)
{
    expectWireForm(
        QEL_FileInformationMessage(),
        object("QEL_FileInformationMessage", base() + header("QEL_FileInformationMessage", 2) + item("int", 0)));

    QEL_FileInformationMessage message;
    // The size does not fit in 32 bits: 2^32 + 5 is written as high half 1 and low half 5. The
    // count of 1 in the record comes from this single add.
    message.addFile(QEL_WString(u"/data/big"), 1, (int64_t{1} << 32) + 5, true, 9, 4);
    expectWireForm(message, object("QEL_FileInformationMessage", base() + header("QEL_FileInformationMessage", 2) +
                                                                     item("int", 1) + text("/data/big") +
                                                                     record(1, 1, 5, 1, 1, 9, 4, true)));
}

TEST_F(ProtocolTest, FileInformationMessageFromAnOlderPeer)
{
    const std::unique_ptr<QEL_Serializable> read =
        readText(object("QEL_FileInformationMessage",
                        base() + header("QEL_FileInformationMessage", 1) + item("int", 2) + text("a") +
                            record(1, 0, 10, 1, 7, 0, 0, false) + text("b") + record(2, 0, 20, 3, 0, 0, 0, false)));
    QEL_FileInformationMessage& message = QEL_FileInformationMessage::asFileInformationMessage(*read);
    EXPECT_EQ(message.size(), 2);
    const QEL_FileInformationMessage::Info a = message.getFileInformation(QEL_WString(u"a"));
    // Version 1 records carry no number, so it reads as 0. Had the reader expected one, it would
    // have run into the text of the next file name.
    EXPECT_EQ(a.plannerNumber, 0);
    EXPECT_TRUE(a.plannerFlag);  // any nonzero value
    EXPECT_EQ(a.fileSize, 10);
    EXPECT_EQ(message.getFileInformation(QEL_WString(u"b")).addCount, 3u);
}

// Sizes and counts come from the peer: a total beyond 64 bits is a large
// figure, not an overflow.
TEST_F(ProtocolTest, FileInformationMessageTotalBeyondSixtyFourBits)
{
    QEL_FileInformationMessage message;
    const int64_t huge = std::numeric_limits<int64_t>::max();
    message.addFile(QEL_WString(u"a"), 1, huge, false, 0, 0);
    message.addFile(QEL_WString(u"b"), 1, huge, false, 0, 0);
    message.addFile(QEL_WString(u"b"), 1, huge, false, 0, 0);
    // The file a weighs in once and b twice, its size times a count of 2. As a double the largest
    // int64 rounds to 2^63, and 3 * 2^63 is held exactly, so the comparison can be exact too.
    EXPECT_EQ(message.getTotalWeightedSize(), 3.0 * static_cast<double>(huge));
}

TEST_F(ProtocolTest, FileInformationMessageAddingAndWeighting)
{
    QEL_FileInformationMessage message;
    EXPECT_EQ(message.getTotalWeightedSize(), 0.0);
    message.addFile(QEL_WString(u"big"), 1, 999, false, 1, 1);
    // The second add of big replaces group, size, flag and number and brings the count to 2; the
    // earlier size of 999 must leave the total.
    message.addFile(QEL_WString(u"big"), 2, 1000, true, 2, 2);
    message.addFile(QEL_WString(u"small"), 3, 10, false, 3, 3);
    EXPECT_EQ(message.size(), 2);
    const QEL_FileInformationMessage::Info big = message.getFileInformation(QEL_WString(u"big"));
    EXPECT_EQ(big.addCount, 2u);
    EXPECT_EQ(big.groupNumber, 2u);
    EXPECT_EQ(big.fileSize, 1000);
    EXPECT_TRUE(big.plannerFlag);
    EXPECT_EQ(big.plannerNumber, 2);
    // big gives 1000 * 2 and small gives 10 * 1, which makes 2010.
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
        {u"big", 2, 1000, 2},  // listed, added twice
        {u"small", 3, 10, 1},  // listed once
        {u"absent", 0, 0, 0},  // never listed
        {u"BIG", 0, 0, 0},     // names are compared exactly
        {u"", 0, 0, 0},        // the empty name
        {u"absent", 0, 0, 0},  // asked again: still not entered
    };
    QEL_FileInformationMessage message;
    message.addFile(QEL_WString(u"big"), 1, 999, false, 1, 1);
    message.addFile(QEL_WString(u"big"), 2, 1000, true, 2, 2);
    message.addFile(QEL_WString(u"small"), 3, 10, false, 3, 3);
    // Taken before the first look-up; a record entered by a look-up would make the later text
    // longer.
    const std::string written = clearText(message);
    for (const Case& c : cases) {
        SCOPED_TRACE(QEL_WString(c.name).toAscii().data());
        // Looking up through a const reference makes the compiler confirm that readers need no
        // write access.
        const QEL_FileInformationMessage& reader = message;
        const QEL_FileInformationMessage::Info info = reader.findFileInformation(QEL_WString(c.name));
        EXPECT_EQ(info.groupNumber, c.groupNumber);
        EXPECT_EQ(info.fileSize, c.fileSize);
        EXPECT_EQ(info.addCount, c.addCount);
        // Checked again after each name, so a look-up that enters something is caught at the name
        // that did it.
        EXPECT_EQ(message.size(), 2);
        EXPECT_EQ(message.getTotalWeightedSize(), 2010.0);
        EXPECT_EQ(clearText(message), written);
    }
}

// Lists of any length: every file is found, the weighted total follows each
// addition, and both travel unchanged, from a message sized for the list or
// not.
struct ManyFilesCase {
    const char* name;
    int32_t files;
    bool sized;  // built with the expected number of files
};

void PrintTo(const ManyFilesCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

// ProtocolTest supplies roundTrip and the parameter interface supplies the case; TEST_P needs both
// in one fixture.
class FileInformationManyFilesTest : public ProtocolTest, public ::testing::WithParamInterface<ManyFilesCase> {};

TEST_P(FileInformationManyFilesTest, EveryFileFoundAndTheTotalKept)
{
    const ManyFilesCase& c = GetParam();
    auto pMessage = c.sized ? std::make_unique<QEL_FileInformationMessage>(c.files)
                            : std::make_unique<QEL_FileInformationMessage>();
    const auto nameOf = [](int32_t i) { return QEL_WString(("/data/f" + std::to_string(i)).c_str()); };
    // A double like the message's own total. The sums are whole numbers far below 2^53, so they
    // are exact and can be compared with EXPECT_EQ.
    double expected = 0;
    for (int32_t i = 0; i < c.files; ++i) {
        // Every third file is listed twice, the second time with its size doubled.
        pMessage->addFile(nameOf(i), 1, i, false, 0, 0);
        if (i % 3 == 0) {
            pMessage->addFile(nameOf(i), 1, 2 * i, false, 0, 0);
            // Size 2 * i times a count of 2. File 3 is added with size 3, then 6, and so weighs
            // 12; files 1 and 2 weigh 1 and 2.
            expected += 4.0 * i;
        } else {
            expected += i;
        }
    }
    EXPECT_EQ(pMessage->getTotalWeightedSize(), expected);
    const std::unique_ptr<QEL_FileInformationMessage> pRead = roundTrip<QEL_FileInformationMessage>(*pMessage);
    // Copied from the message that was read, not from the first one, so the copy also shows
    // whether a message filled by reading can be duplicated in full.
    const QEL_FileInformationMessage copied(*pRead);
    const std::vector<const QEL_FileInformationMessage*> seen = {pMessage.get(), pRead.get(), &copied};
    for (const QEL_FileInformationMessage* pSeen : seen) {
        EXPECT_EQ(pSeen->size(), c.files);
        EXPECT_EQ(pSeen->getTotalWeightedSize(), expected);
        for (int32_t i = 0; i < c.files; ++i) {
            const QEL_FileInformationMessage::Info info = pSeen->findFileInformation(nameOf(i));
            // ASSERT stops at the first wrong file, and the streamed index names it; EXPECT could
            // print a failure for each of the 70000 files.
            ASSERT_EQ(info.fileSize, i % 3 == 0 ? 2 * i : i) << i;
            ASSERT_EQ(info.addCount, i % 3 == 0 ? 2u : 1u) << i;
        }
    }
}

// Lengths start at zero, with and without an expected number, so a message sized for no files at
// all must work as well.
INSTANTIATE_TEST_SUITE_P(Lists, FileInformationManyFilesTest,
                         ::testing::Values(ManyFilesCase{"empty", 0, false}, ManyFilesCase{"empty_sized", 0, true},
                                           ManyFilesCase{"as_many_as_buckets", 47, false},
                                           ManyFilesCase{"thousands", 5000, false},
                                           ManyFilesCase{"thousands_sized", 5000, true},
                                           ManyFilesCase{"beyond_the_table_bound", 70000, true}),
                         [](const ::testing::TestParamInfo<ManyFilesCase>& info) {
                             return std::string(info.param.name);
                         });

// A name the peer writes twice keeps its last record, in the total too.
TEST_F(ProtocolTest, FileInformationMessageNameWrittenTwice)
{
    // The announced count is 2 but one name remains. The first record's weight of 10 * 1 has to be
    // taken out when the second replaces it, leaving 20 * 3 = 60 and not 70.
    const std::unique_ptr<QEL_Serializable> read =
        readText(object("QEL_FileInformationMessage",
                        base() + header("QEL_FileInformationMessage", 2) + item("int", 2) + text("a") +
                            record(1, 0, 10, 1, 0, 0, 0, true) + text("a") + record(2, 0, 20, 3, 0, 0, 0, true)));
    QEL_FileInformationMessage& message = QEL_FileInformationMessage::asFileInformationMessage(*read);
    EXPECT_EQ(message.size(), 1);
    EXPECT_EQ(message.getTotalWeightedSize(), 60.0);
}

}  // namespace
