/*
 * Checks the text form of messages, their framing on a connection and the errors for malformed
 * input, with portals held in memory in place of sockets. Items go into a block's text one after
 * another as a keyword with its value in braces; write() sends that text behind a header
 * announcing its length. A second block takes the bytes in with readAtLeast and must fetch the
 * items in the order they were put. Bad content leaves code 100 in the reading block and a failed
 * transfer leaves 101, for takeError to collect. The case tables pair a lambda acting on a block
 * with the expected outcome, so a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messagestreamexception.h"
#include "tests/library/base/block-counter-test-support.h"
#include "tests/library/communication/format-counter-test-support.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

std::string textOf(const QEL_MessageBlock& block)
{
    return narrow(block.getBlockText());
}

// A block whose whole text is the given one, positioned behind its own key.
class Received : public QEL_MessageBlock {
public:
    // The text must be a whole section, from its ":m{" to its closing brace, unless a test wants
    // it broken: it is framed as given, with nothing added or checked here.
    explicit Received(const std::string& text) : QEL_MessageBlock(QEL_WString(u"m"))
    {
        // Going through a real frame and readAtLeast puts the block in the same reading state as a
        // message from a connection. The getters can then be called at once, starting with the
        // first item.
        QEL_CountedPointer<QEL_Portal> portal = memoryPortal(frame(text));
        readAtLeast(portal);
    }
};

// One row of the writing tests: the lambda puts one or more items into an open section, and text
// is what they must add there, without the ":b{" in front and the "}" behind.
struct WriteCase {
    const char* name;
    std::function<void(QEL_MessageBlock&)> put;
    const char* text;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of WriteCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageBlockWrite : public CommunicationTest, public ::testing::WithParamInterface<WriteCase> {};

// The section of the block is already open after construction, and closeSection adds its "}". The
// lambdas therefore leave the outer section open: putInt(-5) gives ":b{:int{-5}" and the close
// makes it ":b{:int{-5}}".
TEST_P(MessageBlockWrite, WritesTheItem)
{
    QEL_MessageBlock block(QEL_WString(u"b"));
    GetParam().put(block);
    block.closeSection();
    EXPECT_EQ(textOf(block), std::string(":b{") + GetParam().text + "}");
}

// The names become parts of the test names, so they must be unique within the table and hold only
// letters and digits. Two rules of the format show in the rows: 32-bit unsigned values under uint
// are printed as signed, so 4294967295 becomes -1, while ulong keeps them unsigned; and text is
// not escaped, so "a}b" is stored as it is and ends at "}:tend{}", not at the first brace.
INSTANTIATE_TEST_SUITE_P(
    Items, MessageBlockWrite,
    ::testing::Values(
        WriteCase{"Int", [](QEL_MessageBlock& b) { b.putInt(-5); }, ":int{-5}"},
        WriteCase{"UIntPrintedSigned", [](QEL_MessageBlock& b) { b.putUInt(4294967295u); }, ":uint{-1}"},
        WriteCase{"Long", [](QEL_MessageBlock& b) { b.putLong(7); }, ":long{7}"},
        WriteCase{"ULongUnsigned", [](QEL_MessageBlock& b) { b.putULong(4294967295u); }, ":ulong{4294967295}"},
        WriteCase{"DoubleOneDecimal", [](QEL_MessageBlock& b) { b.putDouble(2.26); }, ":double{2.3}"},
        WriteCase{"SizeT", [](QEL_MessageBlock& b) { b.putSizeT(12); }, ":size_t{12}"},
        // The digits of every number as the C library's formatting gave them.
        WriteCase{"IntExtremes",
                  [](QEL_MessageBlock& b) {
                      b.putInt(-2147483647 - 1);
                      b.putInt(2147483647);
                      b.putInt(0);
                  },
                  ":int{-2147483648}:int{2147483647}:int{0}"},
        WriteCase{"UIntHighBit", [](QEL_MessageBlock& b) { b.putUInt(2147483648u); }, ":uint{-2147483648}"},
        WriteCase{"LongNegative", [](QEL_MessageBlock& b) { b.putLong(-2147483647 - 1); }, ":long{-2147483648}"},
        WriteCase{"ULongZero", [](QEL_MessageBlock& b) { b.putULong(0); }, ":ulong{0}"},
        WriteCase{"SizeTLow32BitsSigned",
                  [](QEL_MessageBlock& b) {
                      // The size is cut to its low 32 bits and these are printed as signed: 2^32 +
                      // 5 leaves 5, and 2^31 has just the top bit set and comes out as
                      // -2147483648. The shift needs a size_t of 64 bits.
                      b.putSizeT((size_t(1) << 32) + 5);
                      b.putSizeT(size_t(2147483648u));
                  },
                  ":size_t{5}:size_t{-2147483648}"},
        WriteCase{"DoubleRoundsToNearestEven",
                  [](QEL_MessageBlock& b) {
                      // The exact binary value decides the digit. 0.25 is a true tie and goes to
                      // the even digit, 0.2; 0.35 is stored slightly below and gives 0.3; 0.05 is
                      // stored slightly above and gives 0.1. Adding 0.5 after scaling by ten would
                      // get the first one wrong.
                      b.putDouble(0.25);
                      b.putDouble(0.35);
                      b.putDouble(0.05);
                      b.putDouble(-2.5);
                  },
                  ":double{0.2}:double{0.3}:double{0.1}:double{-2.5}"},
        WriteCase{"DoubleNegativeZero",
                  [](QEL_MessageBlock& b) {
                      // The sign survives when the digits round away, so -0.04 is written as -0.0.
                      // The last value is the smallest positive double and must come out as a
                      // plain 0.0.
                      b.putDouble(-0.04);
                      b.putDouble(-0.0);
                      b.putDouble(5e-324);
                  },
                  ":double{-0.0}:double{-0.0}:double{0.0}"},
        WriteCase{"DoubleLarge",
                  [](QEL_MessageBlock& b) {
                      // 1e20 is beyond a 64-bit integer, so a conversion through one would fail
                      // here. In the second value the rounding of .95 carries through the nine
                      // into the whole part: 123456789.95 becomes 123456790.0.
                      b.putDouble(1e20);
                      b.putDouble(123456789.95);
                  },
                  ":double{100000000000000000000.0}:double{123456790.0}"},
        WriteCase{"DoubleLargest", [](QEL_MessageBlock& b) { b.putDouble(1.7976931348623157e308); },
                  ":double{1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895"
                  "586327668781715404589535143824642343213268894641827684675467035375169860499105765512820762454900"
                  "903893289440758685084551339423045832369032229481658085593321233482747978262041447231687381771809"
                  "19299881250404026184124858368.0}"},
        WriteCase{"DoubleNotANumber",
                  [](QEL_MessageBlock& b) {
                      // These have no digits to print and need a path of their own. The sign bit
                      // of a NaN is kept as well, which is why the last value reads -nan; a
                      // comparison with zero could not find it.
                      b.putDouble(std::numeric_limits<double>::infinity());
                      b.putDouble(-std::numeric_limits<double>::infinity());
                      b.putDouble(std::numeric_limits<double>::quiet_NaN());
                      b.putDouble(-std::numeric_limits<double>::quiet_NaN());
                  },
                  ":double{inf}:double{-inf}:double{nan}:double{-nan}"},
        WriteCase{"Text", [](QEL_MessageBlock& b) { b.putText(QEL_WString(u"a}b")); }, ":text{a}b}:tend{}"},
        WriteCase{"Bools",
                  [](QEL_MessageBlock& b) {
                      b.putBool(true);
                      b.putBool(false);
                  },
                  ":bool{true}:bool{false}"},
        WriteCase{"EmptyBase64", [](QEL_MessageBlock& b) { b.putBase64("", 0); }, ":base64{}"},
        WriteCase{"ShortBase64", [](QEL_MessageBlock& b) { b.putBase64("ab", 2); }, ":base64{YWI=\n}"},
        WriteCase{"IntList",
                  [](QEL_MessageBlock& b) {
                      // The count is set before the list is put, because putIntList receives a
                      // bare pointer and takes the number of elements from the block. It is
                      // written first, as ":parts{:int{2}}", and a ":part{...}" follows for each
                      // value.
                      const int32_t values[] = {7, 8};
                      b.setCount(2);
                      b.putIntList(values);
                  },
                  ":list{:parts{:int{2}}:part{:int{7}}:part{:int{8}}}"},
        WriteCase{"EmptyList",
                  [](QEL_MessageBlock& b) {
                      // With a count of zero the pointer is not followed, so null is accepted; the
                      // list still carries its header with the count 0.
                      b.setCount(0);
                      b.putIntList(nullptr);
                  },
                  ":list{:parts{:int{0}}}"},
        WriteCase{"EmptySection",
                  [](QEL_MessageBlock& b) {
                      // writePart leaves the part's section open in the text of b. The
                      // closeSection here ends ":type{", and the one in the test body ends ":b{".
                      QEL_MessageBlock part(QEL_WString(u"type"));
                      b.writePart(part);
                      b.closeSection();
                  },
                  ":type{}"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// Runs rows of the same shape as the writing tests, but measures what putting the item costs as
// well as what it writes.
class MessageBlockItemCost : public CommunicationTest, public ::testing::WithParamInterface<WriteCase> {};

// Each number item widened its keyword and its value into strings of their
// own and printed the number through the C library; a message of a few
// dozen items made a hundred blocks.
TEST_P(MessageBlockItemCost, AnItemMakesNoStringAndNoFormattingCall)
{
    // The name is handed over as a literal here. The first putInt makes the text grow before the
    // counting starts, so that a block made later can be blamed on the item and not on the growth
    // of the buffer.
    QEL_MessageBlock block(u"b");
    block.putInt(0);  // the text's room for what follows
    {
        // Both counters live in a scope of their own, around the put alone. The strings that
        // textOf builds for the comparison below would otherwise be within the counted stretch.
        BlockCounter blocks;
        FormatCounter formatting;
        GetParam().put(block);
        EXPECT_EQ(blocks.blocks(), 0);
        EXPECT_EQ(formatting.calls(), 0);
    }
    block.closeSection();
    EXPECT_EQ(textOf(block), std::string(":b{:int{0}") + GetParam().text + "}");
}

INSTANTIATE_TEST_SUITE_P(
    Items, MessageBlockItemCost,
    ::testing::Values(WriteCase{"Int", [](QEL_MessageBlock& b) { b.putInt(-5); }, ":int{-5}"},
                      WriteCase{"UInt", [](QEL_MessageBlock& b) { b.putUInt(4294967295u); }, ":uint{-1}"},
                      WriteCase{"Long", [](QEL_MessageBlock& b) { b.putLong(7); }, ":long{7}"},
                      WriteCase{"ULong", [](QEL_MessageBlock& b) { b.putULong(4294967295u); }, ":ulong{4294967295}"},
                      WriteCase{"Double", [](QEL_MessageBlock& b) { b.putDouble(2.26); }, ":double{2.3}"},
                      WriteCase{"SizeT", [](QEL_MessageBlock& b) { b.putSizeT(12); }, ":size_t{12}"},
                      WriteCase{"Bool", [](QEL_MessageBlock& b) { b.putBool(false); }, ":bool{false}"},
                      WriteCase{"EmptyPart",
                                [](QEL_MessageBlock& b) {
                                    // openPart takes the name directly, where writePart needs a
                                    // block that carries it. The closeSection belongs to the part;
                                    // the test closes the outer section itself.
                                    b.openPart(u"type");
                                    b.closeSection();
                                },
                                ":type{}"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// Sends one item of nearly every kind through a frame and back. The getters follow the order of
// the puts, since a getter refuses an item whose keyword is not its own.
TEST_F(CommunicationTest, ItemsComeBackAsWritten)
{
    QEL_MessageBlock block(QEL_WString(u"m"));
    block.putInt(-2147483647 - 1);
    block.putUInt(4294967295u);
    block.putLong(-3);
    block.putULong(2147483648u);
    block.putDouble(2.26);
    block.putSizeT(99);
    // The value holds a closing brace, an accented Latin letter and one beyond Latin-1, so both
    // the end search and the 16-bit characters are exercised.
    block.putText(QEL_WString(u"x}y\u00e9\u0102"));
    block.putBool(true);
    const int32_t values[] = {1, -1, 3};
    block.setCount(3);
    block.putIntList(values);
    const QEL_WString texts[] = {QEL_WString(u"one"), QEL_WString(u"")};
    block.setCount(2);
    block.putTextList(texts);
    block.closeSection();

    // What the first portal collected as output becomes the input of a second one, so the reading
    // block shares no state with the writing block.
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    block.write(portal, 0);
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
    QEL_MessageBlock read(QEL_WString(u"m"));
    read.readAtLeast(input);
    EXPECT_EQ(read.getInt(), -2147483647 - 1);
    // The value travelled as ":uint{-1}" and has to be turned back into the unsigned number.
    EXPECT_EQ(read.getUInt(), 4294967295u);
    EXPECT_EQ(read.getLong(), -3);
    EXPECT_EQ(read.getULong(), 2147483648u);
    // One decimal is written, so 2.26 travels as 2.3. A double does not survive the trip unchanged
    // unless it has at most one decimal.
    EXPECT_DOUBLE_EQ(read.getDouble(), 2.3);
    EXPECT_EQ(read.getSizeT(), 99u);
    EXPECT_EQ(read.getText(), QEL_WString(u"x}y\u00e9\u0102"));
    EXPECT_TRUE(read.getBool());
    // readListHeader must come before the list getter: it consumes the ":parts{...}" and returns
    // the count, from which the caller sizes its array. ASSERT stops the test here on a wrong
    // count, before elements are written into an array of three.
    ASSERT_EQ(read.readListHeader(), 3);
    int32_t back[3] = {};
    read.getIntList(back);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], -1);
    EXPECT_EQ(back[2], 3);
    ASSERT_EQ(read.readListHeader(), 2);
    QEL_WString textsBack[2];
    read.getTextList(textsBack);
    EXPECT_EQ(textsBack[0], QEL_WString(u"one"));
    EXPECT_EQ(textsBack[1], QEL_WString(u""));
    // With the items read, step() passes the closing brace of the section. It would raise an error
    // if an item were left over.
    read.step();
    EXPECT_EQ(read.getErrorCode(), 0);
}

TEST_F(CommunicationTest, ATextHoldingTheEndSequenceIsRefused)
{
    QEL_MessageBlock block(QEL_WString(u"b"));
    // The text is saved to show that a refusal leaves no half-written item behind: the check has
    // to come before the first character is appended.
    const std::string before = textOf(block);
    try {
        block.putText(QEL_WString(u"abc}:tend{}:int{5}"));
        FAIL() << "no exception";
    } catch (const QEL_IllegalParameterException& exception) {
        EXPECT_NE(messageOf(exception).find("VQM9206E"), std::string::npos);
        // The refused text is not repeated: it may be a secret.
        EXPECT_EQ(messageOf(exception).find(":int{5}"), std::string::npos);
    }
    EXPECT_EQ(textOf(block), before);
}

// One row of the reading tests: the content of a received message, the call that must fail on it,
// and the error it must leave. Only the start of the error text is compared, so what follows the
// expected words is free to change.
struct ReadErrorCase {
    const char* name;
    const char* text;  // the block's content behind ":m{"
    std::function<void(QEL_MessageBlock&)> get;
    int32_t code;
    const char* errorText;  // the start of the error text
};

void PrintTo(const ReadErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageBlockReadError : public CommunicationTest, public ::testing::WithParamInterface<ReadErrorCase> {};

// A refusal is reported twice: as an exception, and as a code with a text kept in the block. Both
// are checked, since callers may rely on either.
TEST_P(MessageBlockReadError, RefusesWithACodeAndAText)
{
    Received block(std::string(":m{") + GetParam().text);
    try {
        GetParam().get(block);
        FAIL() << "no exception";
    } catch (const QEL_IllegalParameterException& exception) {
        EXPECT_NE(messageOf(exception).find("VQM9206E"), std::string::npos) << messageOf(exception);
    }
    // takeError empties the block's error as it hands it over, so the second call below gives 0.
    // The rfind with position 0 is a test for "starts with".
    QEL_WString text;
    EXPECT_EQ(block.takeError(text), GetParam().code);
    EXPECT_EQ(narrow(text).rfind(GetParam().errorText, 0), 0u) << narrow(text);
    EXPECT_EQ(block.takeError(text), 0);
}

// The rows fall into three groups. A getter at a foreign keyword, or at the end of the section,
// names what it found. A value without its end is refused, and for a text a lone "}" is no end, as
// ":text{abc}" shows. A list count is checked against the text still left: a million parts cannot
// fit behind ":parts{:int{1000000}}", so the caller does not get to allocate an array for them.
INSTANTIATE_TEST_SUITE_P(
    Items, MessageBlockReadError,
    ::testing::Values(ReadErrorCase{"IntAtText", ":text{x}:tend{}}", [](QEL_MessageBlock& b) { b.getInt(); }, 100,
                                    "Error: parameter is not an integer value. Keyword = :tex"},
                      ReadErrorCase{"TextAtInt", ":int{1}}", [](QEL_MessageBlock& b) { b.getText(); }, 100,
                                    "Error: parameter is not a string value. Keyword = :int{"},
                      ReadErrorCase{"BoolAtEnd", "}", [](QEL_MessageBlock& b) { b.getBool(); }, 100,
                                    "Error: parameter is not a bool value. Keyword = }"},
                      ReadErrorCase{"IntNotClosed", ":int{12", [](QEL_MessageBlock& b) { b.getInt(); }, 100,
                                    "Error: value not closed"},
                      ReadErrorCase{"TextNotEnded", ":text{abc}", [](QEL_MessageBlock& b) { b.getText(); }, 100,
                                    "Error: value not closed"},
                      ReadErrorCase{"NegativeListCount", ":list{:parts{:int{-1}}}}",
                                    [](QEL_MessageBlock& b) { b.readListHeader(); }, 100,
                                    "Error: list count does not fit the message. Count = -1"},
                      ReadErrorCase{"ListCountBeyondTheText", ":list{:parts{:int{1000000}}:part{:int{1}}}}",
                                    [](QEL_MessageBlock& b) { b.readListHeader(); }, 100,
                                    "Error: list count does not fit the message. Count = 1000000"},
                      ReadErrorCase{"ItemWhereTheSectionEnds", ":int{1}:int{2}}",
                                    [](QEL_MessageBlock& b) {
                                        // The first item is read properly; the error comes from
                                        // step(), which expects "}" but stands at ":int{2}".
                                        // Calling step() at the end of a read is what reveals
                                        // surplus items.
                                        b.getInt();
                                        b.step();
                                    },
                                    100, "Error: end of section expected. Found = :int{2}"},
                      // A text that carried the end sequence, as a peer without the writer's
                      // check would send it: the smuggled item stands where the message ends.
                      ReadErrorCase{"SmuggledItem", ":text{abc}:tend{}:int{5}}:tend{}}",
                                    [](QEL_MessageBlock& b) {
                                        b.getText();
                                        b.step();
                                    },
                                    100, "Error: end of section expected. Found = :int{5}"}),
    [](const ::testing::TestParamInfo<ReadErrorCase>& info) { return info.param.name; });

// 57 bytes are 19 groups of three and give 19 * 4 = 76 characters, a full line. The cases sit on
// the edges: 57 fills one line and starts no empty second one, 58 spills one byte into a padded
// group of 4, and 114 fills two lines.
TEST_F(CommunicationTest, Base64LinesHoldFiftySevenBytes)
{
    struct Case {
        size_t bytes;
        std::vector<size_t> lineLengths;
    };
    for (const Case& c : {Case{57, {76}}, Case{58, {76, 4}}, Case{114, {76, 76}}, Case{1, {4}}}) {
        std::string data;
        for (size_t i = 0; i < c.bytes; ++i) {
            // As 37 is odd, the pattern does not repeat within 256 bytes, so a swapped or dropped
            // group would change the decoded data.
            data.push_back(char(i * 37 + 11));
        }
        QEL_MessageBlock block(QEL_WString(u"b"));
        block.putBase64(data.data(), data.size());
        block.closeSection();
        const std::string text = textOf(block);
        // Cuts off the keywords in front and two characters behind, the brace of the item and that
        // of the section. The LF of the last line stays in the value, and the loop below relies on
        // it.
        const std::string value = text.substr(std::strlen(":b{:base64{"), text.size() - std::strlen(":b{:base64{") - 2);
        std::vector<size_t> lines;
        for (size_t start = 0; start < value.size();) {
            const size_t end = value.find('\n', start);
            ASSERT_NE(end, std::string::npos) << "every line ends with LF";
            lines.push_back(end - start);
            start = end + 1;
        }
        EXPECT_EQ(lines, c.lineLengths) << c.bytes << " bytes";

        // The section in this text is called b although Received builds a block called m; the read
        // is expected to work all the same.
        Received read(text);
        std::string back(c.bytes, '\0');
        // The capacity is exactly the decoded size, so a decoder that asked for room to spare
        // would fail here.
        EXPECT_EQ(read.getBase64(back.data(), back.size()), c.bytes);
        EXPECT_EQ(back, data);
    }
}

// The bad values are, in order: a character outside the alphabet, an incomplete group, a group
// with one data character and so too few bits for a byte, data behind the padding, three bytes for
// a buffer of two, and a second group after a padded one.
TEST_F(CommunicationTest, MalformedBase64IsRefused)
{
    struct Case {
        const char* value;
        size_t capacity;
    };
    for (const Case& c : {Case{"YW*=\n", 16}, Case{"YWI\n", 16}, Case{"Y===\n", 16}, Case{"YW=I\n", 16},
                          Case{"YWJj\n", 2}, Case{"YQ==YQ==\n", 16}}) {
        Received read(std::string(":m{:base64{") + c.value + "}}");
        char buffer[16];
        EXPECT_THROW(read.getBase64(buffer, c.capacity), QEL_IllegalParameterException) << c.value;
        QEL_WString text;
        EXPECT_EQ(read.takeError(text), 100) << c.value;
        EXPECT_NE(narrow(text).find("base64"), std::string::npos);
    }
    // Line ends of either kind are skipped, and a line longer than the writer's
    // still decodes.
    Received read(
        ":m{:base64{YWJj\r\nYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJj\n}}");
    // The first line gives 3 bytes and the second, with 80 characters where the writer stops at
    // 76, gives 60, which makes the 63 expected.
    char buffer[80];
    EXPECT_EQ(read.getBase64(buffer, sizeof buffer), 63u);
}

// The length counts bytes, not characters: ":type{:int{5}}" has 14 characters of two bytes, hence
// 28. The header is 16-bit text as well, so its 11 characters fill the first 22 bytes of the
// output.
TEST_F(CommunicationTest, TheFrameAnnouncesTheTextsBytes)
{
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    QEL_MessageBlock block(QEL_WString(u"type"));
    block.putInt(5);
    block.closeSection();
    block.write(portal, 3);
    EXPECT_EQ(memoryOf(portal).mOutput, frame(":type{:int{5}}"));
    EXPECT_EQ(ascii(memoryOf(portal).mOutput.substr(0, 22)), ":length{28}");
    // The timeout given to write() reaches the portal unchanged, and one entry means one write was
    // recorded for the frame.
    EXPECT_EQ(memoryOf(portal).mWriteTimeouts, std::vector<int32_t>{3});
}

// The frame's length was printed through the C library for every message.
TEST_F(CommunicationTest, TheFrameHeaderIsWrittenWithoutTheCLibrarysFormatting)
{
    // Declared ahead of the blocks because they are given its address; it must outlive them.
    sertest::Empty object;
    for (const bool serial : {false, true}) {
        QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
        QEL_MessageBlock block(u"message");
        block.putInt(123456);
        block.closeSection();
        if (serial) {
            block.setSerializable(&object);
        }
        FormatCounter formatting;
        block.write(portal, 0);
        EXPECT_EQ(formatting.calls(), 0) << serial;
        const std::string text = ":message{:int{123456}}";
        const std::string framed = frame(text, serial);
        // With an object attached, its own bytes follow the frame, so just the leading part of the
        // output is compared.
        EXPECT_EQ(memoryOf(portal).mOutput.substr(0, framed.size()), framed) << serial;
    }
}

// A failed send is a fault of the transfer: it raises a stream exception, not the parameter
// exception of bad content, and leaves code 101 in the block.
TEST_F(CommunicationTest, AFailedWriteGivesAStreamException)
{
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    memoryOf(portal).mFailWrites = true;
    QEL_MessageBlock block(QEL_WString(u"type"));
    try {
        block.write(portal, 0);
        FAIL() << "no exception";
    } catch (const QEL_MessageStreamException& exception) {
        EXPECT_NE(narrow(exception.getMessage()).find("VQM9208E"), std::string::npos) << narrow(exception.getMessage());
    }
    QEL_WString text;
    EXPECT_EQ(block.takeError(text), 101);
    EXPECT_EQ(narrow(text), "Error: send to unicode socket failed");
}

// One row of the framing tests: the raw bytes a connection delivers, a part of the exception's
// text, and whether the portal must be stopped afterwards.
struct FrameErrorCase {
    const char* name;
    std::string bytes;
    const char* message;  // part of the stream exception's text
    bool closes;          // the connection is closed
};

void PrintTo(const FrameErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageBlockFrameError : public CommunicationTest, public ::testing::WithParamInterface<FrameErrorCase> {};

TEST_P(MessageBlockFrameError, EndsWithAStreamException)
{
    // The limit is set low before the read, so short inputs can go beyond it. A length of 1001 is
    // the first one refused.
    FrameLimit limit(1000);
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal(GetParam().bytes);
    QEL_MessageBlock block(QEL_WString(u"message"));
    try {
        block.readAtLeast(portal);
        FAIL() << "no exception";
    } catch (const QEL_MessageStreamException& exception) {
        EXPECT_NE(narrow(exception.getMessage()).find(GetParam().message), std::string::npos)
            << narrow(exception.getMessage());
    }
    QEL_WString text;
    EXPECT_EQ(block.takeError(text), 101);
    EXPECT_EQ(narrow(text), "Error: read from unicode socket failed");
    EXPECT_EQ(memoryOf(portal).mStopped, GetParam().closes ? QEL_Portal::DUPLEX : 0);
    // Nothing was allocated for a refused length: no read beyond the header.
    for (size_t size : memoryOf(portal).mReadSizes) {
        // 1002 is the limit of 1000 bytes plus the two zero bytes that end a frame. A larger read
        // would mean that an announced size was used before it was checked.
        EXPECT_LE(size, 1002u);
    }
}

// Positions in the header errors count from one: in ":lenght{" the sixth character is h where t
// belongs. The truncated frame announces 20 bytes but brings 8. The number with 26 digits must not
// wrap round to a small, acceptable length. Lengths and string counts out of range stop the
// connection in both directions; the other faults leave that to the caller. The explicit length 2
// in the last row keeps the leading zero byte of the character X.
INSTANTIATE_TEST_SUITE_P(
    Frames, MessageBlockFrameError,
    ::testing::Values(FrameErrorCase{"MisspeltHeader", utf16(":lenght{4}ab") + std::string(2, '\0'),
                                     "initial :length{ not found - data=h - position=6", false},
                      FrameErrorCase{"LetterInTheNumber", utf16(":length{2a}"),
                                     "number missing after length - data=a - number=2", false},
                      FrameErrorCase{"NulInTheNumber", utf16(":serial{") + std::string(2, '\0'),
                                     "initial :length{} not found - c=0", false},
                      FrameErrorCase{"Truncated", utf16(":length{20}:m{}"), "VQM9217E", false},
                      FrameErrorCase{"Oversized", utf16(":length{1001}"), "above the limit of 1000 bytes", true},
                      FrameErrorCase{"HugeNumber", utf16(":length{99999999999999999999999999}"), "above the limit",
                                     true},
                      FrameErrorCase{"NegativeStringCount", frame(":m{}", true) + "\n(\nstring=-4,", "negative", true},
                      FrameErrorCase{"StringCountBeyondTheLimit", frame(":m{}", true) + "\n(\nstring=100000,",
                                     "bytes left to read", true},
                      FrameErrorCase{"UnknownClass", frame(":m{}", true) + "\n(\nstring=1," + std::string("\0X", 2),
                                     "VQM9205E", false}),
    [](const ::testing::TestParamInfo<FrameErrorCase>& info) { return info.param.name; });

TEST_F(CommunicationTest, AnAttachedObjectTravelsBehindTheText)
{
    // The object is on the stack, so the sending block borrows it and must not delete it. On the
    // receiving side the block creates the object and has to give it away or free it.
    sertest::Account account(u"user", u"secret", 7);
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    QEL_MessageBlock block(QEL_WString(u"message"));
    block.setSerializable(&account);
    block.setSerializable(&account);  // the same object again is accepted
    // A block carries one object at most. Setting a different one is an error of the caller and
    // does not replace the first.
    sertest::Account other;
    EXPECT_THROW(block.setSerializable(&other), QEL_IllegalStateException);
    block.closeSection();
    block.write(portal, 0);
    const std::string bytes = memoryOf(portal).mOutput;
    // The header keyword becomes ":serial{" to announce an object. The 20 counts the text
    // ":message{}" alone, 10 characters of two bytes; the object is not included.
    EXPECT_EQ(ascii(bytes.substr(0, 42)), ":serial{20}:message{}");
    // The 21 characters of header and text end at byte 42 and the two zero bytes of the frame end
    // follow, so the object starts at 44.
    EXPECT_EQ(bytes.substr(44, 2), "\n(");
    EXPECT_EQ(bytes.find("secret"), std::string::npos) << "the secret is scrambled";

    QEL_CountedPointer<QEL_Portal> back = memoryPortal(bytes);
    QEL_MessageBlock received(QEL_WString(u"message"));
    received.readAtLeast(back);
    ASSERT_TRUE(received.hasSerializable());
    // takeSerializable passes ownership to the caller, here to a pointer that deletes the object.
    // The block forgets it, which is why the second call gives null.
    QEL_OnlyPointer<QEL_Serializable> object(received.takeSerializable());
    ASSERT_NE(object.get(), nullptr);
    EXPECT_TRUE(object->equals(account));
    EXPECT_EQ(received.takeSerializable(), nullptr) << "taken once";
    // Text, frame end and object are consumed to the last byte. A remainder would be taken for the
    // header of the next message on the same connection.
    EXPECT_EQ(memoryOf(back).mReadPosition, bytes.size());
}

TEST_F(CommunicationTest, AnObjectNobodyTookGoesWithTheLastBlock)
{
    sertest::Account account(u"user", u"pw", 1);
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    QEL_MessageBlock block(QEL_WString(u"message"));
    block.setSerializable(&account);
    block.closeSection();
    block.write(portal, 0);
    QEL_CountedPointer<QEL_Portal> back = memoryPortal(memoryOf(portal).mOutput);
    // Declared outside the inner scope so that it outlives the block that received the object.
    QEL_MessageBlock part(QEL_WString(u"x"));
    {
        QEL_MessageBlock received(QEL_WString(u"message"));
        received.readAtLeast(back);
        // readNested gives the part a share in the received object, besides its text. That share
        // keeps the object alive once received is destroyed at the brace below.
        received.readNested(part);
    }
    // The part still sees the object after the block that received it went;
    // the sanitizer build checks that it is freed exactly once.
    ASSERT_NE(part.getSerializable(), nullptr);
    EXPECT_EQ(part.getSerializable()->getClassName(), QEL_WString(u"TestAccount"));
}

// The expected string is built with its length, because a plain literal would end at the first
// zero byte.
TEST_F(CommunicationTest, FrameEndManipulatorWritesTwoZeroBytes)
{
    std::ostringstream stream;
    stream << "ab" << QEL_MessageBlock::endFrame;
    EXPECT_EQ(stream.str(), std::string("ab\0\0", 4));
}

}  // namespace

namespace {

// A list element as the numbered messages have them: its own section with a
// position and a name, stepped through by its own size.
class Element : public QEL_MessageBlock {
public:
    Element() : QEL_MessageBlock(QEL_WString(u"part")) {}
    using QEL_MessageBlock::write;
    // This override would hide the base class's write(portal, timeout), so the using-declaration
    // above keeps that overload callable. The fields are put in the order in which read() fetches
    // them; a change to one needs the same change to the other.
    void write() override
    {
        openSection();
        putInt(mPosition);
        putText(mName);
        closeSection();
    }
    // Starts with the first field, so the ":part{" must already have been passed when this is
    // called. The step() at the end passes the closing brace and leaves the reader at the next
    // element.
    void read() override
    {
        mPosition = getInt();
        mName = getText();
        step();
    }
    // The list methods are written for the base class and cannot know the size of the array's real
    // elements. Stepping by the base size would land inside the first element instead of at the
    // second, so a subclass used in lists needs its own override.
    size_t elementSize() const override { return sizeof(Element); }

    int32_t mPosition = 0;
    QEL_WString mName;
};

TEST_F(CommunicationTest, BlockListsStepThroughTheirElements)
{
    Element elements[3];
    for (int32_t i = 0; i < 3; ++i) {
        elements[i].mPosition = i;
        elements[i].mName = QEL_WString(u"file") + int64_t(i);
    }
    QEL_MessageBlock block(QEL_WString(u"m"));
    block.setCount(3);
    block.writeBlockList(elements);
    // An item behind the list shows whether the reader stops exactly at the list's end: the
    // getInt() at the bottom finds 99 only if the list's closing brace was consumed too.
    block.putInt(99);
    block.closeSection();
    // The 54 characters cover the count and the first element up to its ":tend", enough to show
    // that the elements sit directly in the list, in sections named after their own type.
    EXPECT_EQ(textOf(block).substr(0, 54), ":m{:list{:parts{:int{3}}:part{:int{0}:text{file0}:tend");

    Received read(textOf(block));
    ASSERT_EQ(read.readListHeader(), 3);
    Element back[3];
    read.readBlockList(back);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].mPosition, i);
        EXPECT_EQ(back[i].mName, QEL_WString(u"file") + int64_t(i));
    }
    EXPECT_EQ(read.getInt(), 99);
}

}  // namespace
