/*
 * Tests the tagged text form that QEL_PortalSerialization puts on a portal, how it is read back,
 * what both cost, and how broken input is refused. Most tests are parameterized: a case carries a
 * lambda that works on a serialization, together with the bytes, value or counts expected from it.
 * Written bytes collect in a memory portal, and round trips feed that output to a second portal
 * under a fresh serialization, reading items in the order they were written. ArrivedPortal stands
 * in as the source when it matters how much input has arrived or how many portal calls a read
 * makes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/communication/qel-portalserialization.h"
#include "tests/library/base/block-counter-test-support.h"
#include "tests/library/communication/format-counter-test-support.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// Runs one write against a fresh memory portal and returns the bytes it produced. The inner block
// ends the serialization's life before the output is read, while the counted pointer keeps the
// portal alive beyond it.
std::string written(const std::function<void(QEL_PortalSerialization&)>& write)
{
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    {
        QEL_PortalSerialization serialization(portal);
        write(serialization);
    }
    return memoryOf(portal).mOutput;
}

// Spells out the form in which the tests expect wide text on the portal: two bytes a character,
// high byte first. The character 0x0102 becomes 01 02, and a plain 'Q' becomes 00 51. Shifting and
// masking keep the result independent of the machine's byte order.
std::string wide(const std::u16string& text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c >> 8));
        bytes.push_back(char(c & 0xFF));
    }
    return bytes;
}

// The largest double's integer digits.
const char kLargestDouble[] =
    "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781"
    "7154045895351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586"
    "8508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184"
    "124858368";

// One write and the exact bytes expected from it. The same type serves the tests of the form and
// those that count formatting calls.
struct FormCase {
    // The naming lambda of each suite makes this the last part of the test's name, so it must be
    // unique within its suite and hold only characters that a test name may have.
    const char* name;
    // Runs only inside the test body, so values the lambda builds are made anew for each run.
    std::function<void(QEL_PortalSerialization&)> write;
    // A std::string rather than a C string, because wide characters bring zero bytes that would
    // end a literal early; such cases pass the length explicitly.
    std::string bytes;
};

// GoogleTest finds this overload by argument lookup when it prints a parameter. Without it a
// failing case would show up as a dump of the struct's raw bytes.
void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalSerializationForm : public CommunicationTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(PortalSerializationForm, WritesTheBytes)
{
    EXPECT_EQ(written(GetParam().write), GetParam().bytes);
}

// A number item is a line end, a tag, '=', the digits and another line end, so two items in a row
// have an empty line between them. Unsigned values are printed as the signed number with the same
// 32 bits: 4294967295 gives -1, and 2147483648 gives -2147483648. Strings carry their length and a
// comma instead, and have no line end behind them. The length of a wide string counts characters,
// not bytes: two characters give "2," and four bytes.
INSTANTIATE_TEST_SUITE_P(
    Items, PortalSerializationForm,
    ::testing::Values(
        FormCase{"Int", [](QEL_PortalSerialization& s) { s.writeInt(-7); }, "\nint=-7\n"},
        FormCase{"UIntPrintedSigned", [](QEL_PortalSerialization& s) { s.writeUInt(4294967295u); }, "\nuint=-1\n"},
        FormCase{"ULongPrintedSigned", [](QEL_PortalSerialization& s) { s.writeULong(2147483648u); },
                 "\nulong=-2147483648\n"},
        FormCase{"Double", [](QEL_PortalSerialization& s) { s.writeDouble(0.5); }, "\ndouble=0.500000\n"},
        FormCase{"Num", [](QEL_PortalSerialization& s) { s.writeNum(-5000000000LL); }, "\nnum=-5000000000\n"},
        // The digits of every number as the C library's formatting gave them.
        FormCase{"NumExtremes",
                 [](QEL_PortalSerialization& s) {
                     // The smallest 64-bit value has no positive counterpart, so code that negates
                     // first and then prints digits would overflow here.
                     s.writeNum(std::numeric_limits<int64_t>::min());
                     s.writeNum(std::numeric_limits<int64_t>::max());
                 },
                 "\nnum=-9223372036854775808\n\nnum=9223372036854775807\n"},
        FormCase{"IntExtremes",
                 [](QEL_PortalSerialization& s) {
                     // Written as a subtraction because 2147483648 does not fit an int, so the
                     // negated literal would have a wider type.
                     s.writeInt(-2147483647 - 1);
                     s.writeInt(0);
                     s.writeLong(2147483647);
                 },
                 "\nint=-2147483648\n\nint=0\n\nlong=2147483647\n"},
        FormCase{"DoubleSixDecimals",
                 [](QEL_PortalSerialization& s) {
                     // Six decimals are printed whatever the value, and the sign survives even
                     // where the digits are all zero, as for -0.0. The value 0.0000005 is half a
                     // unit of the sixth decimal and comes out as 0.000000.
                     s.writeDouble(2.26);
                     s.writeDouble(-0.04);
                     s.writeDouble(-0.0);
                     s.writeDouble(0.0000005);
                     // 1e20 is beyond the 64-bit integers, which end near 1.8e19 even when
                     // unsigned, so its integer digits cannot be had by converting to one.
                     s.writeDouble(1e20);
                 },
                 "\ndouble=2.260000\n\ndouble=-0.040000\n\ndouble=-0.000000\n\ndouble=0.000000\n"
                 "\ndouble=100000000000000000000.000000\n"},
        FormCase{"DoubleNotANumber",
                 [](QEL_PortalSerialization& s) {
                     // These have no digits at all and need a path of their own. The minus flips
                     // the sign bit of the NaN, which is why the expected text is "-nan".
                     s.writeDouble(std::numeric_limits<double>::infinity());
                     s.writeDouble(-std::numeric_limits<double>::quiet_NaN());
                 },
                 "\ndouble=inf\n\ndouble=-nan\n"},
        FormCase{"DoubleLargest", [](QEL_PortalSerialization& s) { s.writeDouble(1.7976931348623157e308); },
                 "\ndouble=" + std::string(kLargestDouble) + ".000000\n"},
        FormCase{"DoubleArray",
                 [](QEL_PortalSerialization& s) {
                     // An array is its count under the tag "arr", followed by the elements as
                     // ordinary items with their own tags.
                     const double values[] = {1.5, -3.0};
                     s.writeDoubleArray(values, 2);
                 },
                 "\narr=2\n\ndouble=1.500000\n\ndouble=-3.000000\n"},
        FormCase{"IntArray",
                 [](QEL_PortalSerialization& s) {
                     const int32_t values[] = {1, 2};
                     s.writeIntArray(values, 2);
                 },
                 "\narr=2\n\nint=1\n\nint=2\n"},
        FormCase{"CString", [](QEL_PortalSerialization& s) { s.writeCString(QEL_CString("ab")); }, "\ncstring=2,ab"},
        FormCase{"EmptyString", [](QEL_PortalSerialization& s) { s.writeString(QEL_WString()); }, "\nstring=0,"},
        FormCase{"WideCharacters", [](QEL_PortalSerialization& s) { s.writeString(QEL_WString(u"\u0102\u00e9")); },
                 "\nstring=2," + std::string("\x01\x02\x00\xe9", 4)},
        FormCase{"ClassHeader", [](QEL_PortalSerialization& s) { s.writeClassHeader(QEL_WString(u"QEL_X"), 3); },
                 "\nversion=5,QEL_X,3\n"},
        FormCase{"AbsentObject", [](QEL_PortalSerialization& s) { s.writeObject(nullptr); },
                 "\n(\nstring=1," + std::string("\0-", 2) + "\n)"},
        FormCase{"StatusCheck",
                 [](QEL_PortalSerialization& s) {
                     // The object's frame holds the class name as a wide string, then one version
                     // header per class, the base class before the derived one. A header gives the
                     // name's length, the name in single bytes and the version: "QEL_Serializable"
                     // has 16 characters, hence "version=16,QEL_Serializable,1". A null object has
                     // the name "-" and no headers.
                     const sertest::Empty object;
                     s.writeObject(&object);
                 },
                 "\n(\nstring=22," + wide(u"QEL_StatusCheckMessage") +
                     "\nversion=16,QEL_Serializable,1\n\nversion=22,QEL_StatusCheckMessage,1\n\n)"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

class PortalSerializationFormatting : public CommunicationTest, public ::testing::WithParamInterface<FormCase> {};

// Every item went through the C library's formatting once or twice (the
// number, then tag, number and line end together), a good part of the work
// of sending a message of many items.
TEST_P(PortalSerializationFormatting, WritesTheItemWithoutTheCLibrarysFormatting)
{
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    {
        QEL_PortalSerialization serialization(portal);
        // Created after the serialization, so that only formatting done by the write itself
        // counts, and asked before the block ends, while it is still counting.
        FormatCounter counter;
        GetParam().write(serialization);
        EXPECT_EQ(counter.calls(), 0);
    }
    // Compared as well, so that avoiding the formatting calls cannot be bought with different
    // bytes.
    EXPECT_EQ(memoryOf(portal).mOutput, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PortalSerializationFormatting,
    ::testing::Values(
        FormCase{"Int", [](QEL_PortalSerialization& s) { s.writeInt(-7); }, "\nint=-7\n"},
        FormCase{"UInt", [](QEL_PortalSerialization& s) { s.writeUInt(7); }, "\nuint=7\n"},
        FormCase{"ULong", [](QEL_PortalSerialization& s) { s.writeULong(8); }, "\nulong=8\n"},
        FormCase{"Num", [](QEL_PortalSerialization& s) { s.writeNum(9); }, "\nnum=9\n"},
        FormCase{"Double", [](QEL_PortalSerialization& s) { s.writeDouble(0.5); }, "\ndouble=0.500000\n"},
        FormCase{"IntArray",
                 [](QEL_PortalSerialization& s) {
                     const int32_t values[] = {3};
                     s.writeIntArray(values, 1);
                 },
                 "\narr=1\n\nint=3\n"},
        FormCase{"CString", [](QEL_PortalSerialization& s) { s.writeCString(QEL_CString("ab")); }, "\ncstring=2,ab"},
        FormCase{"String", [](QEL_PortalSerialization& s) { s.writeString(QEL_WString(u"a")); },
                 "\nstring=1," + std::string("\0a", 2)},
        FormCase{"ClassHeader", [](QEL_PortalSerialization& s) { s.writeClassHeader(QEL_WString(u"QEL_X"), 3); },
                 "\nversion=5,QEL_X,3\n"},
        FormCase{"Object",
                 [](QEL_PortalSerialization& s) {
                     const sertest::Empty object;
                     s.writeObject(&object);
                 },
                 "\n(\nstring=22," + wide(u"QEL_StatusCheckMessage") +
                     "\nversion=16,QEL_Serializable,1\n\nversion=22,QEL_StatusCheckMessage,1\n\n)"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST_F(CommunicationTest, WideStringsMoveInPiecesOf256Characters)
{
    // A character takes two bytes, so 256 characters fill one piece of 512 bytes. One character
    // more adds a piece of 2 bytes, and 512 characters make two full pieces with no empty one
    // behind them.
    for (const auto& [characters, pieces] :
         std::vector<std::pair<size_t, std::vector<size_t>>>{{256, {512}}, {257, {512, 2}}, {512, {512, 512}}}) {
        QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
        {
            QEL_PortalSerialization serialization(portal);
            serialization.writeString(QEL_WString(u'w', characters));
        }
        QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
        QEL_PortalSerialization reader(input);
        EXPECT_EQ(reader.readString(), QEL_WString(u'w', characters));
        // The tag, each digit and the stop byte, then the pieces.
        const std::vector<size_t>& sizes = memoryOf(input).mReadSizes;
        // Only the last reads are compared, as many as there are pieces; the reads before them
        // belong to the tag and the count, whose number changes with the digits.
        const std::vector<size_t> tail(sizes.end() - pieces.size(), sizes.end());
        EXPECT_EQ(tail, pieces) << characters;
    }
}

// Writes a mixed sequence through one serialization and reads it back through another. The reads
// must keep the order of the writes, because a tag other than the expected one is refused.
TEST_F(CommunicationTest, ValuesAndObjectsComeBackFromThePortal)
{
    sertest::Account account(u"user\u0102", u"secret", 4711);
    // One array serves both the int and the long items, and its negative element shows that the
    // sign comes back.
    const int32_t ints[] = {3, -4};
    const double doubles[] = {1.5};
    const QEL_WString texts[] = {QEL_WString(u"a"), QEL_WString(u"")};
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    {
        QEL_PortalSerialization s(portal);
        s.writeUInt(4294967295u);
        s.writeULong(2147483648u);
        s.writeLong(-9);
        s.writeNum(-5000000000LL);
        // Needs more than 32 bits: if the upper half were lost anywhere on the way, 5 would come
        // back.
        s.writeRirevUde64(0x100000005LL);
        s.writeIntArray(ints, 2);
        s.writeLongArray(ints, 2);
        s.writeDoubleArray(doubles, 1);
        s.writeStringArray(texts, 2);
        s.writeCString(QEL_CString("bytes"));
        s.writeObject(&account, 4);
        s.writeSecretString(QEL_WString(u"pw"));
    }
    EXPECT_EQ(memoryOf(portal).mOutput.find("secret"), std::string::npos);
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
    QEL_PortalSerialization s(input);
    EXPECT_EQ(s.readUInt(), 4294967295u);
    EXPECT_EQ(s.readULong(), 2147483648u);
    EXPECT_EQ(s.readLong(), -9);
    EXPECT_EQ(s.readNum(), -5000000000LL);
    EXPECT_EQ(s.readRirevUde64(), 0x100000005LL);
    int32_t count = 0;
    // The array readers hand over a new array and put its length into count. The unique_ptr of
    // array type releases it with delete[], also when an assertion leaves the test early.
    std::unique_ptr<int32_t[]> intsBack(s.readIntArray(count));
    // An assertion rather than an expectation, since the next line would index outside a shorter
    // array.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(intsBack[1], -4);
    std::unique_ptr<int32_t[]> longsBack(s.readLongArray(count));
    EXPECT_EQ(longsBack[0], 3);
    std::unique_ptr<double[]> doublesBack(s.readDoubleArray(count));
    ASSERT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(doublesBack[0], 1.5);
    std::unique_ptr<QEL_WString[]> textsBack(s.readStringArray(count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(textsBack[0], QEL_WString(u"a"));
    EXPECT_EQ(str(s.readCString()), "bytes");
    std::unique_ptr<QEL_Serializable> object(s.readObject());
    ASSERT_NE(object.get(), nullptr);
    EXPECT_TRUE(object->equals(account));
    EXPECT_EQ(s.readSecretString(), QEL_WString(u"pw"));
    // Nothing is left over, so each read took exactly the bytes its write had made, with no stray
    // byte between items that would go unnoticed at the end.
    EXPECT_EQ(memoryOf(input).mReadPosition, memoryOf(input).mInput.size());
}

struct GatherCase {
    const char* name;
    // Length of the account's user name, which sets the size of the object; each character takes
    // two bytes on the portal.
    size_t userCharacters;
    size_t writes;  // portal writes the object takes
};

void PrintTo(const GatherCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalSerializationGather : public CommunicationTest, public ::testing::WithParamInterface<GatherCase> {};

// An object reaches the portal in few large writes (one socket send per item
// made every item a packet), and the bytes still read back as the object.
TEST_P(PortalSerializationGather, AnObjectGoesOutInFewWritesAndComesBackWhole)
{
    const std::u16string user(GetParam().userCharacters, u'u');
    const sertest::Account account(user.c_str(), u"secret", 4711);
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    {
        QEL_PortalSerialization s(portal);
        s.writeObject(&account, 4);
    }
    // The memory portal notes a timeout for each write, so the length of that list is the number
    // of writes.
    EXPECT_EQ(memoryOf(portal).mWriteTimeouts.size(), GetParam().writes);
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
    QEL_PortalSerialization reader(input);
    std::unique_ptr<QEL_Serializable> object(reader.readObject());
    ASSERT_NE(object.get(), nullptr);
    EXPECT_TRUE(object->equals(account));
    EXPECT_EQ(memoryOf(input).mReadPosition, memoryOf(input).mInput.size());
}

INSTANTIATE_TEST_SUITE_P(Objects, PortalSerializationGather,
                         ::testing::Values(GatherCase{"Small", 4, 1},
                                           // 80,000 bytes of name: one piece of 64 KiB, then the rest.
                                           GatherCase{"LargerThanOnePiece", 40000, 2}),
                         [](const ::testing::TestParamInfo<GatherCase>& info) { return info.param.name; });

// An object's bytes are gathered before they go out, so a write that throws must also drop what
// was gathered. Otherwise the next object would follow the remains of the first, and the reader
// would get the first object or a broken one.
TEST_F(CommunicationTest, AnObjectWhoseWriteFailedLeavesNothingForTheNext)
{
    const sertest::Account first(u"first", u"secret", 1);
    const sertest::Account second(u"second", u"secret", 2);
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    // Both objects go through this one serialization, because bytes left behind would be held in
    // it and a fresh one would hide them.
    QEL_PortalSerialization s(portal);
    memoryOf(portal).mFailWrites = true;
    EXPECT_THROW(s.writeObject(&first, 4), QEL_Exception);
    memoryOf(portal).mFailWrites = false;
    s.writeObject(&second, 4);
    // The serialization is still alive here, so the object must have reached the portal by the
    // time writeObject returned, without waiting for the destructor.
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
    QEL_PortalSerialization reader(input);
    std::unique_ptr<QEL_Serializable> object(reader.readObject());
    ASSERT_NE(object.get(), nullptr);
    EXPECT_TRUE(object->equals(second));
    EXPECT_EQ(memoryOf(input).mReadPosition, memoryOf(input).mInput.size());
}

// A portal whose bytes arrive in pieces of the given size, as a socket's
// receives bring them: what has arrived is taken without a wait, a read takes
// the next pieces. Counts the calls a reader makes of it.
class ArrivedPortal : public QEL_Portal {
public:
    // The first piece counts as arrived from the start. With the default size that is the whole
    // input, and no later read has to bring more.
    explicit ArrivedPortal(std::string input, size_t piece = std::string::npos)
        : mInput(std::move(input)),
          mPiece(piece),
          mArrived(std::min(piece, mInput.size()))
    {}

    // Gives what is there, up to size bytes, and returns 0 instead of waiting when nothing is. The
    // subtraction cannot wrap, since mPosition never passes mArrived.
    size_t takeReceived(void* pBuffer, size_t size) override
    {
        ++mCalls;
        const size_t n = std::min(size, mArrived - mPosition);
        take(pBuffer, n);
        return n;
    }
    // Takes bytes up to and including the first stop byte found at or after offset from, or what
    // has arrived if there is none. For "\nint=7\n" with from 5 and a line end as stop it takes 7
    // bytes; with from 0 the leading line end would stop it after one. Two stop bytes let one call
    // serve numbers ending in a line end and counts ending in a comma.
    size_t takeReceivedThrough(void* pBuffer, size_t size, size_t from, char stop, char otherStop) override
    {
        ++mCalls;
        const size_t available = std::min(size, mArrived - mPosition);
        size_t n = std::min(from, available);
        while (n < available) {
            const char c = mInput[mPosition + n++];
            if (c == stop || c == otherStop) {
                break;
            }
        }
        take(pBuffer, n);
        return n;
    }
    void read(void* pBuffer, size_t size, int32_t /*timeout*/) override
    {
        ++mCalls;
        // Brings in whole pieces until the request is covered, so more may arrive than is asked
        // for: with pieces of 3, position 3 and a request for 5, mArrived goes from 3 to 6 to 9.
        // The excess stays for later calls. The sum with mPiece cannot overflow at the default
        // size, as everything has then arrived and the loop is not entered.
        while (mArrived < mPosition + size && mArrived < mInput.size()) {
            mArrived = std::min(mInput.size(), mArrived + mPiece);
        }
        // The input is used up. The exception leaves mPosition where it was, so a failed read
        // consumes nothing.
        if (mArrived < mPosition + size) {
            throw QEL_InterruptedException(__FILE__, __LINE__);
        }
        take(pBuffer, size);
    }
    // Only reading is simulated; writing and stopping have no effect.
    void write(const void* /*pBuffer*/, size_t /*size*/, int32_t /*timeout*/) override {}
    void stop(int32_t /*how*/) override {}

    int32_t calls() const { return mCalls; }
    size_t position() const { return mPosition; }

