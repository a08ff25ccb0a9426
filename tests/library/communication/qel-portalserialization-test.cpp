#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/communication/qel-portalserialization.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

std::string written(const std::function<void(QEL_PortalSerialization&)>& write)
{
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    {
        QEL_PortalSerialization serialization(portal);
        write(serialization);
    }
    return memoryOf(portal).mOutput;
}

std::string wide(const std::u16string& text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c >> 8));
        bytes.push_back(char(c & 0xFF));
    }
    return bytes;
}

struct FormCase {
    const char* name;
    std::function<void(QEL_PortalSerialization&)> write;
    std::string bytes;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalSerializationForm : public CommunicationTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(PortalSerializationForm, WritesTheBytes)
{
    EXPECT_EQ(written(GetParam().write), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PortalSerializationForm,
    ::testing::Values(
        FormCase{"Int", [](QEL_PortalSerialization& s) { s.writeInt(-7); }, "\nint=-7\n"},
        FormCase{"UIntPrintedSigned", [](QEL_PortalSerialization& s) { s.writeUInt(4294967295u); }, "\nuint=-1\n"},
        FormCase{"ULongPrintedSigned", [](QEL_PortalSerialization& s) { s.writeULong(2147483648u); },
                 "\nulong=-2147483648\n"},
        FormCase{"Double", [](QEL_PortalSerialization& s) { s.writeDouble(0.5); }, "\ndouble=0.500000\n"},
        FormCase{"Num", [](QEL_PortalSerialization& s) { s.writeNum(-5000000000LL); }, "\nnum=-5000000000\n"},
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
                     const sertest::Empty object;
                     s.writeObject(&object);
                 },
                 "\n(\nstring=22," + wide(u"QEL_StatusCheckMessage") +
                     "\nversion=16,QEL_Serializable,1\n\nversion=22,QEL_StatusCheckMessage,1\n\n)"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST_F(CommunicationTest, WideStringsMoveInPiecesOf256Characters)
{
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
        const std::vector<size_t> tail(sizes.end() - pieces.size(), sizes.end());
        EXPECT_EQ(tail, pieces) << characters;
    }
}

TEST_F(CommunicationTest, ValuesAndObjectsComeBackFromThePortal)
{
    sertest::Account account(u"user\u0102", u"secret", 4711);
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
    std::unique_ptr<int32_t[]> intsBack(s.readIntArray(count));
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
    EXPECT_EQ(memoryOf(input).mReadPosition, memoryOf(input).mInput.size());
}

struct GatherCase {
    const char* name;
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

TEST_F(CommunicationTest, AnObjectWhoseWriteFailedLeavesNothingForTheNext)
{
    const sertest::Account first(u"first", u"secret", 1);
    const sertest::Account second(u"second", u"secret", 2);
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    QEL_PortalSerialization s(portal);
    memoryOf(portal).mFailWrites = true;
    EXPECT_THROW(s.writeObject(&first, 4), QEL_Exception);
    memoryOf(portal).mFailWrites = false;
    s.writeObject(&second, 4);
    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
    QEL_PortalSerialization reader(input);
    std::unique_ptr<QEL_Serializable> object(reader.readObject());
    ASSERT_NE(object.get(), nullptr);
    EXPECT_TRUE(object->equals(second));
    EXPECT_EQ(memoryOf(input).mReadPosition, memoryOf(input).mInput.size());
}

struct BadInputCase {
    const char* name;
    std::string bytes;
    std::function<void(QEL_PortalSerialization&)> read;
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
    s.setReadLimit(1000);
    if (GetParam().overLimit) {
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

INSTANTIATE_TEST_SUITE_P(
    Reads, PortalSerializationBadInput,
    ::testing::Values(
        BadInputCase{"NegativeArray", "\narr=-1\n",
                     [](QEL_PortalSerialization& s) {
                         int32_t n;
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
        BadInputCase{"WrongTag", "\nint=1\n", [](QEL_PortalSerialization& s) { s.readUInt(); }, false},
        BadInputCase{"WrongFrame", "\n[", [](QEL_PortalSerialization& s) { delete s.readObject(); }, false}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

}  // namespace
