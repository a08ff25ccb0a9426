/*
 * Checks the tagged text that QEL_StringSerialization writes and reads. A simple item is a line
 * feed, a tag, an equals sign and a value; a string also carries its length, an array its count,
 * and an object stands in a frame of parentheses with its class name first. An instance made
 * without a text is a writer and gives its text through getString, and one made from a text is a
 * reader. One table compares the exact text of the items and reads it back, another feeds in
 * broken texts and expects an exception that says what failed. The remaining tests cover whole
 * objects, class versions and numbers at the edge.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/library/communication/serialization-test-support.h"

using namespace sertest;

namespace {

// One item type: what is written, the exact text, and a check of what reads back.
struct ItemCase {
    const char* name;
    std::function<void(QEL_Serialization&)> write;
    // A std::string with its own length, since one of the texts holds a zero byte and a C string
    // would end there.
    std::string text;
    std::function<void(QEL_Serialization&)> readAndCheck;
};

// Unsigned values are written as signed 32-bit numbers, 4294967295 as -1, and reading turns them
// back. Wide strings do not survive in full: writing keeps the low byte of each character, so
// U+0102 becomes the byte 2, and reading extends the sign of a byte, so E9 comes back as U+FFE9.
// Such cases check what is really read and not what was written.
std::vector<ItemCase> itemCases()
{
    // A double is written with six decimals, so -1.2345678 comes back as -1.234568. The 64-bit
    // value 0x100000005 is split into two items, the high half 1 before the low half 5. In a class
    // header 5 is the length of the name and 3 the version.
    return {
        {"int", [](QEL_Serialization& s) { s.writeInt(-42); }, "\nint=-42",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readInt(), -42); }},
        {"int min", [](QEL_Serialization& s) { s.writeInt(INT32_MIN); }, "\nint=-2147483648",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readInt(), INT32_MIN); }},
        {"uint max prints signed", [](QEL_Serialization& s) { s.writeUInt(4294967295u); }, "\nuint=-1",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readUInt(), 4294967295u); }},
        {"long", [](QEL_Serialization& s) { s.writeLong(123456); }, "\nlong=123456",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readLong(), 123456); }},
        {"ulong 2^31 prints signed", [](QEL_Serialization& s) { s.writeULong(2147483648u); }, "\nulong=-2147483648",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readULong(), 2147483648u); }},
        {"double six decimals", [](QEL_Serialization& s) { s.writeDouble(0.5); }, "\ndouble=0.500000",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readDouble(), 0.5); }},
        {"double loses seventh decimal", [](QEL_Serialization& s) { s.writeDouble(-1.2345678); }, "\ndouble=-1.234568",
         [](QEL_Serialization& s) { EXPECT_DOUBLE_EQ(s.readDouble(), -1.234568); }},
        {"num negative", [](QEL_Serialization& s) { s.writeNum(INT64_MIN); }, "\nnum=-9223372036854775808",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readNum(), INT64_MIN); }},
        {"num large", [](QEL_Serialization& s) { s.writeNum(0x100000005LL); }, "\nnum=4294967301",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readNum(), 0x100000005LL); }},
        {"wide string low bytes", [](QEL_Serialization& s) { s.writeString(QEL_WString(u"a\u0102z")); },
         "\nstring=3,a\x02z", [](QEL_Serialization& s) { EXPECT_EQ(ustr(s.readString()), u"a\u0002z"); }},
        {"wide string sign-extends on reading", [](QEL_Serialization& s) { s.writeString(QEL_WString(u"\u00e9")); },
         "\nstring=1,\xe9", [](QEL_Serialization& s) { EXPECT_EQ(ustr(s.readString()), u"\uffe9"); }},
        {"empty wide string", [](QEL_Serialization& s) { s.writeString(QEL_WString()); }, "\nstring=0,",
         [](QEL_Serialization& s) { EXPECT_TRUE(s.readString().isEmpty()); }},
        {"narrow string with separators and zero byte",
         [](QEL_Serialization& s) { s.writeCString(cstr(std::string("a,\n\0b", 5))); },
         std::string("\nstring=5,a,\n\0b", 15),
         [](QEL_Serialization& s) { EXPECT_EQ(str(s.readCString()), std::string("a,\n\0b", 5)); }},
        {"int array",
         [](QEL_Serialization& s) {
             const int32_t v[] = {1, -2, 3};
             // The count goes first as an item of its own, and then each element with its full
             // tag, so the elements look like single items.
             s.writeIntArray(v, 3);
         },
         "\narr=3\nint=1\nint=-2\nint=3",
         [](QEL_Serialization& s) {
             // Starts at a value no count can have, so a reader that leaves it unset is noticed.
             int32_t n = -1;
             // The reader hands over an array made with new[], which the caller has to free; the
             // array form of unique_ptr uses delete[].
             std::unique_ptr<int32_t[]> a(s.readIntArray(n));
             // Fatal, so that a short array is not indexed beyond its end; it leaves just this
             // lambda.
             ASSERT_EQ(n, 3);
             EXPECT_EQ(a[0], 1);
             EXPECT_EQ(a[1], -2);
             EXPECT_EQ(a[2], 3);
         }},
        {"empty int array", [](QEL_Serialization& s) { s.writeIntArray(nullptr, 0); }, "\narr=0",
         [](QEL_Serialization& s) {
             // With a count of 0 it is the count that is checked, not what the pointer is.
             int32_t n = -1;
             std::unique_ptr<int32_t[]> a(s.readIntArray(n));
             EXPECT_EQ(n, 0);
         }},
        {"long array",
         [](QEL_Serialization& s) {
             // The elements of a long array are 32 bits wide, so these two are the ends of their
             // range.
             const int32_t v[] = {INT32_MAX, INT32_MIN};
             s.writeLongArray(v, 2);
         },
         "\narr=2\nlong=2147483647\nlong=-2147483648",
         [](QEL_Serialization& s) {
             int32_t n = 0;
             std::unique_ptr<int32_t[]> a(s.readLongArray(n));
             ASSERT_EQ(n, 2);
             EXPECT_EQ(a[0], INT32_MAX);
             EXPECT_EQ(a[1], INT32_MIN);
         }},
        {"double array",
         [](QEL_Serialization& s) {
             // Both values are exact in binary and need no more than six decimals, so they can be
             // compared for equality.
             const double v[] = {1.25, -3.0};
             s.writeDoubleArray(v, 2);
         },
         "\narr=2\ndouble=1.250000\ndouble=-3.000000",
         [](QEL_Serialization& s) {
             int32_t n = 0;
             std::unique_ptr<double[]> a(s.readDoubleArray(n));
             ASSERT_EQ(n, 2);
             EXPECT_EQ(a[0], 1.25);
             EXPECT_EQ(a[1], -3.0);
         }},
        {"string array",
         [](QEL_Serialization& s) {
             // The empty string in the middle is still an item, with length 0 and nothing after
             // its comma, so the third string keeps its index.
             const QEL_WString v[] = {QEL_WString(u"ab"), QEL_WString(), QEL_WString(u"c")};
             s.writeStringArray(v, 3);
         },
         "\narr=3\nstring=2,ab\nstring=0,\nstring=1,c",
         [](QEL_Serialization& s) {
             int32_t n = 0;
             std::unique_ptr<QEL_WString[]> a(s.readStringArray(n));
             ASSERT_EQ(n, 3);
             EXPECT_EQ(ustr(a[0]), u"ab");
             EXPECT_TRUE(a[1].isEmpty());
             EXPECT_EQ(ustr(a[2]), u"c");
         }},
        {"class header", [](QEL_Serialization& s) { EXPECT_EQ(s.writeClassHeader(QEL_WString(u"QEL_X"), 3), 3); },
         "\nversion=5,QEL_X,3",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readClassHeader(QEL_WString(u"QEL_X"), 3), 3); }},
        {"rirevude64 as two uints", [](QEL_Serialization& s) { s.writeRirevUde64(0x100000005LL); }, "\nuint=1\nuint=5",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readRirevUde64(), 0x100000005LL); }},
        {"secret without scrambler is clear", [](QEL_Serialization& s) { s.writeSecretString(QEL_WString(u"pw")); },
         "\nstring=2,pw", [](QEL_Serialization& s) { EXPECT_EQ(ustr(s.readSecretString()), u"pw"); }},
        {"absent object", [](QEL_Serialization& s) { s.writeObject(nullptr); }, "\n(\nstring=1,-\n)",
         [](QEL_Serialization& s) { EXPECT_EQ(s.readObject(), nullptr); }},
    };
}

void PrintTo(const ItemCase& c, std::ostream* os)
{
    *os << c.name;
}

class StringSerializationItems : public SerializationTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(StringSerializationItems, WritesExactTextAndReadsItBack)
{
    const ItemCase& c = GetParam();
    QEL_StringSerialization writer;
    c.write(writer);
    const QEL_CString text = writer.getString();
    EXPECT_EQ(str(text), c.text);

    // Followed by a sentinel item, so a reader that takes too much shows.
    QEL_StringSerialization reader(cstr(c.text + "\nint=77"));
    c.readAndCheck(reader);
    EXPECT_EQ(reader.readInt(), 77);

    // The last number of a text ends at the end of the text.
    QEL_StringSerialization alone(text);
    // In the first reader the line feed of the sentinel ended a number such as -42; here nothing
    // follows its last digit.
    c.readAndCheck(alone);
}

INSTANTIATE_TEST_SUITE_P(Items, StringSerializationItems, ::testing::ValuesIn(itemCases()),
                         [](const ::testing::TestParamInfo<ItemCase>& info) {
                             // gtest allows letters, digits and underscores in a test name, so
                             // "ulong 2^31 prints signed" becomes ulong_2_31_prints_signed. The
                             // names have to stay different after this replacement.
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 // The cast matters because isalnum is undefined for a negative
                                 // char.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST_F(SerializationTest, ObjectFrameMatchesTheGoldenText)
{
    const Empty message;
    QEL_StringSerialization writer;
    writer.writeObject(&message);
    // The class name comes first, since a reader needs it to know which object to make. The
    // headers follow from the base class to the derived one, each with the length of its name: 16
    // for QEL_Serializable and 22 for the message.
    EXPECT_EQ(str(writer.getString()),
              "\n(\nstring=22,QEL_StatusCheckMessage"
              "\nversion=16,QEL_Serializable,1"
              "\nversion=22,QEL_StatusCheckMessage,1\n)");
    // toString is the part between the class name and the closing frame.
    EXPECT_EQ(str(message.toString()), "\nversion=16,QEL_Serializable,1\nversion=22,QEL_StatusCheckMessage,1");
}

TEST_F(SerializationTest, ObjectRoundTripsThroughTheRegistry)
{
    // A reader knows the class of an object just by the name in the text, so the class has to be
    // registered before readObject; the case UnregisteredClass below shows the refusal without it.
    QEL_Serializable::registerClass(new Account);
    const Account account(u"alice", u"s3cret", 1500);
    QEL_StringSerialization writer;
    writer.writeObject(&account);
    // The fields follow the headers with a type and a value but no field name, so they have to be
    // read in the order in which they were written.
    EXPECT_EQ(str(writer.getString()),
              "\n(\nstring=11,TestAccount\nversion=16,QEL_Serializable,1"
              "\nversion=11,TestAccount,2\nstring=5,alice\nstring=6,s3cret\nint=1500\n)");

    QEL_StringSerialization reader(writer.getString());
    // The caller owns the object it gets and deletes it through the base class.
    std::unique_ptr<QEL_Serializable> read(reader.readObject());
    ASSERT_NE(read, nullptr);
    const Account* back = dynamic_cast<const Account*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ustr(back->mUser), u"alice");
    EXPECT_EQ(ustr(back->mPassword), u"s3cret");
    EXPECT_EQ(back->mPort, 1500);
    EXPECT_TRUE(back->equals(account));
}

TEST_F(SerializationTest, OlderClassVersionIsReadWithoutLaterFields)
{
    QEL_Serializable::registerClass(new Account);
    const Account account(u"bob", u"x", 99);
    QEL_StringSerialization writer;
    // Makes the writer use version 1 for this class, whose current version is 2 as the text in the
    // test above shows. The port came with version 2 and is left out.
    writer.setClassVersion(QEL_WString(Account::kName), 1);
    writer.writeObject(&account);
    EXPECT_EQ(str(writer.getString()).find("int="), std::string::npos);

    QEL_StringSerialization reader(writer.getString());
    std::unique_ptr<QEL_Serializable> read(reader.readObject());
    const Account* back = dynamic_cast<const Account*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ustr(back->mUser), u"bob");
    // The written object had port 99; the text has no item for it, so the object read back has 0.
    EXPECT_EQ(back->mPort, 0);
}

TEST_F(SerializationTest, GetStringOnAReaderRaisesIllegalAccess)
{
    QEL_StringSerialization reader(QEL_CString("\nint=1"));
    try {
        // A reader was given its text and has not built one, so asking it for the result is
        // refused.
        reader.getString();
        FAIL() << "no exception";
    } catch (const QEL_IllegalAccessException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9201);
    }
}

TEST_F(SerializationTest, NewerStreamVersionIsRejectedAfterTheWholeHeader)
{
    QEL_StringSerialization reader(QEL_CString("\nversion=5,QEL_X,3\nint=8"));
    try {
        // The text has version 3 and the caller knows versions up to 2, so the fields that follow
        // may be of a kind it cannot read.
        reader.readClassHeader(QEL_WString(u"QEL_X"), 2);
        FAIL() << "no exception";
    } catch (const QEL_IllegalParameterException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9206);
        // The parameter name holds the version found in the text, and the parameter value the
        // version the caller knows.
        EXPECT_EQ(str(e.getParameterName()), "QEL_X version 3");
        EXPECT_EQ(str(e.getParameterValue()), "QEL_X version 2");
    }
    // The exception comes after the version number has been taken, so the reader stands at the
    // next item and remains usable.
    EXPECT_EQ(reader.readInt(), 8);
}

TEST_F(SerializationTest, ClassHeaderAcceptsOlderAndEqualVersions)
{
    for (int32_t version : {1, 2}) {
        QEL_StringSerialization reader(cstr("\nversion=5,QEL_X," + std::to_string(version)));
        // The version of the text is returned and not that of the caller, so that a class can tell
        // which fields to expect; 1 gives 1 although 2 is known.
        EXPECT_EQ(reader.readClassHeader(QEL_WString(u"QEL_X"), 2), version);
    }
}

// Broken and hostile texts: each is refused with the reader that found it,
// and nothing huge is allocated on the way.
struct BadTextCase {
    const char* name;
    std::string text;
    std::function<void(QEL_StringSerialization&)> read;
    // Looked for anywhere in the message; in the case of an unregistered class it is the name of
    // that class.
    const char* reader;  // first insert of VQM9205E
};

void PrintTo(const BadTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class StringSerializationBadText : public SerializationTest, public ::testing::WithParamInterface<BadTextCase> {};

TEST_P(StringSerializationBadText, RaisesInstantiationNamingTheReader)
{
    const BadTextCase& c = GetParam();
    QEL_StringSerialization reader(cstr(c.text));
    try {
        c.read(reader);
        FAIL() << "no exception";
    } catch (const QEL_InstantiationException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9205);
        EXPECT_NE(cattest::text(e.getMsgString()).find(c.reader), std::string::npos) << cattest::text(e.getMsgString());
    }
}

// A complete but wrong tag is refused by the reader of the number, while a tag at which the text
// ends is refused by _popS. The length 2147483647 is still a valid 32-bit number, but adding a
// read position to it would overflow, so it has to be compared with what is left of the text.
// Negative lengths and counts are refused before they could become huge unsigned sizes.
INSTANTIATE_TEST_SUITE_P(
    BadTexts, StringSerializationBadText,
    ::testing::Values(
        BadTextCase{"WrongTag", "\nuint=5", [](QEL_StringSerialization& s) { s.readInt(); }, "_popD"},
        BadTextCase{"TagCutShort", "\nin", [](QEL_StringSerialization& s) { s.readInt(); }, "_popS"},
        BadTextCase{"WrongDoubleTag", "\nint=5.000000", [](QEL_StringSerialization& s) { s.readDouble(); }, "_popF"},
        BadTextCase{"StringLongerThanText", "\nstring=10,abc", [](QEL_StringSerialization& s) { s.readString(); },
                    "_popS"},
        BadTextCase{"NegativeStringLength", "\nstring=-1,abc", [](QEL_StringSerialization& s) { s.readCString(); },
                    "_popS"},
        BadTextCase{"HugeStringLength", "\nstring=2147483647,abc", [](QEL_StringSerialization& s) { s.readString(); },
                    "_popS"},
        BadTextCase{"NegativeArrayCount", "\narr=-3\nint=1",
                    [](QEL_StringSerialization& s) {
                        int32_t n = 0;
                        // Reached only if the read succeeds against expectation; the array is then
                        // freed before the test reports the missing exception.
                        delete[] s.readIntArray(n);
                    },
                    "_popS"},
        BadTextCase{"HugeStringArrayCount", "\narr=2000000000\nstring=0,",
                    [](QEL_StringSerialization& s) {
                        int32_t n = 0;
                        delete[] s.readStringArray(n);
                    },
                    "_popS"},
        BadTextCase{"ArrayShorterThanCount", "\narr=3\ndouble=1.0\ndouble=2.0",
                    [](QEL_StringSerialization& s) {
                        int32_t n = 0;
                        // The count says 3 and the text has two elements. The exception leaves the
                        // caller without a pointer, so there is nothing to free here.
                        delete[] s.readDoubleArray(n);
                    },
                    "_popS"},
        BadTextCase{"NegativeClassNameLength", "\nversion=-7,QEL_X,1",
                    [](QEL_StringSerialization& s) { s.readClassHeader(QEL_WString(u"QEL_X"), 1); }, "_popS"},
        BadTextCase{"MissingOpeningFrame", "\nstring=1,-\n)", [](QEL_StringSerialization& s) { delete s.readObject(); },
                    "pop"},
        BadTextCase{"MissingClosingFrame", "\n(\nstring=1,-", [](QEL_StringSerialization& s) { delete s.readObject(); },
                    "pop"},
        BadTextCase{"UnregisteredClass", "\n(\nstring=13,QEL_NoSuchOne\n)",
                    [](QEL_StringSerialization& s) { delete s.readObject(); }, "QEL_NoSuchOne"}),
    [](const ::testing::TestParamInfo<BadTextCase>& info) { return std::string(info.param.name); });

TEST_F(SerializationTest, NumberBeyondSixtyFourBitsIsARangeError)
{
    // This is 2^64, one more than an unsigned 64-bit number can hold. The text is well formed, so
    // the refusal is a range error and not the instantiation error of a broken text.
    QEL_StringSerialization reader(QEL_CString("\nnum=18446744073709551616"));
    try {
        reader.readNum();
        FAIL() << "no exception";
    } catch (const QEL_ErrnoException& e) {
        EXPECT_EQ(e.getErrorNumber(), ERANGE);
    }
}

TEST_F(SerializationTest, NumberWithoutDigitsReadsAsZero)
{
    // In the first item a comma stands where the digits would be. A missing number is not an error
    // like a wrong tag: the value is 0.
    QEL_StringSerialization reader(QEL_CString("\nint=,\nint=\nint="));
    EXPECT_EQ(reader.readInt(), 0);
}

TEST_F(SerializationTest, ReadingOnAWriterRaisesIllegalAccess)
{
    QEL_StringSerialization writer;
    // The counterpart of getString on a reader: a writer has no text to read from.
    EXPECT_THROW(writer.readInt(), QEL_IllegalAccessException);
}

}  // namespace