private:
    // Copies and moves on without a check of its own: the callers must have made sure that n bytes
    // have arrived behind mPosition.
    void take(void* pBuffer, size_t n)
    {
        std::memcpy(pBuffer, mInput.data() + mPosition, n);
        mPosition += n;
    }

    std::string mInput;
    size_t mPiece;
    // How many bytes have arrived, counted from the start of the input: mPosition <= mArrived <=
    // mInput.size(). It must stay declared behind mInput, because members are initialized in
    // declaration order and its initial value needs the size of the string already moved in.
    size_t mArrived;
    size_t mPosition = 0;
    int32_t mCalls = 0;
};

struct ArrivedCase {
    const char* name;
    // The items to read, then one byte that belongs to none of them, which shows whether a read
    // went too far.
    std::string bytes;
    size_t piece;
    std::function<std::string(QEL_PortalSerialization&)> read;  // what was read, as text
    std::string value;
    int32_t calls;
};

void PrintTo(const ArrivedCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalSerializationArrived : public CommunicationTest, public ::testing::WithParamInterface<ArrivedCase> {};

// A number was taken a byte at a time, each byte a call of the portal under
// its read lock; the bytes that have arrived are now taken in one call
// through the number's end, its tag with them, and never a byte beyond it.
// (The tag was a call of its own: one call more for each number.)
TEST_P(PortalSerializationArrived, ANumbersBytesAreTakenInOneCall)
{
    QEL_CountedPointer<QEL_Portal> portal(new ArrivedPortal(GetParam().bytes, GetParam().piece));
    QEL_PortalSerialization s(portal);
    EXPECT_EQ(GetParam().read(s), GetParam().value);
    // The cast holds because the portal was created as an ArrivedPortal just above; the reference
    // is good while the counted pointer lives.
    const ArrivedPortal& arrived = static_cast<ArrivedPortal&>(*portal);
    EXPECT_EQ(arrived.calls(), GetParam().calls);
    EXPECT_EQ(arrived.position(), GetParam().bytes.size() - 1) << "the byte behind the item stays";
}

// In EndArrivesLater the first 8 of 13 bytes end behind "123", and the next read brings mArrived
// to 13, not 16. EmptyNumber shows that a number without digits reads as 0 and is not refused.
INSTANTIATE_TEST_SUITE_P(
    Items, PortalSerializationArrived,
    ::testing::Values(
        ArrivedCase{"Int", "\nint=-1234567\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readInt()); }, "-1234567", 1},
        ArrivedCase{"Num", "\nnum=-9223372036854775808\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readNum()); }, "-9223372036854775808",
                    1},
        ArrivedCase{"Double", "\ndouble=2.260000\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readDouble()); }, "2.260000", 1},
        ArrivedCase{"StringCount", "\nstring=2," + std::string("\0a\0b", 4) + "X", std::string::npos,
                    [](QEL_PortalSerialization& s) { return sertest::str(s.readString().toAscii()); }, "ab", 2},
        ArrivedCase{"ClassHeader", "\nversion=5,QEL_X,3\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) {
                        return std::to_string(s.readClassHeader(QEL_WString(u"QEL_X"), 3));
                    },
                    "3", 3},
        // The number's end arrives later: what had come, a byte read, then what came with it.
        ArrivedCase{"EndArrivesLater", "\nint=123456\nX", 8,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readInt()); }, "123456", 5},
        // Bytes come three at a time, the first receive ending inside the tag:
        // the rest of the tag is read, then the number as it comes (a call
        // more than before for the tag, in this rare case).
        ArrivedCase{"TagArrivesLater", "\nint=42\nX", 3,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readInt()); }, "42", 8},
        ArrivedCase{"EmptyNumber", "\nint=\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readInt()); }, "0", 1},
        // Each number in one call, none of the next one's tag taken with it.
        ArrivedCase{"TwoNumbers", "\nint=7\n\nlong=-8\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) {
                        // Kept in a variable because C++ does not fix which operand of + is
                        // evaluated first, and reading the long before the int would meet the
                        // wrong tag.
                        const int32_t first = s.readInt();
                        return std::to_string(first) + " " + std::to_string(s.readLong());
                    },
                    "7 -8", 2}),
    [](const ::testing::TestParamInfo<ArrivedCase>& info) { return info.param.name; });

