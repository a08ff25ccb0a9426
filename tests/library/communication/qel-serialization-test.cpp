/*
 * Checks services of QEL_Serialization through the text written by QEL_StringSerialization: 64-bit
 * values as two halves, the version in a class header, the treatment of secrets and absent
 * objects. An encryption object attaches itself to a serialization when it is built and brings
 * back the previous one when it is destroyed, so scopes decide how a secret is written. The
 * scrambling key is a static setting shared by all serializations; the case that changes it
 * therefore puts the default back at its end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/library/communication/serialization-test-support.h"

using namespace sertest;

namespace {

// A value with the two unsigned halves that are expected in the text.
struct SplitCase {
    int64_t value;
    uint32_t high;
    uint32_t low;
};

// GoogleTest finds this function by its argument type and shows the value in reports instead of
// the bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.value;
}

class RirevUde64Split : public SerializationTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(RirevUde64Split, WritesHighThenLowAndReadsTheValueBack)
{
    const SplitCase& c = GetParam();
    QEL_StringSerialization writer;
    writer.writeRirevUde64(c.value);

    QEL_StringSerialization halves(writer.getString());
    // Reading two plain unsigned numbers proves the order in the text: 0x100000005 gives 1 and
    // then 5.
    EXPECT_EQ(halves.readUInt(), c.high);
    EXPECT_EQ(halves.readUInt(), c.low);

    // Needs a reader of its own, because the first one has already used up the text.
    QEL_StringSerialization whole(writer.getString());
    EXPECT_EQ(whole.readRirevUde64(), c.value);
}

// 0xFFFFFFFF is the case where the low half has its top bit set; widened with its sign, it would
// spoil the high half and come back as -1.
INSTANTIATE_TEST_SUITE_P(Values, RirevUde64Split,
                         ::testing::Values(SplitCase{0, 0, 0}, SplitCase{7, 0, 7},
                                           SplitCase{0xFFFFFFFFLL, 0, 0xFFFFFFFFu}, SplitCase{0x100000005LL, 1, 5},
                                           SplitCase{INT64_MAX, 0x7FFFFFFFu, 0xFFFFFFFFu},
                                           // Negative values: two's complement halves.
                                           SplitCase{-1, 0xFFFFFFFFu, 0xFFFFFFFFu},
                                           SplitCase{-0x100000000LL, 0xFFFFFFFFu, 0},
                                           SplitCase{INT64_MIN, 0x80000000u, 0}));

TEST_F(SerializationTest, ClassVersionMapChoosesTheWrittenVersion)
{
    QEL_StringSerialization writer;
    // The return value is the version that was really written, so a class can choose its fields to
    // match.
    EXPECT_EQ(writer.writeClassHeader(QEL_WString(u"QEL_A"), 4), 4);
    writer.setClassVersion(QEL_WString(u"QEL_A"), 2);
    EXPECT_EQ(writer.writeClassHeader(QEL_WString(u"QEL_A"), 4), 2);
    // A second setting for the same class replaces the first, and QEL_B below is not affected by
    // either.
    writer.setClassVersion(QEL_WString(u"QEL_A"), 3);
    EXPECT_EQ(writer.writeClassHeader(QEL_WString(u"QEL_A"), 4), 3);
    EXPECT_EQ(writer.writeClassHeader(QEL_WString(u"QEL_B"), 4), 4);
    EXPECT_EQ(str(writer.getString()), "\nversion=5,QEL_A,4\nversion=5,QEL_A,2\nversion=5,QEL_A,3\nversion=5,QEL_B,4");
}

// Every byte that can occur in a narrowed secret.
QEL_WString allBytes()
{
    std::u16string chars;
    // Starts at 1 and leaves out the zero byte, which gives 255 characters.
    for (int b = 1; b < 256; ++b) {
        chars.push_back(static_cast<char16_t>(b));
    }
    return QEL_WString(chars.data(), chars.size());
}

TEST_F(SerializationTest, SimpleScramblerRoundTripsAndHidesTheSecret)
{
    const QEL_WString secret(u"Pa55word");
    QEL_StringSerialization writer;
    {
        // The inner scope detaches the scrambler; the text already written stays scrambled.
        QEL_Serialization::SimpleEncryption scrambler(writer);
        writer.writeSecretString(secret);
        writer.writeSecretString(allBytes());
    }
    const std::string text = str(writer.getString());
    EXPECT_EQ(text.find("Pa55word"), std::string::npos);
    EXPECT_EQ(text.compare(0, 10, "\nstring=8,"), 0) << "the length is kept";

    QEL_StringSerialization reader(writer.getString());
    // The reader needs a scrambler with the same key, since the text does not say how its secrets
    // were treated.
    QEL_Serialization::SimpleEncryption scrambler(reader);
    EXPECT_EQ(ustr(reader.readSecretString()), ustr(secret));
    // Bytes above 0x7F come back sign-extended, as every narrow text widens.
    const std::u16string back = ustr(reader.readSecretString());
    ASSERT_EQ(back.size(), 255u);
    for (int b = 1; b < 256; ++b) {
        // The string starts at byte 1, hence b - 1. For example 0x7F stays 0x007F, but 0x80 comes
        // back as 0xFF80.
        EXPECT_EQ(back[b - 1], static_cast<char16_t>(static_cast<int16_t>(static_cast<int8_t>(b))));
    }
}

TEST_F(SerializationTest, ScramblingIsTheKeyXorRepeatedEvery41Bytes)
{
    const QEL_CString key = QEL_Serialization::SimpleEncryption::getDefaultKey();
    ASSERT_EQ(key.length(), 41u);
    QEL_StringSerialization s;
    QEL_Serialization::SimpleEncryption scrambler(s);
    // Zero bytes XORed with the key give the key itself, so its repetition can be read straight
    // from the result. The length of 90 covers two full rounds of 41 and 8 bytes of a third.
    const std::string clear(90, '\0');
    const std::string scrambled = str(scrambler.encrypt(cstr(clear)));
    ASSERT_EQ(scrambled.size(), 90u);
    for (size_t i = 0; i < scrambled.size(); ++i) {
        EXPECT_EQ(scrambled[i], key[i % 41]) << i;
    }
    EXPECT_EQ(str(scrambler.decrypt(cstr(scrambled))), clear);
}

TEST_F(SerializationTest, ScramblingKeyIsASettingWithTheBuiltInDefault)
{
    EXPECT_EQ(str(QEL_Serialization::SimpleEncryption::getKey()),
              str(QEL_Serialization::SimpleEncryption::getDefaultKey()));
    QEL_StringSerialization s;
    QEL_Serialization::SimpleEncryption withDefault(s);
    // Kept to prove at the end that the default is in force again.
    const QEL_CString byDefault = withDefault.encrypt(QEL_CString("secret"));

    QEL_Serialization::SimpleEncryption::setKey(QEL_CString("\x11\x22\x33"));
    {
        QEL_StringSerialization other;
        QEL_Serialization::SimpleEncryption withSetting(other);
        // The three key bytes repeat: 0x61 ^ 0x11 = 0x70, 0x62 ^ 0x22 = 0x40, 0x63 ^ 0x33 = 0x50,
        // and the fourth starts over with 0x64 ^ 0x11 = 0x75.
        EXPECT_EQ(str(withSetting.encrypt(QEL_CString("abcd"))), "\x70\x40\x50\x75");
    }
    // An empty key goes back to the configured one: the variable, else the
    // default.
    QEL_System::setenv("VORN_SCRAMBLE_KEY", "0102fF");
    QEL_Serialization::SimpleEncryption::setKey(QEL_CString());
    // The variable holds pairs of hex digits in either case, so "0102fF" becomes the three bytes
    // 1, 2 and 255.
    EXPECT_EQ(str(QEL_Serialization::SimpleEncryption::getKey()), "\x01\x02\xff");
    // An odd number of digits, no hex digit at all, and a pair with only its first digit right.
    for (const char* bad : {"abc", "zz", "0g"}) {
        QEL_System::setenv("VORN_SCRAMBLE_KEY", bad);
        // Drops the key in use, so getKey has to read the variable again. The bad value is
        // reported there and not by setKey.
        QEL_Serialization::SimpleEncryption::setKey(QEL_CString());
        try {
            QEL_Serialization::SimpleEncryption::getKey();
            FAIL() << bad;
        } catch (const QEL_IllegalParameterException& e) {
            EXPECT_EQ(e.getMsgString().getNumber(), 9206);
            EXPECT_EQ(cattest::text(e.getMessage()).find(bad), std::string::npos) << "the key is not shown";
        }
    }
    // An empty variable counts as not set, which leads back to the default.
    QEL_System::setenv("VORN_SCRAMBLE_KEY", "");
    QEL_Serialization::SimpleEncryption::setKey(QEL_CString());
    QEL_StringSerialization again;
    QEL_Serialization::SimpleEncryption restored(again);
    EXPECT_EQ(str(restored.encrypt(QEL_CString("secret"))), str(byDefault));
}

TEST_F(SerializationTest, TraceScramblerMasksOnTopAndRestoresTheOneBelow)
{
    QEL_StringSerialization writer;
    QEL_Serialization::SimpleEncryption simple(writer);
    {
        QEL_Serialization::TraceEncryption masking(writer);
        EXPECT_EQ(writer.getEncryption(), &masking);
        writer.writeSecretString(QEL_WString(u"topsecret"));
    }
    // The end of the inner scope puts the scrambler below back in charge without a further call.
    EXPECT_EQ(writer.getEncryption(), &simple);
    writer.writeSecretString(QEL_WString(u"ab"));
    const std::string text = str(writer.getString());
    // Only the outermost encryption acts: the mask stands in clear and is not scrambled once more.
    // The mask with its prefix takes 13 characters and the next prefix 10, so the second secret
    // starts at 23.
    EXPECT_EQ(text.compare(0, 13, "\nstring=3,***"), 0);
    EXPECT_EQ(text.substr(13, 10), "\nstring=2,");
    EXPECT_NE(text.substr(23), "ab");
}

TEST_F(SerializationTest, TraceScramblerCannotDecrypt)
{
    QEL_StringSerialization s;
    QEL_Serialization::TraceEncryption masking(s);
    try {
        // The mask no longer holds the secret, so there is nothing to bring back and the call has
        // to throw.
        masking.decrypt(QEL_CString("***"));
        FAIL() << "no exception";
    } catch (const QEL_IllegalStateException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9202);
    }
}

TEST_F(SerializationTest, AbsentObjectLooksNothingUp)
{
    // With an empty registry a lookup by class name would throw, so a null result shows that none
    // took place.
    QEL_Serializable::deleteRegisteredClasses();
    QEL_StringSerialization writer;
    writer.writeObject(nullptr);
    QEL_StringSerialization reader(writer.getString());
    EXPECT_EQ(reader.readObject(), nullptr);
}

}  // namespace