class PortalSerializationNumberRead : public CommunicationTest,
                                      public ::testing::WithParamInterface<ArrivedCase> {};

// Every number read made a string of its digits to parse them.
TEST_P(PortalSerializationNumberRead, MakesNoStringBlock)
{
    QEL_CountedPointer<QEL_Portal> portal(new ArrivedPortal(GetParam().bytes, GetParam().piece));
    QEL_PortalSerialization s(portal);
    std::string value;
    {
        // Starts counting after the portal and the serialization exist, so blocks made while
        // setting them up are left out.
        BlockCounter blocks;
        value = GetParam().read(s);
        EXPECT_EQ(blocks.blocks(), 0);
    }
    EXPECT_EQ(value, GetParam().value);
}

// The unsigned cases undo the signed printing: "-1" comes back as 4294967295 and "-2147483648" as
// 2147483648. The ULong case also has its bytes arrive three at a time, so parsing must carry on
// across several receives without building a string.
INSTANTIATE_TEST_SUITE_P(
    Items, PortalSerializationNumberRead,
    ::testing::Values(
        ArrivedCase{"Int", "\nint=-17\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readInt()); }, "-17", 2},
        ArrivedCase{"UInt", "\nuint=-1\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readUInt()); }, "4294967295", 2},
        ArrivedCase{"Long", "\nlong=5\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readLong()); }, "5", 2},
        ArrivedCase{"ULong", "\nulong=-2147483648\nX", 3,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readULong()); }, "2147483648", 2},
        ArrivedCase{"Num", "\nnum=12345678901\nX", std::string::npos,
                    [](QEL_PortalSerialization& s) { return std::to_string(s.readNum()); }, "12345678901", 2}),
    [](const ::testing::TestParamInfo<ArrivedCase>& info) { return info.param.name; });

// Joins copies of the text; a count of zero or less gives an empty string.
std::string repeated(const std::string& text, int32_t times)
{
    std::string result;
    for (int32_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

struct BadInputCase {
    const char* name;
    std::string bytes;
    std::function<void(QEL_PortalSerialization&)> read;
    // Also decides which exception is expected and what limitExceeded() must report afterwards, so
    // the two kinds of refusal stay distinguishable to a caller.
    bool overLimit;  // refused by the read limit (else a broken item)
};

void PrintTo(const BadInputCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalSerializationBadInput : public CommunicationTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(PortalSerializationBadInput, IsRefusedBeforeAllocating)
{
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(GetParam().bytes);
    QEL_PortalSerialization s(input);
    // Small enough that the counts in the cases exceed it, so they must be refused by the count
    // alone, before memory for it is requested.
    s.setReadLimit(1000);
    if (GetParam().overLimit) {
        // Caught by hand because the message is examined too. An exception of another type passes
        // this handler and fails the test.
        try {
            GetParam().read(s);
            FAIL() << "no exception";
        } catch (const QEL_IllegalParameterException& exception) {
            EXPECT_NE(messageOf(exception).find("VQM9206E"), std::string::npos);
        }
        EXPECT_TRUE(s.limitExceeded());
    } else {
        EXPECT_THROW(GetParam().read(s), QEL_InstantiationException);
        EXPECT_FALSE(s.limitExceeded());
    }
}

// The same refusals when the whole input has arrived and numbers are taken
// from what waits in the portal.
TEST_P(PortalSerializationBadInput, IsRefusedWhenItHasArrivedWhole)
{
    QEL_CountedPointer<QEL_Portal> input(new ArrivedPortal(GetParam().bytes));
    QEL_PortalSerialization s(input);
    s.setReadLimit(1000);
    if (GetParam().overLimit) {
        EXPECT_THROW(GetParam().read(s), QEL_IllegalParameterException);
        EXPECT_TRUE(s.limitExceeded());
    } else {
        EXPECT_THROW(GetParam().read(s), QEL_InstantiationException);
        EXPECT_FALSE(s.limitExceeded());
    }
}

// A negative count is refused like one beyond the limit. EndlessNumber has more than 2,000 bytes
// and still must not report the limit: a number that goes on too long is a broken item before
// 1,000 bytes are used. The 55 digits of NumberBeyondTheReadLimit, on the other hand, must still
// pass as a number.
INSTANTIATE_TEST_SUITE_P(
    Reads, PortalSerializationBadInput,
    ::testing::Values(
        BadInputCase{"NegativeArray", "\narr=-1\n",
                     [](QEL_PortalSerialization& s) {
                         int32_t n;
                         // The read is expected to throw, so the delete does not run; should it
                         // return after all, the array is released and the test fails without a
                         // leak.
                         delete[] s.readIntArray(n);
                     },
                     true},
        BadInputCase{"ArrayBeyondTheLimit", "\narr=2000000\n",
                     [](QEL_PortalSerialization& s) {
                         int32_t n;
                         delete[] s.readStringArray(n);
                     },
                     true},
        BadInputCase{"NegativeString", "\nstring=-2,", [](QEL_PortalSerialization& s) { s.readString(); }, true},
        BadInputCase{"HugeCString", "\ncstring=2147483647,", [](QEL_PortalSerialization& s) { s.readCString(); }, true},
        BadInputCase{"LongClassName", "\nversion=5000,",
                     [](QEL_PortalSerialization& s) { s.readClassHeader(QEL_WString(u"X"), 1); }, true},
        BadInputCase{"EndlessNumber", "\nint=" + std::string(2000, '1'),
                     [](QEL_PortalSerialization& s) { s.readInt(); }, false},
        // Sixteen items of 61 bytes, then the read limit of 1,000 ends inside the next number.
        BadInputCase{"NumberBeyondTheReadLimit", repeated("\nint=" + std::string(55, '0') + "\n", 17),
                     [](QEL_PortalSerialization& s) {
                         // An item is 5 bytes of tag, 55 digits and a line end. Sixteen of them
                         // use 976 bytes, and the 24 left cover the next tag but not its digits.
                         for (int32_t i = 0; i < 17; ++i) {
                             s.readInt();
                         }
                     },
                     true},
        // 83 items of 12 bytes, then the read limit of 1,000 ends inside the next tag.
        BadInputCase{"TagBeyondTheReadLimit", repeated("\nint=000000\n", 84),
                     [](QEL_PortalSerialization& s) {
                         // After 83 items 996 bytes are used, and the 4 left are one short of the
                         // five-byte tag "\nint=".
                         for (int32_t i = 0; i < 84; ++i) {
                             s.readInt();
                         }
                     },
                     true},
        BadInputCase{"WrongTag", "\nint=1\n", [](QEL_PortalSerialization& s) { s.readUInt(); }, false},
        BadInputCase{"WrongFrame", "\n[", [](QEL_PortalSerialization& s) { delete s.readObject(); }, false}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

}  // namespace
